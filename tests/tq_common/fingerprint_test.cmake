# The stand-in tool is looked for beside the test first: keep the test out of its folder.
add_dependencies(${test_name} wmic.exe)
set_target_properties(${test_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
target_compile_definitions(${test_name} PRIVATE KARVO_WMIC_DIR="$<TARGET_FILE_DIR:wmic.exe>")
