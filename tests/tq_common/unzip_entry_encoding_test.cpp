// Entry names as packages made on Chinese Windows machines store them: without the UTF-8 flag,
// in code page 936 (GBK), whatever the locale the unpacking runs under. A name that has no exact
// form (undecodable bytes, or a character the file-system code page lacks) is refused with a log
// record, never written under a replacement name. The archives are written byte by byte here.
#include <cctype>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "tq_common/unzip_helper.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kFlagUtf8 = 0x0800;

struct RawEntry {
  std::string name;  // the stored bytes
  std::uint16_t flags;
  std::string data;
};

void Put(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A stored (uncompressed) archive made on DOS, with the names exactly as given.
std::string StoredZip(const std::vector<RawEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const RawEntry& entry : entries) {
    const std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), entry.data.size()));
    const std::size_t offset = archive.size();
    auto common = [&](std::string* out) {
      Put(out, 20, 2);           // version needed
      Put(out, entry.flags, 2);  // general-purpose flags
      Put(out, 0, 2);            // stored
      Put(out, 0x1883, 2);       // 03:04:06
      Put(out, 0x5022, 2);       // 2020-01-02
      Put(out, crc, 4);
      Put(out, entry.data.size(), 4);
      Put(out, entry.data.size(), 4);
      Put(out, entry.name.size(), 2);
      Put(out, 0, 2);  // extra field length
    };
    Put(&archive, 0x04034B50, 4);
    common(&archive);
    archive += entry.name + entry.data;

    Put(&directory, 0x02014B50, 4);
    Put(&directory, 20, 2);  // made by DOS
    common(&directory);
    Put(&directory, 0, 2);     // comment length
    Put(&directory, 0, 2);     // disk
    Put(&directory, 0, 2);     // internal attributes
    Put(&directory, 0x20, 4);  // archive attribute
    Put(&directory, offset, 4);
    directory += entry.name;
  }
  const std::size_t directory_offset = archive.size();
  archive += directory;
  Put(&archive, 0x06054B50, 4);
  Put(&archive, 0, 4);  // disks
  Put(&archive, entries.size(), 2);
  Put(&archive, entries.size(), 2);
  Put(&archive, directory.size(), 4);
  Put(&archive, directory_offset, 4);
  Put(&archive, 0, 2);  // comment length
  return archive;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

// Every file below root (its path as stored bytes) with its content.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[item.path().lexically_relative(root).native()] = bytes.str();
  }
  return files;
}

// LC_CTYPE switched for the scope: the code page of narrow file names.
class ScopedCtype {
 public:
  explicit ScopedCtype(const char* name) : ok_(std::setlocale(LC_CTYPE, name) != nullptr) {}
  ~ScopedCtype() { std::setlocale(LC_CTYPE, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// GBK bytes of the names (数据, 测试, 说明, 乗 whose second byte is "\").
const std::string kShuju = "\xca\xfd\xbe\xdd";
const std::string kCeshi = "\xb2\xe2\xca\xd4";
const std::string kShuoming = "\xcb\xb5\xc3\xf7";
const std::string kCheng = "\x81\x5c";

const std::vector<RawEntry> kEntries = {
    {kShuju + ".txt", 0, "1"},
    {kCeshi + ".txt", 0, "2"},
    {kShuju + "\\" + kShuoming + ".txt", 0, "3"},
    {kCheng + ".txt", 0, "4"},
    {"caf\xc3\xa9.txt", 0, "5"},                       // valid UTF-8, no flag
    {"bad\xff.txt", 0, "6"},                           // neither UTF-8 nor GBK
    {u8"表情\U0001F600.txt", kFlagUtf8, "8"},          // no GBK form of the emoji
};

struct LocaleCase {
  const char* locale;
  std::map<std::string, std::string> files;  // what is written, names as the locale's bytes
  std::vector<std::string> refused;          // stored names refused with a record
};

std::ostream& operator<<(std::ostream& out, const LocaleCase& item) { return out << item.locale; }

const std::map<std::string, std::string> kUtf8Files = {
    {u8"数据.txt", "1"},     {u8"测试.txt", "2"}, {u8"数据/说明.txt", "3"},
    {u8"乗.txt", "4"},       {"caf\xc3\xa9.txt", "5"}, {u8"表情\U0001F600.txt", "8"},
};

class UnzipEntryEncodingTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(UnzipEntryEncodingTest, NamesWithoutTheFlagAreReadAsGbkUnlessTheyAreUtf8) {
  const LocaleCase& item = GetParam();
  test_support::TempDir dir;
  const fs::path zip = dir.Write("gbk.zip", StoredZip(kEntries));
  const fs::path dest = dir / "dest";
  test_support::TestLogger log;

  bool result = false;
  {
    ScopedCtype ctype(item.locale);
    ASSERT_TRUE(ctype.ok()) << item.locale << " is not generated (scripts/setup.sh)";
    UnzipHelper helper;
    result = helper.UnzipAll(zip.wstring().c_str(), dest.wstring().c_str());
  }

  EXPECT_TRUE(result);
  EXPECT_EQ(Files(dest), item.files);
  for (const std::string& name : item.refused) {
    EXPECT_EQ(log.Count(Hex(name)), 1)
        << "one record names " << Hex(name) << "\n" << log.Text();
  }
  EXPECT_EQ(log.Count("refused"), static_cast<int>(item.refused.size())) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, UnzipEntryEncodingTest,
    ::testing::Values(
        LocaleCase{"en_US.UTF-8", kUtf8Files, {"bad\xff.txt"}},
        LocaleCase{"C", kUtf8Files, {"bad\xff.txt"}},
        // The GBK locale writes GBK names as they are stored, as it always did.
        LocaleCase{"zh_CN.GBK",
                   {{kShuju + ".txt", "1"},
                    {kCeshi + ".txt", "2"},
                    {kShuju + "/" + kShuoming + ".txt", "3"},
                    {kCheng + ".txt", "4"},
                    {"caf\xc3\xa9.txt", "5"}},
                   {"bad\xff.txt", u8"表情\U0001F600.txt"}}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) {
      std::string name = info.param.locale;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
