/*
 * Runs the file helpers on real files in temporary folders: listing, tree removal, whole reads,
 * MD5 digests and the version record in an ELF section. The listing tests share a fixture that
 * builds the same tree for each of them; the others write what they need into a local folder. The
 * version tests mostly read images that ElfWriter assembles byte by byte, so 32-bit and big-endian
 * files are covered whatever machine runs them.
 */
#include "tq_common/other/file_helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/version_record.h"
#include "support/temp_dir.h"
#include "tq_common/other/text_helper.h"

// This test program carries a version record of its own.
KARVO_VERSION_RECORD(1, 2, 3, 4);

namespace oh = tq_common::other_helper;
namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& path) { return oh::ansi_to_wide(path.c_str()); }

// Byte i is i modulo 251, so byte 251 is 0 again. As 251 divides no power of two, neighbouring
// blocks of such a size differ, and a reader that repeats or swaps them changes the result.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// ---- listing ----

class FileHelperDirFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "b.TXT", "c.txt.bak", "d.log", "noext", ".cfg",
                             "\xE4\xB8\xAD.txt", "sub/e.txt", "sub/deeper/f.log"}) {
      temp.Write(name, "x");
    }
    // A walk that followed this link would also list link/e.txt and link/deeper/f.log, and the
    // recursive expectations would fail.
    fs::create_directory_symlink(temp / "sub", temp / "link");
  }

  // The listing with the folder prefix removed, sorted.
  std::vector<std::wstring> list(bool recursive, const wchar_t* extensions, bool skip_dirs,
                                 bool* ok = nullptr) {
    std::vector<std::wstring> out;
    const bool result = oh::get_dir_files(root().c_str(), out, recursive, extensions, skip_dirs);
    if (ok != nullptr) *ok = result;
    for (std::wstring& path : out) {
      EXPECT_EQ(path.compare(0, root().size() + 1, root() + L"/"), 0) << path;
      path.erase(0, root().size() + 1);
    }
    // Directory order is unspecified, so the names are sorted by character value. Expected lists
    // must use the same order: ".cfg" comes first and the name starting with 0x4E2D last.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::wstring root() const { return wide(temp.path()); }

  test_support::TempDir temp;
};

using Names = std::vector<std::wstring>;

TEST_F(FileHelperDirFiles, ExtensionFilters) {
  const std::wstring zhong_txt = L"\x4E2D.txt";
  // The match is case-sensitive and looks at the last extension, so b.TXT and c.txt.bak are both
  // left out.
  EXPECT_EQ(list(false, L".txt", true), (Names{L"a.txt", zhong_txt}));
  EXPECT_EQ(list(false, L".txt,.log", true), (Names{L"a.txt", L"d.log", zhong_txt}));
  // The space stays part of the second entry, and " .log" matches no file, so d.log drops out.
  EXPECT_EQ(list(false, L".txt, .log", true), (Names{L"a.txt", zhong_txt}));
  EXPECT_EQ(list(false, L".cfg", true), (Names{L".cfg"}));
  EXPECT_EQ(list(false, L".bak", true), (Names{L"c.txt.bak"}));
  // An empty filter keeps names without a ".": folders too, unless they are skipped.
  EXPECT_EQ(list(false, L"", true), (Names{L"noext"}));
  EXPECT_EQ(list(false, L"", false), (Names{L"link", L"noext", L"sub"}));
}

TEST_F(FileHelperDirFiles, FlatAndRecursiveWalks) {
  const std::wstring zhong_txt = L"\x4E2D.txt";
  const Names files{L".cfg", L"a.txt", L"b.TXT", L"c.txt.bak", L"d.log", L"noext", zhong_txt};
  EXPECT_EQ(list(false, nullptr, true), files);

  Names with_dirs = files;
  with_dirs.insert(with_dirs.end(), {L"link", L"sub"});
  std::sort(with_dirs.begin(), with_dirs.end());
  EXPECT_EQ(list(false, nullptr, false), with_dirs);

  // Subfolders are entered at every depth; the link to a folder is not followed.
  Names deep = files;
  deep.insert(deep.end(), {L"sub/deeper/f.log", L"sub/e.txt"});
  std::sort(deep.begin(), deep.end());
  EXPECT_EQ(list(true, nullptr, true), deep);

  Names deep_with_dirs = deep;
  deep_with_dirs.insert(deep_with_dirs.end(), {L"link", L"sub", L"sub/deeper"});
  std::sort(deep_with_dirs.begin(), deep_with_dirs.end());
  EXPECT_EQ(list(true, nullptr, false), deep_with_dirs);

  EXPECT_EQ(list(true, L".log", true), (Names{L"d.log", L"sub/deeper/f.log"}));
}

