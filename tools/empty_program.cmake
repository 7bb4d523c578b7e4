# The do-nothing program of tools/launch_cost.sh, linked as karvolauncher.exe is.
if(TARGET karvolauncher.exe)
  add_executable(empty_program EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/empty_program.cpp")
  target_link_libraries(empty_program PRIVATE znkarvo_app dialog_wx)
  # The program references nothing of them, so --as-needed would drop every library: keep them
  # all as needed, so that it loads what the launcher loads.
  target_link_options(empty_program PRIVATE "LINKER:--no-as-needed")
  set_target_properties(empty_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  add_dependencies(benchmarks empty_program)
endif()
