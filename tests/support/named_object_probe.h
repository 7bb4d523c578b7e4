// Asks another process whether a named object exists: the test program named_object_holder
// (tests/programs) opens it and reports "exists=1" or "exists=0". It looks in the folder of a
// platform::ScopedNamedObjectFolder in force here, else where named objects live.
#pragma once

#include <cstdio>
#include <string>

#include "platform/named_object_folder.h"
#include "tq_common/other/text_helper.h"

namespace test_support {

// holder: the path of named_object_holder (KARVO_NAMED_OBJECT_HOLDER of karvo_use_test_programs).
inline bool named_object_seen_by_another_process(const char* holder, const std::wstring& name) {
  std::string command = std::string(holder) + " '" +
                        tq_common::other_helper::wide_to_utf8(name) + "' < /dev/null";
  if (const auto& folder = platform::ScopedNamedObjectFolder::current()) {
    command = "KARVO_NAMED_OBJECT_FOLDER='" + *folder + "' " + command;
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[64] = {0};
  if (fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
  pclose(pipe);
  return std::string(line) == "exists=1\n";
}

}  // namespace test_support
