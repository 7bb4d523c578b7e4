/*
 * Writes small INI files into a temporary folder and reads them back through the platform
 * functions. The first test compares the bulk result with a literal list, then with single
 * lookups; the second covers absent input.
 */
#include "platform/profile_ini.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using Keys = std::vector<std::pair<std::wstring, std::wstring>>;

// The section read at once gives the values that GetPrivateProfileStringW gives key by key.
TEST(ProfileSectionTest, GivesTheValuesOfTheKeyByKeyReads) {
  test_support::TempDir dir;
  const std::wstring ini = dir.Write("config.ini",
                                     "\xEF\xBB\xBF"
                                     "top=before any section\r\n"
                                     "[General]\r\n"
                                     "xml_url=u\r\n"
                                     "  [ HOT_update ]  trailing\r\n"
                                     "a.dat = AB12 \r\n"
                                     "; a.dat=comment\r\n"
                                     "quoted=\"q v\"\r\n"
                                     "single='s'\r\n"
                                     "no equals sign\r\n"
                                     "A.DAT=second of the same key\r\n"
                                     "sub\\b.dat=x=y\n"
                                     "empty=\n"
                                     "[hot_update]\n"
                                     "later=not read\n")
                               .wstring();
  const Keys keys = platform::ReadPrivateProfileSection(L" hot_update ", ini.c_str());
  // Vector equality also fixes file order and duplicates: A.DAT stays an entry beside a.dat. The
  // line sub\b.dat=x=y splits at its first equals sign, leaving x=y, and later is absent because
  // it sits under a second header of the same name.
  const Keys expected = {{L"a.dat", L"AB12"},   {L"quoted", L"q v"},
                         {L"single", L"s"},     {L"A.DAT", L"second of the same key"},
                         {L"sub\\b.dat", L"x=y"}, {L"empty", L""}};
  EXPECT_EQ(keys, expected);
  // A.DAT is not looked up singly, so the duplicate is checked only in the list above.
  for (const auto& key : {L"a.dat", L"quoted", L"single", L"sub\\b.dat", L"empty"}) {
    const std::wstring one = platform::GetPrivateProfileStringW(L"hot_update", key, L"", ini.c_str());
    bool found = false;
    for (const auto& [name, value] : keys) {
      if (name == key) {
        EXPECT_EQ(value, one) << key;
        found = true;
        break;
      }
    }
    // Without this check, a key absent from the bulk result would skip the comparison and pass
    // unnoticed.
    EXPECT_TRUE(found);
  }
}

TEST(ProfileSectionTest, MissingFileOrSectionGivesNothing) {
  test_support::TempDir dir;
  const std::wstring ini = dir.Write("config.ini", "[General]\nk=v\n").wstring();
  EXPECT_TRUE(platform::ReadPrivateProfileSection(L"hot_update", ini.c_str()).empty());
  // The folder exists but none.ini was never written. The temporary wide string lives until the
  // full expression ends, so its pointer stays valid during the call.
  EXPECT_TRUE(
      platform::ReadPrivateProfileSection(L"General", (dir / "none.ini").wstring().c_str()).empty());
}

}  // namespace
