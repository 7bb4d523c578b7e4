# karvolauncher.exe: the application, its icon and the wxWidgets back end of the dialog layer,
# built into bin/ beside wmic.exe. Included by this folder's CMakeLists.txt.
file(GLOB dialog_wx_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/platform/dialog/wx_*.cpp")
add_library(dialog_wx STATIC ${dialog_wx_sources})
target_link_libraries(dialog_wx PUBLIC platform)
target_include_directories(dialog_wx PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(dialog_wx PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(dialog_wx PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(dialog_wx PRIVATE ${wxWidgets_LIBRARIES})
# The window-manager hints of the realised window are set through GTK and GDK directly.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(dialog_wx PRIVATE PkgConfig::GTK3)

file(GLOB karvolauncher_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/wx_*.cpp")
add_executable(karvolauncher.exe "${CMAKE_CURRENT_LIST_DIR}/main.cpp" ${karvolauncher_sources})
target_link_libraries(karvolauncher.exe PRIVATE znkarvo_app dialog_wx)
set_target_properties(karvolauncher.exe PROPERTIES
  OUTPUT_NAME "karvolauncher.exe"
  RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
if(TARGET wmic.exe)
  add_dependencies(karvolauncher.exe wmic.exe)
endif()
