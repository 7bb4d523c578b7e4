#include "platform/profile_ini.h"

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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
  std::wstring Path() const { return wide(dir_ / "test.ini"); }

  test_support::TempDir dir_;
};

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
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"Name", L"", out, 4, file.c_str()), 3u);
  EXPECT_EQ(std::wstring(out), L"quo");
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"absent", L"dflt   ", out, 8, file.c_str()), 4u);
  EXPECT_EQ(std::wstring(out), L"dflt");  // trailing blanks of the default dropped
  EXPECT_EQ(GetPrivateProfileStringW(L"General", L"absent", nullptr, out, 8, file.c_str()), 0u);
  EXPECT_EQ(std::wstring(out), L"");
}

TEST_F(ProfileIni, ListsKeysAndSections) {
  std::wstring file = Write("[a]\nk1=1\n;c=2\nK2=2\n[b]\nx=1\n");
  wchar_t out[64];
  unsigned n = GetPrivateProfileStringW(L"A", nullptr, L"", out, 64, file.c_str());
  EXPECT_EQ(std::wstring(out, n), std::wstring(L"k1\0K2\0", 6));
  EXPECT_EQ(out[n], L'\0');
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", out, 64, file.c_str());
  EXPECT_EQ(std::wstring(out, n), std::wstring(L"a\0b\0", 4));
  n = GetPrivateProfileStringW(L"a", nullptr, L"", out, 6, file.c_str());  // cut short
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::wstring(out, 6), std::wstring(L"k1\0K\0\0", 6));
}

TEST_F(ProfileIni, ReadsIntegers) {
  std::wstring file = Write(
      "[n]\nplain=12\nneg=-3\nplus=+5\nsuffix=12abc\nletters=abc\nquoted=\"42\"\nempty=\n"
      "blank=   7 \n");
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
  EXPECT_EQ(GetPrivateProfileIntW(L"n", L"plain", 1, missing.c_str()), 1u);
}

TEST_F(ProfileIni, SkipsUtf8BomAndKeepsIt) {
  std::wstring file = Write("\xEF\xBB\xBF[s]\nk=\xE4\xB8\xAD\n");
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"k", L"", file.c_str()), L"\u4e2d");
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"v", file.c_str()));
  EXPECT_EQ(Bytes(), "\xEF\xBB\xBF[s]\nk=v\n");
}

TEST_F(ProfileIni, BytesAreTheAnsiCodePage) {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_CTYPE, "zh_CN.GBK")) GTEST_SKIP() << "zh_CN.GBK not available";
  std::wstring file = Write("[s]\nk=\xD6\xD0\xCE\xC4\n");  // GBK
  std::wstring value = GetPrivateProfileStringW(L"s", L"k", L"", file.c_str());
  bool written = WritePrivateProfileStringW(L"s", L"w", L"\u6587", file.c_str());
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(value, L"\u4e2d\u6587");
  EXPECT_TRUE(written);
  EXPECT_EQ(Bytes(), "[s]\nk=\xD6\xD0\xCE\xC4\nw=\xCE\xC4\n");
}

TEST_F(ProfileIni, CreatesFileSectionAndKey) {
  std::wstring file = Path();
  ASSERT_TRUE(WritePrivateProfileStringW(L"channel", L"from", L"base_1", file.c_str()));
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

  ASSERT_TRUE(WritePrivateProfileStringW(L"general", L"XML_URL", L"new", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"General", L"CustomModulePath", L"1", file.c_str()));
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
  ASSERT_TRUE(WritePrivateProfileStringW(L"Hot_Update", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Bytes(), "[General]\r\n[AutoUpdate]\r\nflag=1\r\n");

  std::wstring other = wide(dir_.Write("other.ini", "[a]\nk=1\n[hot_update]\nx=1\n[b]\nk=2\n"));
  ASSERT_TRUE(WritePrivateProfileSectionW(L"hot_update", L"", other.c_str()));
  EXPECT_EQ(read_bytes(dir_ / "other.ini"), "[a]\nk=1\n[b]\nk=2\n");

  ASSERT_TRUE(WritePrivateProfileStringW(L"AutoUpdate", L"absent", nullptr, file.c_str()));
  EXPECT_EQ(Bytes(), "[General]\r\n[AutoUpdate]\r\nflag=1\r\n");
}

TEST_F(ProfileIni, DeletingFromAMissingFileCreatesNothing) {
  std::wstring file = Path();
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", L"k", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringW(L"s", nullptr, nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileSectionW(L"s", nullptr, file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "test.ini"));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str()));
}

TEST_F(ProfileIni, ReplacesTheKeysOfASection) {
  std::wstring file = Write("[s]\nold=1\n; kept\n[t]\nk=2\n");
  ASSERT_TRUE(WritePrivateProfileSectionW(L"S", L"a=1\0b=2\0", file.c_str()));
  EXPECT_EQ(Bytes(), "[s]\na=1\nb=2\n; kept\n[t]\nk=2\n");
}

TEST_F(ProfileIni, BackslashPathsAndFolders) {
  std::filesystem::create_directories(dir_ / "config");
  std::wstring windows_style = wide(dir_.path()) + L"\\config\\config.ini";
  ASSERT_TRUE(WritePrivateProfileStringW(L"Product", L"value", L"0", windows_style.c_str()));
  EXPECT_EQ(read_bytes(dir_ / "config" / "config.ini"), "[Product]\r\nvalue=0\r\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"Product", L"value", 1, windows_style.c_str()), 0u);

  std::wstring no_folder = wide(dir_ / "missing" / "x.ini");
  EXPECT_FALSE(WritePrivateProfileStringW(L"s", L"k", L"v", no_folder.c_str()));
}

TEST_F(ProfileIni, ReplacementKeepsModeAndLeavesNoTemporaryFile) {
  std::wstring file = Write("[s]\nk=1\n");
  ::chmod((dir_ / "test.ini").c_str(), 0640);
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"k", L"2", file.c_str()));
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "test.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"test.ini"});
}

// Two processes write 200 keys each into one file at the same time; no key may be lost.
TEST_F(ProfileIni, ConcurrentWritersLoseNothing) {
  constexpr int kKeys = 200;
  std::wstring file = Write("[shared]\nseed=1\n");
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);

  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(120);  // a stuck child ends instead of hanging the test
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0) {
      }
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        std::wstring key = L"w" + std::to_wstring(writer) + L"_" + std::to_wstring(i);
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
      if (GetPrivateProfileIntW(L"shared", key.c_str(), -1, file.c_str()) !=
          static_cast<unsigned>(i)) {
        ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(GetPrivateProfileIntW(L"shared", L"seed", 0, file.c_str()), 1u);
}

}  // namespace
