# The stand-in program itself and its readers.
add_dependencies(${test_name} wmic.exe)
target_link_libraries(${test_name} PRIVATE wmic_tool)
target_compile_definitions(${test_name} PRIVATE WMIC_EXE_PATH="$<TARGET_FILE:wmic.exe>")
