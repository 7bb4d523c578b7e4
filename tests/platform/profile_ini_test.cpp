/*
 * Checks reading and writing of INI files through functions shaped like the Windows profile calls.
 * Most tests write exact bytes into a temporary test.ini, make calls on it and compare either the
 * values read or the whole file afterwards, so that an unintended change to any line shows. Later
 * tests run two writer processes at once, try text that no line can hold, and use paths that are
 * links, folders or FIFOs. Calls that might block run in a child process with an alarm.
 */
#include "platform/profile_ini.h"

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using platform::GetPrivateProfileIntW;
using platform::GetPrivateProfileStringW;
using platform::WritePrivateProfileSectionW;
using platform::WritePrivateProfileStringW;

std::string read_bytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty string, so tests about missing files check for
  // existence separately.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::wstring wide(const std::filesystem::path& path) { return path.wstring(); }

class ProfileIni : public ::testing::Test {
 protected:
  std::wstring Write(const std::string& bytes) { return wide(dir_.Write("test.ini", bytes)); }
  std::string Bytes() const { return read_bytes(dir_ / "test.ini"); }
  // Gives the same path that Write returns but creates nothing, for tests that start without a
  // file.
  std::wstring Path() const { return wide(dir_ / "test.ini"); }

  test_support::TempDir dir_;
};

// "Name" stands in two sections and General appears twice in different case, so a lookup that
// picks the wrong section gives a visibly wrong value.
const char kSample[] =
    "; leading comment=1\r\n"
    "top=outside any section\r\n"
    "[General]\r\n"
    "  LaunchMode = 12  \r\n"
    "Name = \"quoted value\"\r\n"
    "single='x'\r\n"
    "mixed=\"abc'\r\n"
    "inner=a \"b\" c\r\n"
    ";hidden=1\r\n"
    "  ; spaced=2\r\n"
    "noequals\r\n"
    "empty=\r\n"
    "[  other  ]\r\n"
    "Name=second section\r\n"
    "[general]\r\n"
    "late=duplicate section is not read\r\n";

TEST_F(ProfileIni, ReadsByTheProfileRules) {
  std::wstring file = Write(kSample);
  // The default "<def>" tells an absent key from an empty one: "empty=" reads as an empty string,
  // while "noequals" has no equals sign and gives the default.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"General", L"LaunchMode", L"12"},
      {L"GENERAL", L"launchmode", L"12"},          // names ignore ASCII case
      {L"  general ", L" Name  ", L"quoted value"},  // blanks around names trimmed, quotes dropped
      {L"General", L"single", L"x"},
      {L"General", L"mixed", L"\"abc'"},           // quotes that do not match stay
      {L"General", L"inner", L"a \"b\" c"},
      {L"General", L";hidden", L"<def>"},          // comment lines are no keys
      {L"General", L"; spaced", L"<def>"},
      {L"General", L"noequals", L"<def>"},
      {L"General", L"empty", L""},
      {L"General", L"top", L"<def>"},              // lines before any section belong to none
      {L"other", L"name", L"second section"},
      {L"General", L"late", L"<def>"},             // only the first section of a name counts
      {L"missing", L"Name", L"<def>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, L"<def>", file.c_str()), c.expected)
        << "[" << std::string(c.section, c.section + wcslen(c.section)) << "] "
        << std::string(c.key, c.key + wcslen(c.key));
  }
}

TEST_F(ProfileIni, BufferedReadCutsAndTerminates) {
  std::wstring file = Write(kSample);
  wchar_t out[8];
  // The size counts the terminator: with room for 4, three characters of "quoted value" are copied
  // and 3 is returned.
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"Name", L"", out, 4, file.c_str()), 3u);
  EXPECT_EQ(std::wstring(out), L"quo");
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"absent", L"dflt   ", out, 8, file.c_str()), 4u);
  EXPECT_EQ(std::wstring(out), L"dflt");  // trailing blanks of the default dropped
  // A null default counts as an empty one.
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"absent", nullptr, out, 8, file.c_str()), 0u);
  EXPECT_EQ(std::wstring(out), L"");
}

