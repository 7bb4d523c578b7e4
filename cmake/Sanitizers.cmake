# Sanitizer builds for runs by hand:
#   -DKARVO_SANITIZE=address    AddressSanitizer with UndefinedBehaviorSanitizer
#   -DKARVO_SANITIZE=thread     ThreadSanitizer
#   -DKARVO_FUZZ=ON             (clang) the libFuzzer programs of tools/fuzz; implies address
set(KARVO_SANITIZE "" CACHE STRING "address, thread or empty")
option(KARVO_FUZZ "Build the libFuzzer programs (clang)" OFF)

if(KARVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KARVO_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(KARVO_SANITIZE STREQUAL "")
    set(KARVO_SANITIZE address)
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KARVO_SANITIZE STREQUAL "address")
  # -Wno-maybe-uninitialized: with these checks gcc 12 warns falsely inside libstdc++'s <regex>.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
elseif(KARVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Suppressions for third-party libraries, built into every program (and so also into the
  # processes the tests start), whatever TSAN_OPTIONS the caller sets.
  add_library(karvo_tsan_suppressions OBJECT "${CMAKE_CURRENT_LIST_DIR}/tsan_default_suppressions.cpp")
  link_libraries(karvo_tsan_suppressions)
elseif(NOT KARVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KARVO_SANITIZE is address, thread or empty, not '${KARVO_SANITIZE}'")
endif()
