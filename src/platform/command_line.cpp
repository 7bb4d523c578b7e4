/*
 * Splits a command-line text in one left-to-right pass, resolving quotes and backslashes as each
 * argument is built. The first token has its own simpler scan, which returns the index where the
 * loop for later tokens takes over. Nothing is rejected: a quote left open runs to the end of the
 * text.
 */
#include "platform/command_line.h"

namespace platform {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program name: quotes toggle, nothing is escaped, a blank outside quotes ends it.
std::wstring::size_type scan_program_name(const std::wstring& text, std::wstring* out) {
  std::wstring::size_type i = 0;
  bool in_quotes = false;
  for (; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes && is_blank(c)) {
      break;
    } else {
      out->push_back(c);
    }
  }
  return i;
}

}  // namespace

std::vector<std::wstring> split_command_line(const std::wstring& command_line) {
  std::vector<std::wstring> args(1);
  std::wstring::size_type i = scan_program_name(command_line, &args[0]);
  const std::wstring::size_type end = command_line.size();

  for (;;) {
    while (i < end && is_blank(command_line[i])) ++i;
    if (i >= end) break;

    std::wstring arg;
    bool in_quotes = false;
    for (;;) {
      std::wstring::size_type backslashes = 0;
      while (i < end && command_line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      bool copy = true;
      if (i < end && command_line[i] == L'"') {
        if (backslashes % 2 == 0) {
          if (in_quotes && i + 1 < end && command_line[i + 1] == L'"') {
            ++i;  // "" inside quotes: a literal quote, quoting goes on
          } else {
            copy = false;
            in_quotes = !in_quotes;
          }
        }
        // With three backslashes before a quote, 3 is odd, so copy stays true; 3 / 2 leaves one
        // backslash and the quote is appended after it.
        backslashes /= 2;
      }
      arg.append(backslashes, L'\\');
      if (i >= end || (!in_quotes && is_blank(command_line[i]))) break;
      if (copy) arg.push_back(command_line[i]);
      ++i;
    }
    // Reached with arg still empty too, so a bare "" yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
