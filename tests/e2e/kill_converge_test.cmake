# The kill check's own support (the namespace it runs in, the served product, the rounds).
target_sources(${test_name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/e2e/kill_support.cpp")
target_compile_definitions(${test_name} PRIVATE
  KARVO_KILL_NS_INIT="$<TARGET_FILE:pid_namespace_init>")