TEST_F(FileHelperDirFiles, FolderWithTrailingSeparatorAndAppending) {
  std::vector<std::wstring> out{L"kept"};
  const std::wstring folder = root() + L"/sub/";
  ASSERT_TRUE(oh::get_dir_files(folder.c_str(), out, true, L".log,.txt", true));
  // Sorting starts behind the first element, because results are appended and "kept" has to stay
  // in front.
  std::sort(out.begin() + 1, out.end());
  EXPECT_EQ(out, (Names{L"kept", folder + L"deeper/f.log", folder + L"e.txt"}));
}

TEST_F(FileHelperDirFiles, MissingFolderAndFilePath) {
  std::vector<std::wstring> out;
  // A folder that does not exist counts as an empty listing and succeeds, while the path of a
  // plain file is an error.
  EXPECT_TRUE(oh::get_dir_files((root() + L"/missing").c_str(), out, true, nullptr, true));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(oh::get_dir_files((root() + L"/a.txt").c_str(), out, false, nullptr, true));
  EXPECT_FALSE(oh::get_dir_files((root() + L"/a.txt").c_str(), out, true, nullptr, true));
  EXPECT_TRUE(out.empty());
}

// ---- removal ----

TEST(FileHelperDelete, RemovesTreesAndRecreatesOnRequest) {
  test_support::TempDir temp;
  temp.Write("keep/a/b.txt", "1");
  temp.Write("gone/a/b.txt", "1");
  temp.Write("file", "1");
  temp.Write("\xE4\xB8\xAD/c.txt", "1");

  EXPECT_TRUE(oh::delete_directory(wide(temp / "missing").c_str(), false));
  EXPECT_FALSE(fs::exists(temp / "missing"));

  // The flag decides about the top folder itself: false leaves it in place but empty, true removes
  // it too. As the check above shows, false does not create a folder that was absent.
  EXPECT_TRUE(oh::delete_directory(wide(temp / "keep").c_str(), false));
  EXPECT_TRUE(fs::is_directory(temp / "keep"));
  EXPECT_TRUE(fs::is_empty(temp / "keep"));

  EXPECT_TRUE(oh::delete_directory(wide(temp / "gone").c_str(), true));
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "gone")));

  EXPECT_TRUE(oh::delete_directory(wide(temp / "file").c_str(), true));
  EXPECT_FALSE(fs::exists(temp / "file"));

  EXPECT_TRUE(oh::delete_directory(wide(temp / "\xE4\xB8\xAD").c_str(), true));
  EXPECT_FALSE(fs::exists(temp / "\xE4\xB8\xAD"));
}

// ---- reading and digests ----

TEST(FileHelperRead, WholeContentWithNulBytes) {
  test_support::TempDir temp;
  const std::string bytes = pattern(200000);
  const fs::path file = temp.Write("pin.dat", bytes);
  EXPECT_EQ(oh::read_file_content(wide(file).c_str()), bytes);
  // An empty file, an absent one and a null path all give "", so the result alone cannot tell them
  // apart.
  EXPECT_EQ(oh::read_file_content(wide(temp.Write("empty", "")).c_str()), "");
  EXPECT_EQ(oh::read_file_content(wide(temp / "missing").c_str()), "");
  EXPECT_EQ(oh::read_file_content(nullptr), "");

  // Another writer holding the file open does not stop the read.
  const int writer = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(oh::read_file_content(wide(file).c_str()), bytes);
  close(writer);
}