TEST_F(ProfileIni, ListsKeysAndSections) {
  std::wstring file = Write("[a]\nk1=1\n;c=2\nK2=2\n[b]\nx=1\n");
  wchar_t out[64];
  // A null key lists the keys of the section, and a null section lists the sections. Each name
  // ends in a null and one more null closes the list; the returned count leaves that last one out,
  // so k1 and K2 give 6.
  unsigned n = GetPrivateProfileStringW(L"A", nullptr, L"", out, 64, file.c_str());
  EXPECT_EQ(std::wstring(out, n), std::wstring(L"k1\0K2\0", 6));
  EXPECT_EQ(out[n], L'\0');
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", out, 64, file.c_str());
  EXPECT_EQ(std::wstring(out, n), std::wstring(L"a\0b\0", 4));
  // The full list needs 7 characters. With room for 6 the text is cut after four, two nulls close
  // it, and the count is the size less 2.
  n = GetPrivateProfileStringW(L"a", nullptr, L"", out, 6, file.c_str());  // cut short
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::wstring(out, 6), std::wstring(L"k1\0K\0\0", 6));
}

TEST_F(ProfileIni, ReadsIntegers) {
  std::wstring file = Write(
      "[n]\nplain=12\nneg=-3\nplus=+5\nsuffix=12abc\nletters=abc\nquoted=\"42\"\nempty=\n"
      "blank=   7 \n");
  // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "abc" gives
  // 0. An empty value counts as absent and gives the default 99. Negative numbers come back as
  // their unsigned equivalent.
  struct Case {
    const wchar_t* key;
    unsigned expected;
  } cases[] = {
      {L"plain", 12u},  {L"neg", static_cast<unsigned>(-3)}, {L"plus", 5u},
      {L"suffix", 12u}, {L"letters", 0u},                    {L"quoted", 42u},
      {L"empty", 99u},  {L"blank", 7u},                      {L"absent", 99u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntW(L"N", c.key, 99, file.c_str()), c.expected)
        << std::string(c.key, c.key + wcslen(c.key));
  }
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"n", L"absent", -1, file.c_str())), -1);
  std::wstring missing = wide(dir_ / "none.ini");
  // The missing file gives the default 1, not the 12 stored in the other file.
  EXPECT_EQ(GetPrivateProfileIntW(L"n", L"plain", 1, missing.c_str()), 1u);
}

TEST_F(ProfileIni, SkipsUtf8BomAndKeepsIt) {
  // The section header directly follows the byte order mark, so the mark must be skipped for the
  // section to be found. The three value bytes are UTF-8 for U+4E2D.
  std::wstring file = Write("\xEF\xBB\xBF[s]\nk=\xE4\xB8\xAD\n");
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"", file.c_str()), L"\u4e2d");
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", file.c_str()));
  EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[s]\nk=v\n");
}

TEST_F(ProfileIni, BytesAreTheAnsiCodePage) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string that the query returned.
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_CTYPE, "zh_CN.GBK")) GTEST_SKIP() << "zh_CN.GBK not available";
  std::wstring file = Write("[s]\nk=\xD6\xD0\xCE\xC4\n");  // GBK
  std::wstring value = GetPrivateProfileStringW(L"s", L"k", L"", file.c_str());
  bool written = WritePrivateProfileStringW(L"s", L"w", L"\u6587", file.c_str());
  // The results are collected first and the locale is put back before anything is compared, so
  // failure output and later tests run under the old one.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(value, L"\u4e2d\u6587");
  EXPECT_TRUE(written);
  // The new key is stored in GBK as well, where U+6587 is CE C4, and its line ends in a bare LF
  // like the rest of the file.
  EXPECT_EQ(Bytes(), "[s]\nk=\xD6\xD0\xCE\xC4\nw=\xCE\xC4\n");
}

