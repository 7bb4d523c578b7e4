/*
 * Checks the conversions between wide, UTF-8 and ANSI text, then the printf-style formatters and
 * the small case and search functions. The ANSI conversions follow LC_CTYPE, which is shared by
 * the whole process, so a test that switches it does so through ScopedCtype and the destructor
 * puts the old setting back. Tests that expect the plain C locale depend on that, because a leaked
 * setting would change their results. Expected text is mostly spelled as hex bytes or code points,
 * so it does not depend on how the source file is encoded.
 */
#include "tq_common/other/text_helper.h"

#include <locale.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace oh = tq_common::other_helper;

namespace {

// Switches LC_CTYPE for one test and puts the previous setting back.
class ScopedCtype {
 public:
  // The name is copied into a std::string before the switch, because the next setlocale call may
  // overwrite the buffer that the first one returned.
  explicit ScopedCtype(const char* name) : previous_(setlocale(LC_CTYPE, nullptr)) {
    ok_ = setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedCtype() { setlocale(LC_CTYPE, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

const std::string kZhongUtf8 = "\xE4\xB8\xAD";  // U+4E2D
// The same character as kZhongUtf8 in two bytes, so a test can tell from the result which code
// page was used.
const std::string kZhongGbk = "\xD6\xD0";
// A character that GBK lacks.
const wchar_t kEmoji = 0x1F600;
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";

TEST(TextHelperTextConversion, EmptyAndNullInputsGiveEmptyResults) {
  EXPECT_EQ(oh::ansi_to_wide(nullptr), L"");
  EXPECT_EQ(oh::ansi_to_wide(""), L"");
  EXPECT_EQ(oh::wide_to_ansi(nullptr), "");
  EXPECT_EQ(oh::wide_to_ansi(L""), "");
  EXPECT_EQ(oh::wstring_to_ansi(L""), "");
  EXPECT_EQ(oh::ansi_to_utf8(""), "");
  EXPECT_EQ(oh::wide_to_utf8(L""), "");
  EXPECT_EQ(oh::wide_to_utf8_via_ansi(L""), "");
  EXPECT_EQ(oh::utf8_to_wide(""), L"");
}

TEST(TextHelperTextConversion, Utf8RoundTripOfAChineseCharacter) {
  EXPECT_EQ(oh::utf8_to_wide(kZhongUtf8), std::wstring(1, wchar_t{0x4E2D}));
  EXPECT_EQ(oh::wide_to_utf8(std::wstring(1, wchar_t{0x4E2D})), kZhongUtf8);
  EXPECT_EQ(oh::utf8_to_wide(kEmojiUtf8), std::wstring(1, kEmoji));
  EXPECT_EQ(oh::wide_to_utf8(std::wstring(1, kEmoji)), kEmojiUtf8);
}

TEST(TextHelperTextConversion, EmbeddedNulSurvivesOnlyWholeStringConversions) {
  const std::string narrow("a\0b", 3);
  // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
  // would end after "a".
  const std::wstring wide(L"a\0b", 3);
  EXPECT_EQ(oh::utf8_to_wide(narrow), wide);
  EXPECT_EQ(oh::ansi_to_utf8(narrow), narrow);
  // The functions that go from wide text stop at the first NUL even when given a whole
  // std::wstring, so three characters become one. Code that needs the rest must not use them.
  EXPECT_EQ(oh::wide_to_utf8(wide), "a");
  EXPECT_EQ(oh::wide_to_utf8_via_ansi(wide), "a");
  EXPECT_EQ(oh::ansi_to_wide(narrow.c_str()), L"a");
  EXPECT_EQ(oh::wide_to_ansi(wide.c_str()), "a");
  EXPECT_EQ(oh::wstring_to_ansi(wide), "a");
}

TEST(TextHelperTextConversion, MalformedUtf8BecomesReplacementCharacter) {
  const std::wstring replacement(1, wchar_t{0xFFFD});
  // The literal is split because a hex escape takes as many hex digits as follow, and "b" is one.
  // The bad byte costs one replacement character and the text after it is still read.
  EXPECT_EQ(oh::utf8_to_wide("a\xFF" "b"), L"a" + replacement + L"b");
  EXPECT_EQ(oh::utf8_to_wide("a\xE4\xB8"), L"a" + replacement);  // cut-off sequence
  EXPECT_EQ(oh::ansi_to_utf8("x\x80y"), "x\xEF\xBF\xBDy");       // the C locale's ANSI is UTF-8
  // A lone surrogate cannot be written as UTF-8 either.
  EXPECT_EQ(oh::wide_to_utf8(std::wstring(1, wchar_t{0xD800})), "\xEF\xBF\xBD");
}

TEST(TextHelperTextConversion, CLocaleAnsiCodePageIsUtf8) {
  // Nothing called init_text_locale here: the C locale's codeset is plain ASCII.
  EXPECT_EQ(platform::code_page_name(platform::CP_ACP), "UTF-8");
  EXPECT_EQ(oh::ansi_to_wide(kZhongUtf8.c_str()), std::wstring(1, wchar_t{0x4E2D}));
  EXPECT_EQ(oh::wide_to_ansi(L"\x4E2D\x6587"), kZhongUtf8 + "\xE6\x96\x87");
  EXPECT_EQ(oh::wide_to_utf8_via_ansi(std::wstring(1, kEmoji)), kEmojiUtf8);
}

TEST(TextHelperTextConversion, GbkCodePageLosesWhatItLacks) {
  ScopedCtype gbk("zh_CN.GBK");
  // A missing locale would leave the old code page in place and make the checks below fail for a
  // misleading reason, so the test stops here.
  ASSERT_TRUE(gbk.ok()) << "locale zh_CN.GBK is not installed";
  EXPECT_EQ(platform::code_page_name(platform::CP_ACP), "GBK");

  const std::wstring zhong(1, wchar_t{0x4E2D});
  EXPECT_EQ(oh::wide_to_ansi(zhong.c_str()), kZhongGbk);
  EXPECT_EQ(oh::ansi_to_wide(kZhongGbk.c_str()), zhong);
  EXPECT_EQ(oh::ansi_to_utf8(kZhongGbk), kZhongUtf8);

  // One character GBK has, one it lacks and one ASCII character: the "!" shows that conversion
  // goes on after the loss.
  const std::wstring mixed = zhong + kEmoji + L"!";
  EXPECT_EQ(oh::wide_to_ansi(mixed.c_str()), kZhongGbk + "?!");
  EXPECT_EQ(oh::wide_to_utf8(mixed), kZhongUtf8 + kEmojiUtf8 + "!");
  // The detour through ANSI turns the emoji into "?" before UTF-8 is made, while the direct
  // conversion above keeps it.
  EXPECT_EQ(oh::wide_to_utf8_via_ansi(mixed), kZhongUtf8 + "?!");

  std::wstring text = mixed;
  VARIANT value;
  value.vt = VT_BSTR;
  // The variant only borrows the buffer of text, which must outlive it. The result shows that a
  // BSTR also passes through the ANSI code page, since the emoji is lost.
  value.bstrVal = &text[0];
  EXPECT_EQ(oh::variant_to_wstring(value), zhong + L"?!");
}

TEST(TextHelperTextConversion, VariantKinds) {
  std::wstring text = L"abc";
  VARIANT value;
  EXPECT_EQ(oh::variant_to_wstring(value), L"");  // VT_EMPTY
  value.vt = VT_NULL;
  // The pointer is valid on purpose: the type tag decides, so a VT_NULL value gives empty text
  // whatever the pointer holds.
  value.bstrVal = &text[0];
  EXPECT_EQ(oh::variant_to_wstring(value), L"");
  value.vt = VT_BSTR;
  EXPECT_EQ(oh::variant_to_wstring(value), L"abc");
  value.bstrVal = nullptr;
  EXPECT_EQ(oh::variant_to_wstring(value), L"");
}

TEST(TextHelperTextConversion, InitTakesOnlyCharacterTypeFromEnvironment) {
  // Starting from "C" makes sure that the en_US setting seen below comes from init_text_locale.
  // The destructor then undoes that call's change to LC_CTYPE.
  ScopedCtype restore("C");
  ASSERT_EQ(setenv("LC_ALL", "en_US.UTF-8", 1), 0);
  oh::init_text_locale();
  EXPECT_EQ(platform::code_page_name(platform::CP_ACP), "UTF-8");
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "en_US.UTF-8");
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C");
}

TEST(TextHelperFormatting, NarrowAndWide) {
  EXPECT_EQ(oh::string_format("%s_%d_%d_%d", "launcher", 2024, 1, 5), "launcher_2024_1_5");
  // Both values need their exact width: -9000000000 does not fit in 32 bits, and 4294967295 is the
  // largest 32-bit unsigned value, which a signed reading would print as -1.
  EXPECT_EQ(oh::string_format("%lld|%u", -9000000000LL, 4294967295u), "-9000000000|4294967295");
  EXPECT_EQ(oh::wstring_format(L"--data=%ls", L"3F2A"), L"--data=3F2A");
  EXPECT_EQ(oh::wstring_format(L"%ls", L"\x4E2D"), L"\x4E2D");
  EXPECT_EQ(oh::string_format("%s", ""), "");
}

TEST(TextHelperFormatting, LongWideTextGrowsTheBuffer) {
  // The result has 100002 characters with its brackets. Wide formatting reports only failure when
  // a buffer is too small, not the size needed, so growing has to be told apart from a real format
  // error.
  const std::wstring long_text(100000, L'x');
  EXPECT_EQ(oh::wstring_format(L"[%ls]", long_text.c_str()), L"[" + long_text + L"]");
  const std::string long_narrow(100000, 'y');
  EXPECT_EQ(oh::string_format("<%s>", long_narrow.c_str()), "<" + long_narrow + ">");
}

TEST(TextHelperFormatting, FailedFormatGivesEmptyResult) {
  // Under a UTF-8 setting both conversions would succeed, so the locale is fixed here. The "a"
  // before the failing argument must not come back as a partial result.
  ScopedCtype c_locale("C");
  // The C locale cannot write this character as narrow text, nor read this byte as wide text.
  EXPECT_EQ(oh::string_format("a%lsb", L"\x4E2D"), "");
  EXPECT_EQ(oh::wstring_format(L"a%sb", "\xE4\xB8\xAD"), L"");
}

TEST(TextHelperCaseCopies, OnlyAsciiLettersChange) {
  EXPECT_EQ(oh::string_to_upper("0a1f"), "0A1F");
  EXPECT_EQ(oh::string_to_lower("0A1F"), "0a1f");
  // Bytes from 0x80 up may be halves of a multibyte character, so changing them could damage the
  // text; only the "Z" between them changes.
  EXPECT_EQ(oh::string_to_lower("\xC0\xD6Z\x80"), "\xC0\xD6z\x80");
  EXPECT_EQ(oh::string_to_upper("\xE0\xF6z\xFF"), "\xE0\xF6Z\xFF");
  {
    ScopedCtype latin("en_US.ISO-8859-1");  // toupper would change 0xE0 here; we do not
    EXPECT_EQ(oh::string_to_upper("\xE0"), "\xE0");
  }
}

TEST(TextHelperStringBetween, Marks) {
  // A null end mark means up to the end of the text, while an empty one matches at once and gives
  // nothing. An empty begin mark starts at the first character. With "app_" and "_", the search
  // goes on in "log20240105.txt", which has no underscore, so the result is empty.
  const std::wstring name = L"app_log20240105.txt";
  struct Case {
    const wchar_t* begin;
    const wchar_t* end;
    std::wstring expected;
  } cases[] = {
      {L"log", L".", L"20240105"},
      {L"log", nullptr, L"20240105.txt"},
      {L"zip", L".", L""},
      {L"log", L"#", L""},
      {L"", nullptr, name},
      {L"", L"_", L"app"},
      {L"log", L"", L""},
      {L"app_", L"_", L""},  // the end mark must come after the begin mark
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oh::get_string_between(name, c.begin, c.end), c.expected)
        << "begin " << c.begin << " end " << (c.end ? c.end : L"(null)");
  }
}

TEST(TextHelperFindLastChar, CountsFromTheEnd) {
  const wchar_t text[] = L"C:\\a\\b";
  // The backslashes stand at indexes 2 and 4, so the first from the end is text + 4, the second
  // text + 2, and there is no third. Length -1 means up to the terminator.
  EXPECT_EQ(oh::find_last_char(text, L'\\', 1, -1), text + 4);
  EXPECT_EQ(oh::find_last_char(text, L'\\', 2, -1), text + 2);
  EXPECT_EQ(oh::find_last_char(text, L'\\', 3, -1), nullptr);
  EXPECT_EQ(oh::find_last_char(L"abc", L'\\', 1, -1), nullptr);
  const wchar_t trailing[] = L"C:\\dir\\";
  EXPECT_EQ(oh::find_last_char(trailing, L'\\', 1, -1), trailing + 6);
  // An explicit length looks only at that many characters.
  EXPECT_EQ(oh::find_last_char(text, L'\\', 1, 4), text + 2);
  EXPECT_EQ(oh::find_last_char(text, L'\\', 1, 0), nullptr);
  EXPECT_EQ(oh::find_last_char(static_cast<const wchar_t*>(nullptr), L'\\', 1, -1), nullptr);
  wchar_t writable[] = L"a/b";
  // A writable buffer gives back a writable pointer, so the caller can cut the text at the match.
  wchar_t* slash = oh::find_last_char(writable, L'/', 1, -1);
  ASSERT_NE(slash, nullptr);
  *slash = L'\0';
  EXPECT_STREQ(writable, L"a");
}

}  // namespace