TEST(FileHelperRead, ReadErrorGivesEmptyResults) {
  test_support::TempDir temp;
  // A folder opens but cannot be read.
  EXPECT_EQ(oh::read_file_content(wide(temp.path()).c_str()), "");
  // The digest of zero bytes is a real value, D41D8CD9..., so an empty string keeps a read error
  // apart from an empty file.
  EXPECT_EQ(oh::get_file_md5(wide(temp.path()).c_str()), L"");
}

TEST(FileHelperMd5, KnownDigests) {
  test_support::TempDir temp;
  struct Case {
    std::size_t size;
    const wchar_t* digest;
  } cases[] = {
      {0, L"D41D8CD98F00B204E9800998ECF8427E"},
      {1024, L"9EE0A0E0C0BC0F1FF29D663D1FDF0743"},
      {2048, L"1544EF7A46131A30CF328F55979DB73D"},
      {200000, L"415D6E662118C229C6AD3F950C24702A"},  // several buffers
  };
  for (const Case& c : cases) {
    const fs::path file = temp.Write("f" + std::to_string(c.size), pattern(c.size));
    EXPECT_EQ(oh::get_file_md5(wide(file).c_str()), c.digest) << c.size;
  }
  EXPECT_EQ(oh::get_file_md5(wide(temp / "missing").c_str()), L"");
  EXPECT_EQ(oh::get_file_md5(nullptr), L"");
}

// ---- version record ----

// A minimal ELF file: header, section-name table, optionally the version section, section
// headers ([0] null, [1] names, [2] version).
struct ElfSpec {
  bool is64 = true;
  bool big_endian = false;
  std::string section_name = ".karvo_version";
  std::uint32_t signature = platform::kVersionRecordSignature;
  // Each word holds two version parts, the high half first: 0x00010002 and 0x00030004 read as
  // 1.2.3.4.
  std::uint32_t ms = 0x00010002, ls = 0x00030004;
};

// Appends the image from front to back. The header already names offsets of later parts, so
// build() computes the layout first and then pads bytes_ to exactly those offsets.
class ElfWriter {
 public:
  explicit ElfWriter(const ElfSpec& spec) : spec_(spec) {}

  std::string build() {
    const std::size_t header_size = spec_.is64 ? 64 : 52;
    const std::size_t section_size = spec_.is64 ? 64 : 40;
    // The length 11 is given because the literal starts with a NUL and would otherwise end there.
    // Name index 0 is the empty name, 1 is .shstrtab and 11 the version section, as the section()
    // calls below expect.
    const std::string names = std::string("\0.shstrtab\0", 11) + spec_.section_name + '\0';
    const std::size_t names_at = header_size;
    // Rounds up to a multiple of 4. With the 64-bit defaults the names take 26 bytes from 64 to
    // 90, so the record starts at 92 and the section headers at 124.
    const std::size_t record_at = (names_at + names.size() + 3) / 4 * 4;
    const std::size_t sections_at = record_at + 24 + 8;

    // The literal is split because E is a hex digit and would be taken into the \x7f escape.
    bytes_.assign("\x7f" "ELF", 4);
    bytes_ += static_cast<char>(spec_.is64 ? 2 : 1);
    bytes_ += static_cast<char>(spec_.big_endian ? 2 : 1);
    bytes_ += '\x01';
    bytes_.resize(16, '\0');
    put(2, 2);  // e_type: executable
    put(spec_.is64 ? 62 : 3, 2);
    put(1, 4);
    word(0);                // e_entry
    word(0);                // e_phoff
    word(sections_at);      // e_shoff
    put(0, 4);              // e_flags
    put(header_size, 2);
    put(0, 2);
    put(0, 2);
    put(section_size, 2);
    put(3, 2);              // e_shnum
    put(1, 2);              // e_shstrndx
    bytes_ += names;
    bytes_.resize(record_at, '\0');
    // Six 4-byte words make up the 24 bytes given as the section size. The pair ms, ls is written
    // twice, so the expected version does not depend on which pair is read.
    for (std::uint32_t value : {spec_.signature, 0x00010000u, spec_.ms, spec_.ls, spec_.ms, spec_.ls}) {
      put(value, 4);
    }
    bytes_.resize(sections_at, '\0');
    section(0, 0, 0, 0, section_size);
    section(1, 3, names_at, names.size(), section_size);    // SHT_STRTAB
    section(11, 1, record_at, 24, section_size);           // SHT_PROGBITS
    return bytes_;
  }

