# Small programs that tests start as real processes (copied under the names the launcher looks
# for). Included by the tests that use them; defines the targets once.
include_guard(GLOBAL)

add_executable(argv_recorder "${CMAKE_CURRENT_LIST_DIR}/argv_recorder.cpp")
add_executable(spawn_copies "${CMAKE_CURRENT_LIST_DIR}/spawn_copies.cpp")
add_executable(named_object_holder "${CMAKE_CURRENT_LIST_DIR}/named_object_holder.cpp")
target_link_libraries(named_object_holder PRIVATE platform)

# karvo_use_test_programs(TARGET): makes TARGET depend on the programs and hands it their paths
# as KARVO_ARGV_RECORDER, KARVO_SPAWN_COPIES and KARVO_NAMED_OBJECT_HOLDER.
function(karvo_use_test_programs target)
  add_dependencies(${target} argv_recorder spawn_copies named_object_holder)
  target_compile_definitions(${target} PRIVATE
    KARVO_ARGV_RECORDER="$<TARGET_FILE:argv_recorder>"
    KARVO_SPAWN_COPIES="$<TARGET_FILE:spawn_copies>"
    KARVO_NAMED_OBJECT_HOLDER="$<TARGET_FILE:named_object_holder>")
endfunction()
