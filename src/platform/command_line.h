// Splitting a command-line text into arguments the way a Windows C runtime builds argv.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits a command line into argv.
// The first token is the program name: double quotes only switch quoting on and off, backslashes
// are plain characters, and it ends at the first blank (space or tab) outside quotes; it is always
// present, possibly empty (an empty text or one that begins with a blank gives "" first).
// Every later token ends at a blank outside quotes, and within it:
//   2n backslashes followed by a quote give n backslashes, the quote toggles quoting;
//   2n+1 backslashes followed by a quote give n backslashes and a literal quote;
//   backslashes not followed by a quote are literal;
//   "" inside quotes gives a literal quote and quoting goes on.
std::vector<std::wstring> split_command_line(const std::wstring& command_line);

}  // namespace platform
