/*
 * Builds one command line out of separate arguments, with one quoting rule for the program name
 * and another for the rest. own_command_line reads the process's arguments, widens them and passes
 * them to join_command_line. If they cannot be read, the result is empty.
 */
#include "platform/own_command_line.h"

#include <unistd.h>

#include "platform/code_page.h"
#include "platform/process_info.h"

namespace platform {

namespace {

bool has_blank(const std::wstring& text) {
  return text.find_first_of(L" \t") != std::wstring::npos;
}

std::wstring quote_program_name(const std::wstring& name) {
  std::wstring plain;
  for (wchar_t c : name) {
    if (c != L'"') plain += c;
  }
  return plain.empty() || has_blank(plain) ? L"\"" + plain + L"\"" : plain;
}

std::wstring quote_argument(const std::wstring& arg) {
  // An empty argument needs quotes too, or it would vanish between the separating blanks.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes count as escapes only before a quote: one backslash and a quote become three
      // backslashes and the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring join_command_line(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    line += i == 0 ? quote_program_name(argv[i]) : quote_argument(argv[i]);
  }
  return line;
}

std::wstring own_command_line() {
  std::vector<std::string> args;
  if (!read_cmdline(getpid(), &args)) return std::wstring();
  std::vector<std::wstring> wide;
  for (const std::string& arg : args) wide.push_back(multi_byte_to_wide(CP_ACP, arg.data(), arg.size()));
  return join_command_line(wide);
}

}  // namespace platform
