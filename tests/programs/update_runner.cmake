# The update runner: one whole update of an installation folder in a process of its own (the
# crash-safety check kills it). Included by the test and the tool that use it; defined once.
include_guard(GLOBAL)

add_executable(update_runner "${CMAKE_CURRENT_LIST_DIR}/update_runner.cpp")
target_link_libraries(update_runner PRIVATE launcher_core)

# karvo_use_update_runner(TARGET): TARGET depends on the runner and gets its path as
# KARVO_UPDATE_RUNNER.
function(karvo_use_update_runner target)
  add_dependencies(${target} update_runner)
  target_compile_definitions(${target} PRIVATE KARVO_UPDATE_RUNNER="$<TARGET_FILE:update_runner>")
endfunction()