TEST_F(ProfileIni, CreatesFileSectionAndKey) {
  std::wstring file = Path();
  ASSERT_TRUE(WritePrivateProfileStringW(L"channel", L"from", L"base_1", file.c_str()));
  // A file created from nothing gets CR LF line ends, while an existing file keeps the style it
  // has.
  EXPECT_EQ(Bytes(), "[channel]\r\nfrom=base_1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"channel", L"to", L"x", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"k", L"1", file.c_str()));
  EXPECT_EQ(Bytes(), "[channel]\r\nfrom=base_1\r\nto=x\r\n[Other]\r\nk=1\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(L"CHANNEL", L"FROM", L"", file.c_str()), L"base_1");
}

TEST_F(ProfileIni, WritesKeepEveryOtherLine) {
  const std::string original =
      "; head comment\n"
      "\n"
      "[General]\n"
      "  xml_url = old  \n"
      "; about Install\n"
      "\n"
      "[Install]\n"
      "flag=0\n"
      "[AutoUpdate]\n"
      "flag=abc";  // last line without a line end
  std::wstring file = Write(original);

  // The lookup ignores case, and the rewritten line loses the blanks it had around name and value.
  ASSERT_TRUE(WritePrivateProfileStringW(L"general", L"XML_URL", L"new", file.c_str()));
  // A new key goes right after the last key of its section. The comment and blank line before
  // [Install] still count as part of General, yet they stay below the new key.
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"CustomModulePath", L"1", file.c_str()));
  // The last line has no line end, so one must be added first, or the new key would be glued onto
  // "flag=abc".
  ASSERT_TRUE(WritePrivateProfileStringW(L"AutoUpdate", L"GrayState", L"0", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Install", L"flag", L"1", file.c_str()));
  EXPECT_EQ(Bytes(),
            "; head comment\n"
            "\n"
            "[General]\n"
            "xml_url=new\n"  // the stored spelling of the name stays
            "CustomModulePath=1\n"
            "; about Install\n"
            "\n"
            "[Install]\n"
            "flag=1\n"
            "[AutoUpdate]\n"
            "flag=abc\n"
            "GrayState=0\n");
}

TEST_F(ProfileIni, DeletesKeysAndSections) {
  std::wstring file = Write(
      "[General]\r\nCustomModulePath=0\r\n[hot_update]\r\na\\b.dll=ABC\r\n; note\r\n"
      "c.dll=DEF\r\n\r\n[AutoUpdate]\r\nflag=1\r\n[HOT_UPDATE]\r\nd=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"custommodulepath", nullptr, file.c_str()));
  // A null key removes the section with its comments and blank lines. The second section of that
  // name goes too: reading only looks at the first one, so a leftover would suddenly come into
  // view.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Hot_Update", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Bytes(), "[General]\r\n[AutoUpdate]\r\nflag=1\r\n");

  std::wstring other = wide(dir_.Write("other.ini", "[a]\nk=1\n[hot_update]\nx=1\n[b]\nk=2\n"));
  // An empty list removes the header as well and does not leave an empty section.
  ASSERT_TRUE(WritePrivateProfileSectionW(L"hot_update", L"", other.c_str()));
  EXPECT_EQ(read_bytes(dir_ / "other.ini"), "[a]\nk=1\n[b]\nk=2\n");

  // Deleting a key that is not there counts as success and leaves the bytes alone.
  ASSERT_TRUE(WritePrivateProfileStringW(L"AutoUpdate", L"absent", nullptr, file.c_str()));
  EXPECT_EQ(Bytes(), "[General]\r\n[AutoUpdate]\r\nflag=1\r\n");
}

TEST_F(ProfileIni, DeletingFromAMissingFileCreatesNothing) {
  std::wstring file = Path();
  // Nothing to delete is a success, so callers need not check for the file first.
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", nullptr, nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileSectionW(L"s", nullptr, file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "test.ini"));
  // A write with a null section has no place to go and fails.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
}

TEST_F(ProfileIni, ReplacesTheKeysOfASection) {
  std::wstring file = Write("[s]\nold=1\n; kept\n[t]\nk=2\n");
  // The literal adds its own null after the last \0, which gives the double null that ends the
  // list. The new keys take the place of the old ones, ahead of the comment.
  ASSERT_TRUE(WritePrivateProfileSectionW(L"S", L"a=1\0b=2\0", file.c_str()));
  EXPECT_EQ(Bytes(), "[s]\na=1\nb=2\n; kept\n[t]\nk=2\n");
}

TEST_F(ProfileIni, BackslashPathsAndFolders) {
  std::filesystem::create_directories(dir_ / "config");
  // The part after the temporary folder uses backslashes, which must act as separators and not
  // become part of a file name.
  std::wstring windows_style = wide(dir_.path()) + L"\\config\\config.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(L"Product", L"value", L"0", windows_style.c_str()));
  EXPECT_EQ(read_bytes(dir_ / "config" / "config.ini"), "[Product]\r\nvalue=0\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"Product", L"value", 1, windows_style.c_str()), 0u);

  std::wstring no_folder = wide(dir_ / "missing" / "x.ini");
  // The parent folder is not created on the way; the write fails instead.
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", no_folder.c_str()));
}

TEST_F(ProfileIni, ReplacementKeepsModeAndLeavesNoTemporaryFile) {
  std::wstring file = Write("[s]\nk=1\n");
  ::chmod((dir_ / "test.ini").c_str(), 0640);
  // The write puts a new file in place of the old one, so the mode 0640 has to be carried over
  // explicitly.
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"2", file.c_str()));
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "test.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // An exact match of the listing also rules out a lock file left beside the INI file.
  EXPECT_EQ(names, std::vector<std::string>{"test.ini"});
}

// Two processes write 200 keys each into one file at the same time, the first through
// first_path, the second through second_path; no key may be lost.
void ExpectConcurrentWritersLoseNothing(const std::wstring& first_path,
                                        const std::wstring& second_path) {
  constexpr int kKeys = 200;
  // Both children block on reading this pipe until its last write end is closed. Each child must
  // therefore close its own copy of that end, or it would wait for itself.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);

  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const std::wstring& file = writer == 0 ? first_path : second_path;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit and never returns into the test, which would otherwise go on
    // in two processes.
    if (pid == 0) {
      ::alarm(120);  // a stuck child ends instead of hanging the test
      ::close(gate[1]);
      char byte;
      // End of file returns 0 and ends the loop; a negative result, such as an interrupted read,
      // is tried again.
      while (::read(gate[0], &byte, 1) < 0) {
      }
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        std::wstring key = L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(i);
        // The call stands before "&& ok", so the remaining keys are still written after one
        // failure.
        ok = WritePrivateProfileStringW(L"shared", key.c_str(), std::to_wstring(i).c_str(),
                                        file.c_str()) && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate for both at once

  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "writer killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  int missing = 0;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kKeys; ++i) {
      std::wstring key = L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(i);
      // The default -1 comes back as the largest unsigned value, which no expected number from 0
      // to 199 can equal, so an absent key is counted as missing.
      if (GetPrivateProfileIntW(L"shared", key.c_str(), -1, second_path.c_str()) !=
          static_cast<unsigned>(i)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  // The key that was there before the writers started must survive them too.
  EXPECT_EQ(GetPrivateProfileIntW(L"shared", L"seed", 0, second_path.c_str()), 1u);
}

TEST_F(ProfileIni, ConcurrentWritersLoseNothing) {
  std::wstring file = Write("[shared]\nseed=1\n");
  ExpectConcurrentWritersLoseNothing(file, file);
}

// A writer through a link and one on the file itself share the file's lock.
TEST_F(ProfileIni, ConcurrentWritersThroughALinkLoseNothing) {
  std::wstring target = wide(dir_.Write("sub/real.ini", "[shared]\nseed=1\n"));
  // The target is relative to the folder of the link. One writer goes through the link and the
  // other straight to the file, so a lock tied to the path as given would not keep them apart.
  std::filesystem::create_symlink("sub/real.ini", dir_ / "test.ini");
  ExpectConcurrentWritersLoseNothing(Path(), target);
  // Replacing the link itself would leave two separate files, each with part of the keys.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "test.ini"));
}

// The key b and the section T are there to be damaged: a value that smuggled in a line could
// override b or add a second c.
const char kTwoSections[] = "[S]\r\na=1\r\nb=2\r\n[T]\r\nc=3\r\n";

// Writes that would add lines, hide other keys or could never be read back are refused.
TEST_F(ProfileIni, RefusesWritesNoLineCanHold) {
  struct Case {
    const char* what;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {"value with CR LF and a section", L"S", L"a", L"x\r\n[T]\r\nc=hijacked"},
      {"value with LF", L"S", L"a", L"x\nb=9"},
      {"value with CR", L"S", L"a", L"x\ry"},
      {"key that is a section header", L"S", L"[T]", L"1"},
      {"key starting with ;", L"S", L";b", L"1"},
      {"key holding =", L"S", L"b=2", L"1"},
      {"key empty after trimming", L"S", L" \t ", L"1"},
      {"empty key", L"S", L"", L"1"},
      {"key with LF", L"S", L"x\nc", L"1"},
      {"section with ]", L"S]x", L"k", L"1"},
      {"section with CR LF", L"S\r\n[T", L"k", L"1"},
      {"section with LF", L"S\nT", L"k", L"1"},
  };
  std::wstring file = Write(kTwoSections);
  // Each case is also tried on a file that does not exist, since the refusal must come before
  // anything is created.
  std::wstring missing = wide(dir_ / "missing.ini");
  for (const Case& c : cases) {
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, file.c_str())) << c.what;
    EXPECT_EQ(Bytes(), kTwoSections) << c.what;
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, missing.c_str()))
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.ini")) << c.what;
  }
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"b", L"", file.c_str()), L"2");
  EXPECT_EQ(GetPrivateProfileStringW(L"T", L"c", L"", file.c_str()), L"3");

  // Each list starts with a valid entry, so these also show that a list is refused as a whole and
  // not written up to the bad entry.
  const wchar_t* bad_lists[] = {L"a=1\0[T]\0c=hijacked\0", L"a=1\r\n[T]\0", L"a=1\0b=2\nc=4\0"};
  for (const wchar_t* list : bad_lists) {
    EXPECT_FALSE(WritePrivateProfileSectionW(L"S", list, file.c_str()));
    EXPECT_EQ(Bytes(), kTwoSections);
  }
  EXPECT_FALSE(WritePrivateProfileSectionW(L"S]", L"a=1\0", file.c_str()));
  EXPECT_EQ(Bytes(), kTwoSections);
}

