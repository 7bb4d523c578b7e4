// Opening an address with the desktop's default handler (the stand-in for ShellExecute "open").
#pragma once

#include <string>

namespace platform {

// Starts xdg-open (found on PATH) detached with the address as its one argument; no command
// interpreter is involved. True when it was started; its own outcome is not waited for.
bool shell_open(const std::string& address);

}  // namespace platform
