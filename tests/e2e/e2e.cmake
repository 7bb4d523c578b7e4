# Whole-program tests: each tests/e2e/*_test.cpp runs the real karvolauncher.exe. Included after
# karvo_area_tests(e2e ...) has made the test targets.
add_executable(pid_namespace_init "${CMAKE_CURRENT_LIST_DIR}/programs/pid_namespace_init.cpp")
include("${CMAKE_CURRENT_SOURCE_DIR}/programs/programs.cmake")

add_library(e2e_support STATIC
  "${CMAKE_CURRENT_LIST_DIR}/support/desktop.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/e2e_harness.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/error_box.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/screen_image.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/update_server.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/window_manager.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/support/window_properties.cpp")
target_link_libraries(e2e_support PUBLIC test_support tq_common jsoncpp_lib)
target_compile_definitions(e2e_support PRIVATE
  KARVO_E2E_LAUNCHER="$<TARGET_FILE:karvolauncher.exe>"
  KARVO_E2E_WMIC="$<TARGET_FILE:wmic.exe>"
  KARVO_E2E_ARGV_RECORDER="$<TARGET_FILE:argv_recorder>"
  KARVO_E2E_NS_INIT="$<TARGET_FILE:pid_namespace_init>"
  KARVO_E2E_GATED_MODULE="${CMAKE_CURRENT_LIST_DIR}/support/gated_file.py"
  KARVO_E2E_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/e2e-screenshots")
add_dependencies(e2e_support karvolauncher.exe wmic.exe argv_recorder pid_namespace_init)

file(GLOB e2e_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*_test.cpp")
foreach(test_source IN LISTS e2e_tests)
  get_filename_component(test_name "${test_source}" NAME_WE)
  target_link_libraries(${test_name} PRIVATE e2e_support)
endforeach()