 private:
  // Writes the low width bytes of value in the chosen order: 0x0102 with width 2 becomes 02 01, or
  // 01 02 when big-endian.
  void put(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (spec_.big_endian ? width - 1 - i : i);
      bytes_ += static_cast<char>(value >> shift & 0xFF);
    }
  }
  void word(std::uint64_t value) { put(value, spec_.is64 ? 8 : 4); }

  // The field order is the same in both classes and only word() changes width: 16 bytes plus six
  // words gives 64 or 40, which the final check compares with the size stated in the header.
  void section(std::uint32_t name, std::uint32_t type, std::uint64_t offset, std::uint64_t size,
               std::size_t section_size) {
    const std::size_t start = bytes_.size();
    put(name, 4);
    put(type, 4);
    word(0);  // sh_flags
    word(0);  // sh_addr
    word(offset);
    word(size);
    put(0, 4);
    put(0, 4);
    word(4);
    word(0);
    EXPECT_EQ(bytes_.size() - start, section_size);
  }

  ElfSpec spec_;
  std::string bytes_;
};

// Every call writes the same sample.elf, so the tests depend on Write replacing the earlier
// content.
std::string version_of(const test_support::TempDir& temp, const std::string& bytes) {
  const fs::path file = temp.Write("sample.elf", bytes);
  return oh::get_file_version(file.c_str());
}

TEST(FileHelperVersion, OwnExecutableRecord) {
  // Reads back the 1, 2, 3, 4 given to KARVO_VERSION_RECORD above, from the resolved path of the
  // running program.
  EXPECT_EQ(oh::get_file_version(fs::read_symlink("/proc/self/exe").c_str()), "1.2.3.4");
}

TEST(FileHelperVersion, ElfClassesAndByteOrders) {
  test_support::TempDir temp;
  for (bool is64 : {true, false}) {
    for (bool big_endian : {false, true}) {
      ElfSpec spec;
      spec.is64 = is64;
      spec.big_endian = big_endian;
      EXPECT_EQ(version_of(temp, ElfWriter(spec).build()), "1.2.3.4")
          << "64-bit " << is64 << " big-endian " << big_endian;
    }
  }
  ElfSpec wide_numbers;
  // Extreme halves show that parts are unsigned 16-bit numbers: 0xFFFF0000 gives 65535 and 0,
  // 0x0007FFFF gives 7 and 65535.
  wide_numbers.ms = 0xFFFF0000;
  wide_numbers.ls = 0x0007FFFF;
  EXPECT_EQ(version_of(temp, ElfWriter(wide_numbers).build()), "65535.0.7.65535");
}

TEST(FileHelperVersion, FilesWithoutARecord) {
  test_support::TempDir temp;
  EXPECT_EQ(version_of(temp, "just a text file\n"), "");
  EXPECT_EQ(oh::get_file_version((temp / "missing").c_str()), "");
  EXPECT_EQ(oh::get_file_version(temp.path().c_str()), "");
  EXPECT_EQ(oh::get_file_version(nullptr), "");

  ElfSpec other_name;
  // Begins with the right name, so a comparison of the prefix alone would accept it.
  other_name.section_name = ".karvo_versions";
  EXPECT_EQ(version_of(temp, ElfWriter(other_name).build()), "");
  ElfSpec bad_signature;
  bad_signature.signature = 0xFEEF04BC;
  EXPECT_EQ(version_of(temp, ElfWriter(bad_signature).build()), "");

  // Cut anywhere: the section headers or the record lie past the end.
  const std::string whole = ElfWriter(ElfSpec()).build();
  // The whole file has 316 bytes: 124 before the section headers and three headers of 64. Sizes 10
  // and 63 end inside the ELF header, 100 inside the record, and 315 lacks just the last byte of
  // the version section's header.
  for (std::size_t size : {std::size_t{10}, std::size_t{63}, std::size_t{100}, whole.size() - 1}) {
    EXPECT_EQ(version_of(temp, whole.substr(0, size)), "") << size;
  }
}

}  // namespace
