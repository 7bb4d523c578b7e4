#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const wchar_t* text;
  std::vector<std::wstring> args;
};

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules) {
  const SplitCase cases[] = {
      {LR"(a b  c)", {L"a", L"b", L"c"}},
      {L"a\tb", {L"a", L"b"}},
      {LR"(--data=0A1B)", {L"--data=0A1B"}},
      // The program name is always there; quotes only toggle in it, backslashes are plain.
      {L"", {L""}},
      {LR"(  a)", {L"", L"a"}},
      {LR"("C:\Program Files\x.exe" -a)", {LR"(C:\Program Files\x.exe)", L"-a"}},
      {LR"(C:\dir\"x y" z)", {LR"(C:\dir\x y)", L"z"}},
      // Later tokens: quotes group blanks and may sit inside a token.
      {LR"(p "a b" c)", {L"p", L"a b", L"c"}},
      {LR"(p a"b c"d)", {L"p", L"ab cd"}},
      {LR"(p "a b)", {L"p", L"a b"}},
      {LR"(p "")", {L"p", L""}},
      // Backslashes: literal unless before a quote; 2n -> n and a toggle, 2n+1 -> n and a quote.
      {LR"(p a\b a\\b a\\)", {L"p", LR"(a\b)", LR"(a\\b)", LR"(a\\)"}},
      {LR"(p a\\"b c")", {L"p", LR"(a\b c)"}},
      {LR"(p a\"b)", {L"p", LR"(a"b)"}},
      {LR"(p a\\\"b)", {L"p", LR"(a\"b)"}},
      {LR"(p "a\\" b)", {L"p", LR"(a\)", L"b"}},
      // "" inside quotes is a literal quote and quoting goes on.
      {LR"(p "a""b c")", {L"p", LR"(a"b c)"}},
      {LR"(p "a"""b")", {L"p", LR"(a"b)"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(platform::split_command_line(c.text), c.args) << "command line: " << c.text;
  }
}

}  // namespace
