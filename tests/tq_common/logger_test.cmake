# A small program that switches file logging on; the test copies it into a temporary folder under
# the launcher's file names and runs it there.
add_executable(logger_test_probe "${CMAKE_CURRENT_SOURCE_DIR}/tq_common/logger_test_probe.cpp")
target_link_libraries(logger_test_probe PRIVATE tq_common)
add_dependencies(${test_name} logger_test_probe)
target_compile_definitions(${test_name} PRIVATE
  LOGGER_TEST_PROBE="$<TARGET_FILE:logger_test_probe>")
