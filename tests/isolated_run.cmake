# Every test program runs under isolated_run (tests/programs/isolated_run.cpp): named objects of
# its own, so that tests and other runs of the suite never share them. karvo_isolate_test(TARGET
# [--pid]) sets it up for one test program; --pid adds a PID namespace of its own, for tests that
# start or look up processes under the product's names.
include_guard(GLOBAL)

add_executable(isolated_run "${CMAKE_CURRENT_LIST_DIR}/programs/isolated_run.cpp")
target_link_libraries(isolated_run PRIVATE platform)

# CMake up to 3.28 runs tests through CROSSCOMPILING_EMULATOR also when not cross-compiling;
# from 3.29 on, TEST_LAUNCHER is the property for it.
function(karvo_isolate_test target)
  add_dependencies(${target} isolated_run)
  if(CMAKE_VERSION VERSION_LESS 3.29)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
      "$<TARGET_FILE:isolated_run>" ${ARGN})
  else()
    set_property(TARGET ${target} PROPERTY TEST_LAUNCHER "$<TARGET_FILE:isolated_run>" ${ARGN})
  endif()
endfunction()