// The same characters where a line can hold them are written and read back.
TEST_F(ProfileIni, WritesNamesAndValuesThatALineCanHold) {
  // Position decides: '[' and ';' are only barred at the start of a key, and '=' may stand in a
  // value because the line is split at the first one. A section name may hold '[' and ';' but no
  // ']'.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"S", L"a[1]", L"x"},  {L"S", L"k;1", L"y"},        {L"S", L"k]", L"z"},
      {L"S", L"v", L"x=y"},   {L"S", L"w", L"[T] ;note"},  {L"a[b", L"k", L"1"},
      {L"S;x", L"k", L"2"},   {L"S", L"u", L"\t"},
  };
  std::wstring file = Write(kTwoSections);
  // The writes are finished before the first read, so a later write that harmed an earlier key is
  // noticed.
  for (const Case& c : cases) {
    std::string what(c.key, c.key + wcslen(c.key));
    ASSERT_TRUE(WritePrivateProfileStringW(c.section, c.key, c.value, file.c_str())) << what;
  }
  for (const Case& c : cases) {
    std::string what(c.key, c.key + wcslen(c.key));
    std::wstring expected = c.value;
    if (expected == L"\t") expected.clear();  // blanks around values are trimmed
    EXPECT_EQ(GetPrivateProfileStringW(c.section, c.key, L"<def>", file.c_str()), expected)
        << what;
  }
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"b", L"", file.c_str()), L"2");
  EXPECT_EQ(GetPrivateProfileStringW(L"T", L"c", L"", file.c_str()), L"3");
}

