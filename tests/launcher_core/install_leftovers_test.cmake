include("${CMAKE_CURRENT_SOURCE_DIR}/programs/update_runner.cmake")
karvo_use_update_runner(${test_name})
