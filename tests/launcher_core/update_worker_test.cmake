include("${CMAKE_CURRENT_SOURCE_DIR}/programs/programs.cmake")
karvo_use_test_programs(${test_name})