// Runs body in a child process and returns what it wrote. A child still running after 30 s is
// ended by its alarm, so a call that blocks fails the test instead of hanging the suite.
std::string RunInChild(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "<no pipe>";
  pid_t pid = ::fork();
  if (pid < 0) return "<no fork>";
  if (pid == 0) {
    ::alarm(30);
    ::close(out[0]);
    std::string text = body();
    // write may take only part of the text, so the loop goes on from where it stopped.
    for (size_t done = 0; done < text.size();) {
      ssize_t put = ::write(out[1], text.data() + done, text.size() - done);
      if (put <= 0) ::_exit(1);
      done += static_cast<size_t>(put);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has closed its write end by now, as otherwise the read below would never reach end
  // of file. It reads to the end before waiting, because a child stuck on a full pipe could not
  // exit.
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by its alarm yields this text in place of its output, so the comparison in the
  // caller fails and names the signal.
  if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  return text;
}

// Every profile call on the path, as one line of outcomes.
std::string ProfileCallsOn(const std::wstring& path) {
  const wchar_t* file = path.c_str();
  wchar_t names[16] = L"x";
  std::ostringstream out;
  // The calls run in the order written, since C++17 evaluates chained << from left to right; the
  // deletions thus follow the write. Mind that read=1 means the default came back, while 1 for the
  // four writing calls means success.
  out << "read=" << (GetPrivateProfileStringW(L"s", L"k", L"absent", file) == L"absent")
      << " int=" << GetPrivateProfileIntW(L"s", L"k", 7, file)
      << " names=" << GetPrivateProfileStringW(nullptr, nullptr, L"", names, 16, file)
      << " set=" << WritePrivateProfileStringW(L"s", L"k", L"v", file)
      << " delete_key=" << WritePrivateProfileStringW(L"s", L"k", nullptr, file)
      << " delete_section=" << WritePrivateProfileStringW(L"s", nullptr, nullptr, file)
      << " section=" << WritePrivateProfileSectionW(L"s", L"k=v\0", file);
  return out.str();
}

// A path that names no regular file reads as absent and takes no write, without blocking.
TEST(ProfileIniPaths, OnlyRegularFilesAreReadOrReplaced) {
  enum Kind { kFifo, kFolder };
  struct Case {
    const char* what;
    Kind kind;
    const char* link;  // a link at test.ini to the object, or null: the object is test.ini
  } cases[] = {
      {"FIFO", kFifo, nullptr},
      {"folder", kFolder, nullptr},
      {"link to a FIFO", kFifo, "object"},
      {"link to a folder", kFolder, "object"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const std::filesystem::path object = dir / (c.link ? "object" : "test.ini");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // That is why the calls below run in a child.
    if (c.kind == kFifo) {
      ASSERT_EQ(::mkfifo(object.c_str(), 0600), 0) << c.what;
    } else {
      std::filesystem::create_directory(object);
    }
    if (c.link) std::filesystem::create_symlink(c.link, dir / "test.ini");

    // The deletions must fail here, whereas on a file that is simply missing they succeed.
    EXPECT_EQ(RunInChild([&] { return ProfileCallsOn(wide(dir / "test.ini")); }),
              "read=1 int=7 names=0 set=0 delete_key=0 delete_section=0 section=0")
        << c.what;

    struct stat info;
    // lstat looks at the object itself and shows that no regular file has taken its place.
    ASSERT_EQ(::lstat(object.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(c.kind == kFifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode)) << c.what;
    EXPECT_EQ(c.link != nullptr, std::filesystem::is_symlink(dir / "test.ini")) << c.what;
    size_t entries = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir.path());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      ++entries;
    }
    EXPECT_EQ(entries, c.link ? 2u : 1u) << c.what << ": no file was added";
  }
}

TEST(ProfileIniPaths, ALinkLoopReadsAsAbsentAndTakesNoWrite) {
  test_support::TempDir dir;
  // The two links point at each other, so there is no final target. A dangling link differs: it
  // names a file that a write can create.
  std::filesystem::create_symlink("other.ini", dir / "test.ini");
  std::filesystem::create_symlink("test.ini", dir / "other.ini");
  EXPECT_EQ(ProfileCallsOn(wide(dir / "test.ini")),
            "read=1 int=7 names=0 set=0 delete_key=0 delete_section=0 section=0");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "test.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "other.ini"));
}

// Every file below folder, with its content, and every link, with its target.
std::set<std::string> FolderListing(const std::filesystem::path& folder) {
  std::set<std::string> listing;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(folder).string();
    // Links are tested first because is_regular_file follows them and would list a link to a file
    // as if it were that file. Folders are left out of the listing.
    if (it->is_symlink()) {
      listing.insert(name + " -> " + std::filesystem::read_symlink(it->path()).string());
    } else if (it->is_regular_file()) {
      listing.insert(name + ": " + read_bytes(it->path()));
    }
  }
  return listing;
}

// A write through a link replaces the file it points to, in that file's folder, and keeps
// the link; a dangling link's target is created.
TEST(ProfileIniPaths, AWriteThroughALinkReplacesItsTarget) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target ("@" = folder)
    std::string target;                                     // the file the links end at
    bool target_exists;
    std::string written;  // its content after the write
  } cases[] = {
      {"relative link", {{"test.ini", "sub/real.ini"}}, "sub/real.ini", true,
       "[s]\nk=2\nother=3\n"},
      {"absolute link", {{"test.ini", "@/sub/real.ini"}}, "sub/real.ini", true,
       "[s]\nk=2\nother=3\n"},
      {"chain of links", {{"test.ini", "hop.ini"}, {"hop.ini", "sub/real.ini"}}, "sub/real.ini",
       true, "[s]\nk=2\nother=3\n"},
      {"link relative to its own folder", {{"test.ini", "sub/link.ini"},
                                           {"sub/link.ini", "../real.ini"}},
       "real.ini", true, "[s]\nk=2\nother=3\n"},
      {"dangling link", {{"test.ini", "sub/real.ini"}}, "sub/real.ini", false,
       "[s]\r\nk=2\r\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    // Holds the links as well as the target, so comparing the complete set catches a replaced
    // link, a stray temporary file or a file written to the wrong folder.
    std::set<std::string> expected;
    for (const auto& [name, target] : c.links) {
      std::string text = target;
      // The temporary folder is only known at run time, so '@' stands in for it in the table.
      if (text[0] == '@') text = dir.path().string() + text.substr(1);
      std::filesystem::create_symlink(text, dir / name);
      expected.insert(name + " -> " + text);
    }
    if (c.target_exists) {
      // The second key shows that the write edits the target's content and does not start a new
      // file.
      dir.Write(c.target, "[s]\nk=1\nother=3\n");
      ::chmod((dir / c.target).c_str(), 0640);
    }
    expected.insert(c.target + ": " + c.written);

    std::wstring file = wide(dir / "test.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"2", file.c_str())) << c.what;
    EXPECT_EQ(FolderListing(dir.path()), expected) << c.what;
    EXPECT_EQ(GetPrivateProfileIntW(L"s", L"k", 0, file.c_str()), 2u) << c.what;
    struct stat info;
    ASSERT_EQ(::stat((dir / c.target).c_str(), &info), 0) << c.what;
    // A target created by the write had no earlier mode to keep, so the mode is only checked for
    // existing ones.
    if (c.target_exists) {
      EXPECT_EQ(info.st_mode & 0777, 0640u) << c.what;
    }
  }
}

}  // namespace
