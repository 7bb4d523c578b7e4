// The process's own command line as one text (GetCommandLineW): its argv joined so that
// split_command_line (platform/command_line.h) gives the same argv back.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Joins arguments into a command line. The first is quoted when it is empty or holds a blank
// (a quote inside it cannot be kept: the program-name rule drops quotes). Every later argument
// is written as it is when it is non-empty and holds no blank or quote; otherwise it is quoted,
// with the backslashes before a quote or the closing quote doubled and each quote escaped.
std::wstring join_command_line(const std::vector<std::wstring>& argv);

// The running process's argv (from /proc/self/cmdline, decoded from the ANSI code page) joined.
std::wstring own_command_line();

}  // namespace platform
