// Running a console program with its output captured through a pipe, within a time limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The executable that a program name stands for: a name holding "/" is taken as it is; a bare
// name is looked for in first_dir, then in each folder of PATH (empty entries skipped). The path
// found is made absolute; "" when no executable file of that name is found.
std::string find_program(const std::string& name, const std::string& first_dir);

// What to run. The program is not searched (see find_program).
struct ConsoleCommand {
  std::string program;            // path of the executable
  std::vector<std::string> argv;  // argv[0] included; empty: { program }
  std::string folder;             // working folder; empty: the caller's
};

// Starts the command detached with standard input on /dev/null and standard output and error on
// one close-on-exec pipe, and keeps up to size bytes of what it writes into out (more is read and
// dropped, so the program never blocks on a full pipe). Waits up to wait_ms milliseconds
// (negative: no limit) for the program to end. A program still running then is left running and
// gives 0, with out untouched; so does one that cannot be started. Otherwise returns the number
// of bytes kept.
std::size_t run_captured(const ConsoleCommand& command, char* out, std::size_t size, int wait_ms);

}  // namespace platform
