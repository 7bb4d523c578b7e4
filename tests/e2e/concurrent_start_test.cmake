# The releaser of simultaneous starts, and the namespace support of the kill check.
add_executable(simultaneous_start "${CMAKE_CURRENT_SOURCE_DIR}/e2e/simultaneous_start.cpp")
add_dependencies(${test_name} simultaneous_start)
target_sources(${test_name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/e2e/kill_support.cpp")
target_compile_definitions(${test_name} PRIVATE
  KARVO_KILL_NS_INIT="$<TARGET_FILE:pid_namespace_init>"
  KARVO_SIMULTANEOUS_START="$<TARGET_FILE:simultaneous_start>")
