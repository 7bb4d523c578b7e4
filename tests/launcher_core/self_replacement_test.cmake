include("${CMAKE_CURRENT_SOURCE_DIR}/programs/programs.cmake")
karvo_use_test_programs(${test_name})
# It starts and counts update copies under their product name: a PID namespace of its own.
karvo_isolate_test(${test_name} --pid)
