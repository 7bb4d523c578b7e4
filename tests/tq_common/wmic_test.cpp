// The wmic.exe stand-in: the real program on this machine (also without privileges), and its
// readers on prepared /proc and /sys trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "wmic/hardware.h"
#include "wmic/table.h"
#include "wmic/tool.h"

namespace fs = std::filesystem;

namespace {

// The code stays at -1 when the pipe cannot be opened or the command does not end by a normal
// exit, so a caller that expects 0 fails in both cases.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// exactly as they were written.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Changing the user needs root as well as the setpriv program, which is looked for in both usual
// folders. Any other situation counts as "cannot".
bool can_drop_privileges() {
  return geteuid() == 0 &&
         (access("/usr/bin/setpriv", X_OK) == 0 || access("/bin/setpriv", X_OK) == 0);
}

// Runs the program with the query text split into words as a command line would be.
ToolRun run_tool(const std::string& exe, const std::string& query, bool as_nobody,
                 const fs::path& scratch) {
  // The pipe from popen carries only stdout, so stderr goes to a file. The shell opens that file
  // before setpriv changes the user, so the redirection works with the caller's rights and not
  // with those of nobody.
  const fs::path err_file = scratch / "stderr.txt";
  std::string command = as_nobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  // The program path is quoted but the query is not, so the shell splits the query at its blanks.
  // "wmic cpu get Name, Bogus" arrives as five words, with the comma still attached to "Name,".
  command += "'" + exe + "' " + query + " 2>'" + err_file.string() + "'";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  // The output is read to its end before pclose, because closing the pipe early could end the
  // program with a broken pipe. Appending with the byte count keeps zero bytes too.
  std::size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, got);
  // pclose waits for the command to end, so the stderr file is complete when it is read below.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = read_text(err_file);
  return run;
}

// Cuts the output at the tool's three-byte line end, CR CR LF, and leaves the line ends out.
// "A\r\r\n\r\r\n" gives the two lines "A" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find("\r\r\n", begin)) != std::string::npos; begin = end + 3) {
    lines.push_back(text.substr(begin, end - begin));
  }
  // After the loop, begin stands just behind the last line end found. If it is not the end of the
  // text, the last line was unfinished or ended in another way. Empty text passes with no lines.
  EXPECT_EQ(begin, text.size()) << "text after the last line end";
  return lines;
}

// Checks the tool's shape: a header of exactly these columns, at least one row, every line as
// wide as the header, each column two blanks wider than its widest entry, a closing blank line.
void expect_table(const std::string& out, const std::vector<std::string>& columns) {
  const std::vector<std::string> lines = split_lines(out);
  // The smallest table is a header, one row and the closing blank line. This check must be fatal
  // because the code below takes the first and last line; it leaves only this helper, not the
  // calling test.
  ASSERT_GE(lines.size(), 3u) << out;
  EXPECT_EQ(lines.back(), "");
  const std::string& header = lines[0];

  // Offsets at which the columns begin, with the header's full length added as a closing bound, so
  // that column i reaches from starts[i] to starts[i + 1]. The header "Model     SerialNumber  "
  // gives 0, 10 and 24.
  std::vector<std::size_t> starts;
  std::istringstream words(header);
  std::string word;
  std::vector<std::string> names;
  std::size_t from = 0;
  while (words >> word) {
    names.push_back(word);
    // The search goes on behind the previous name, so a name that also occurs inside an earlier
    // one is not found at the wrong place.
    starts.push_back(header.find(word, from));
    from = starts.back() + word.size();
  }
  EXPECT_EQ(names, columns);
  starts.push_back(header.size());

  for (std::size_t line = 1; line + 1 < lines.size(); ++line) {
    EXPECT_EQ(lines[line].size(), header.size()) << "row " << line << ": " << lines[line];
  }
  for (std::size_t column = 0; column + 1 < starts.size(); ++column) {
    std::size_t widest = 0;
    for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
      const std::string cell =
          lines[line].substr(starts[column], starts[column + 1] - starts[column]);
      const std::size_t used = cell.find_last_not_of(' ');
      // A cell of blanks only has no last non-blank character and counts as width 0; without this
      // case npos + 1 would be relied on to wrap round.
      widest = std::max(widest, used == std::string::npos ? 0 : used + 1);
    }
    EXPECT_EQ(starts[column + 1] - starts[column], widest + 2) << "column " << columns[column];
  }
}

// A query as a user would type it, and the header it must produce. The two can differ in letter
// case: "processorid" is answered with "ProcessorId".
struct KnownQuery {
  const char* text;
  std::vector<std::string> columns;
};

const std::vector<KnownQuery>& fingerprint_queries() {
  static const std::vector<KnownQuery> queries = {
      {"wmic cpu get Manufacturer, Name, processorid", {"Manufacturer", "Name", "ProcessorId"}},
      {"wmic baseboard get Manufacturer, Product, SerialNumber",
       {"Manufacturer", "Product", "SerialNumber"}},
      {"wmic memorychip get Manufacturer, PartNumber, SerialNumber",
       {"Manufacturer", "PartNumber", "SerialNumber"}},
      {"wmic diskdrive get Model, SerialNumber", {"Model", "SerialNumber"}},
  };
  return queries;
}

// A block device counts as a disk when it has a "device" entry. If /sys/block cannot be opened,
// the error overload yields an empty iteration and the answer is false instead of an exception.
bool has_disk_device() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/block", error)) {
    if (fs::exists(entry.path() / "device")) return true;
  }
  return false;
}

}  // namespace

TEST(WmicProgram, AnswersTheFingerprintQueries) {
  test_support::TempDir scratch;
  for (const KnownQuery& query : fingerprint_queries()) {
    // Without a disk the tool prints no table at all and still succeeds, as
    // NoDiskIsNoInstanceAndStillSuccess shows, so expect_table would fail on such a machine.
    if (std::string(query.text).find("diskdrive") != std::string::npos && !has_disk_device()) {
      continue;
    }
    SCOPED_TRACE(query.text);
    const ToolRun run = run_tool(WMIC_EXE_PATH, query.text, false, scratch.path());
    EXPECT_EQ(run.code, 0) << run.err;
    expect_table(run.out, query.columns);
    // Without the leading word it is the same query.
    const ToolRun plain =
        run_tool(WMIC_EXE_PATH, std::string(query.text).substr(5), false, scratch.path());
    // substr(5) cut off "wmic ", four letters and a blank. Both runs ask the same machine, so
    // their output must agree byte for byte.
    EXPECT_EQ(plain.out, run.out);
  }
}

TEST(WmicProgram, NeedsNoPrivileges) {
  if (!can_drop_privileges()) GTEST_SKIP() << "not root or no setpriv: already unprivileged";
  // A copy in a folder that everyone may enter.
  test_support::TempDir scratch;
  // This replaces the folder's whole mode, giving 0757. The user nobody needs the execute bit for
  // others to reach the program inside.
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec | fs::perms::others_write);
  const fs::path exe = scratch / "wmic.exe";
  fs::copy_file(WMIC_EXE_PATH, exe);
  // The mode is set outright to 0755, so that nobody can read and start the copy whatever mode the
  // built program has.
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  for (const KnownQuery& query : fingerprint_queries()) {
    if (std::string(query.text).find("diskdrive") != std::string::npos && !has_disk_device()) {
      continue;
    }
    SCOPED_TRACE(query.text);
    // Only the exit code and the table's shape are checked here. Values are not compared with a
    // privileged run, since a field this user may not read is left empty.
    const ToolRun run = run_tool(exe.string(), query.text, true, scratch.path());
    EXPECT_EQ(run.code, 0) << run.err;
    expect_table(run.out, query.columns);
  }
}

TEST(WmicProgram, RefusesQueriesItDoesNotKnow) {
  test_support::TempDir scratch;
  for (const char* query :
       {"", "wmic", "wmic cpu", "wmic gpu get Name", "wmic cpu get Bogus", "wmic cpu get Name,",
        "wmic cpu get Name, Bogus", "wmic cpu where Name=x get Name", "wmic cpu list brief"}) {
    SCOPED_TRACE(query);
    const ToolRun run = run_tool(WMIC_EXE_PATH, query, false, scratch.path());
    EXPECT_NE(run.code, 0);
    // A refused query is refused as a whole: "Name, Bogus" must not print the column that is
    // known. The reason goes to stderr only, so a caller reading stdout never takes it for data.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

TEST(WmicTable, ColumnsAreTwoBlanksWiderThanTheirWidestEntry) {
  // The widths are 8 + 2 for "Disk One" and 12 + 2 for the name "SerialNumber", so each line holds
  // 24 characters before its line end. The row of empty values is still printed, as 24 blanks.
  EXPECT_EQ(wmic::format_table({"Model", "SerialNumber"}, {{"Disk One", "S1"}, {"", ""}}),
            "Model     SerialNumber  \r\r\n"
            "Disk One  S1            \r\r\n"
            "                        \r\r\n"
            "\r\r\n");
}

// Points the readers at an empty proc and sys below a temporary folder, so that results depend
// only on the files a test writes. googletest makes a new object, and so a new tree, for each
// test.
class WmicOnPreparedTree : public ::testing::Test {
 protected:
  WmicOnPreparedTree() {
    roots_.proc = (dir_ / "proc").string();
    roots_.sys = (dir_ / "sys").string();
    fs::create_directories(roots_.proc);
    fs::create_directories(roots_.sys);
  }
  // Splits the arguments at blanks, as the shell does for the real program, and runs the query in
  // this process. It expects exit code 0, so it suits successful queries only.
  std::string query(const std::string& args) {
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string word; in >> word;) words.push_back(word);
    std::string out, err;
    EXPECT_EQ(wmic::run_query(words, roots_, &out, &err), 0) << err;
    return out;
  }

  test_support::TempDir dir_;
  wmic::Roots roots_;
};

TEST_F(WmicOnPreparedTree, ProcessorsAreCountedByPackage) {
  std::string cpuinfo;
  // cpu / 2 gives the package numbers 0, 0, 1, 1. Four logical processors therefore become two
  // rows with two logical processors each.
  for (int cpu = 0; cpu < 4; ++cpu) {
    cpuinfo += "processor\t: " + std::to_string(cpu) +
               "\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU @ 3.00GHz\n"
               "physical id\t: " +
               std::to_string(cpu / 2) + "\ncpu cores\t: 2\n\n";
  }
  dir_.Write("proc/cpuinfo", cpuinfo);
  const std::vector<wmic::Device> rows = wmic::read_processors(roots_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].at("DeviceID"), "CPU1");
  EXPECT_EQ(rows[1].at("Manufacturer"), "GenuineIntel");
  EXPECT_EQ(rows[1].at("Name"), "Test CPU @ 3.00GHz");
  EXPECT_EQ(rows[1].at("NumberOfLogicalProcessors"), "2");
  // Columns in the tool's order and spelling, whatever the query's.
  const std::string out = query("wmic cpu get processorid, NAME, Manufacturer");
  // The header is compared up to the end of "ProcessorId": 12 + 2 for the first column, 18 + 2 for
  // the 18-character processor name, and 11 more make 45. The padding behind it depends on the
  // id's width and is left out.
  EXPECT_EQ(out.substr(0, out.find('\r')).substr(0, 45),
            "Manufacturer  Name                ProcessorId");
}

namespace {

// One SMBIOS structure: formatted area (type, length, handle, fields) and its strings.
std::string structure(unsigned type, std::vector<unsigned char> fields,
                      const std::vector<std::string>& strings) {
  std::string bytes;
  bytes += static_cast<char>(type);
  // The length byte covers the four header bytes and the fields, but not the strings behind them.
  bytes += static_cast<char>(4 + fields.size());
  bytes += std::string("\x01\x00", 2);
  bytes.append(fields.begin(), fields.end());
  // Each string ends with a zero byte and one more zero closes the set. A structure without
  // strings still ends in two zeros, so structure(127, {}, {}) is 7F 04 01 00 00 00.
  for (const std::string& s : strings) bytes += s + '\0';
  if (strings.empty()) bytes += '\0';
  bytes += '\0';
  return bytes;
}

// A memory device record (SMBIOS 2.7 layout): size word, speed, and string numbers 1 to 3.
std::string memory_device(unsigned size_word, unsigned long extended_mb,
                          const std::vector<std::string>& strings) {
  // Offsets below are counted from the start of the structure, as in SMBIOS, while the vector
  // begins behind the four-byte header. Offset 0x0C is therefore index 8, and the finished length
  // byte is 0x28.
  std::vector<unsigned char> fields(0x28 - 4, 0);
  auto put16 = [&](std::size_t offset, unsigned value) {
    fields[offset - 4] = value & 0xFF;
    fields[offset - 3] = (value >> 8) & 0xFF;
  };
  put16(0x0C, size_word);
  put16(0x15, 3200);
  fields[0x17 - 4] = 1;  // manufacturer
  fields[0x18 - 4] = 2;  // serial number
  fields[0x1A - 4] = 3;  // part number
  put16(0x1C, extended_mb & 0xFFFF);
  put16(0x1E, (extended_mb >> 16) & 0xFFFF);
  return structure(17, fields, strings);
}

}  // namespace

TEST_F(WmicOnPreparedTree, MemoryChipsComeFromTheSmbiosTable) {
  // The size word 0x2000 is 8192 MB, which makes 8589934592 bytes. 0x7FFF sends the reader to the
  // extended size, 32768 MB or 34359738368 bytes. The device behind the type 127 structure must
  // not appear, because that type ends the table.
  dir_.Write("sys/firmware/dmi/tables/DMI",
             structure(0, std::vector<unsigned char>(20, 0), {"Vendor"}) +
                 memory_device(0x2000, 0, {"Samsung", "S-0001", "M378A1K43CB2-CTD"}) +
                 memory_device(0, 0, {}) +  // an empty slot
                 memory_device(0x7FFF, 32768, {"Kingston", "K-2", "KF432"}) +
                 structure(127, {}, {}) + memory_device(0x400, 0, {"After", "the", "end"}));
  const std::vector<wmic::Device> rows = wmic::read_memory_chips(roots_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Capacity"), "8589934592");
  EXPECT_EQ(rows[0].at("Manufacturer"), "Samsung");
  EXPECT_EQ(rows[0].at("SerialNumber"), "S-0001");
  EXPECT_EQ(rows[0].at("PartNumber"), "M378A1K43CB2-CTD");
  EXPECT_EQ(rows[0].at("Speed"), "3200");
  EXPECT_EQ(rows[1].at("Capacity"), "34359738368");
  EXPECT_EQ(rows[1].at("Manufacturer"), "Kingston");
}

TEST_F(WmicOnPreparedTree, MemoryChipsFallBackToSingleEntriesThenToAnEmptyRow) {
  // With neither a table nor single entries there is still one row, so the query prints 40 blanks
  // (14 + 12 + 14) where a missing disk would print nothing.
  const std::vector<wmic::Device> none = wmic::read_memory_chips(roots_);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(query("memorychip get Manufacturer, PartNumber, SerialNumber"),
            "Manufacturer  PartNumber  SerialNumber  \r\r\n"
            "                                        \r\r\n"
            "\r\r\n");

  // Entry 17-1 is written before 17-0, yet the rows must come in the order of the entry names. The
  // 16-0 entry is there to be passed over, as only type 17 describes a memory device.
  dir_.Write("sys/firmware/dmi/entries/17-1/raw", memory_device(0x1000, 0, {"B", "2", "P2"}));
  dir_.Write("sys/firmware/dmi/entries/17-0/raw", memory_device(0x1000, 0, {"A", "1", "P1"}));
  dir_.Write("sys/firmware/dmi/entries/16-0/raw", structure(16, {}, {}));
  const std::vector<wmic::Device> rows = wmic::read_memory_chips(roots_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Manufacturer"), "A");
  EXPECT_EQ(rows[1].at("PartNumber"), "P2");
}

TEST_F(WmicOnPreparedTree, DamagedSmbiosDataIsNoCrash) {
  const std::string good = memory_device(0x2000, 0, {"Samsung", "S", "P"});
  // Cuts the record at each length from 0 up to one byte short of whole, so the data breaks off in
  // the header, the fields and the strings in turn. One row must come out each time.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    dir_.Write("sys/firmware/dmi/tables/DMI", good.substr(0, cut));
    EXPECT_EQ(wmic::read_memory_chips(roots_).size(), 1u);
  }
  // Type 17 with a length of 2, less than the header's own four bytes. The explicit size of 4
  // keeps the zero bytes, which would otherwise end the string.
  dir_.Write("sys/firmware/dmi/tables/DMI", std::string("\x11\x02\x00\x00", 4));
  EXPECT_EQ(wmic::read_memory_chips(roots_).size(), 1u);
}

TEST_F(WmicOnPreparedTree, DiskDrivesAreTheBlockDevicesBackedByADevice) {
  dir_.Write("sys/block/sda/device/model", "Samsung SSD 860 \n");
  // The first four bytes are the page header, whose last byte, 0x0b, announces 11 bytes of data:
  // two blanks, eight characters and one zero. That makes the 15 bytes taken from the literal;
  // blanks and zero must be gone from the result.
  dir_.Write("sys/block/sda/device/vpd_pg80",
             std::string("\x00\x80\x00\x0b  S3Z9NB0K\x00\x00", 15));
  dir_.Write("sys/block/sda/size", "976773168\n");
  dir_.Write("sys/block/nvme0n1/device/model", "WDC PC SN730\n");
  dir_.Write("sys/block/nvme0n1/device/serial", "  2030XY  \n");
  dir_.Write("sys/block/nvme0n1/size", "garbage\n");
  dir_.Write("sys/block/vda/serial", "VIRT-1");
  fs::create_directories(dir_ / "sys/block/vda/device");
  // loop0 has no "device" folder and so gives no row, while vda counts through an empty one.
  dir_.Write("sys/block/loop0/size", "0\n");

  const std::vector<wmic::Device> rows = wmic::read_disk_drives(roots_);
  // Rows are ordered by device name, not by creation: nvme0n1, sda, vda. Index is numbered in that
  // order, which is why sda has "1".
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("Model"), "WDC PC SN730");
  EXPECT_EQ(rows[0].at("SerialNumber"), "2030XY");
  EXPECT_EQ(rows[0].at("Size"), "");
  EXPECT_EQ(rows[1].at("Index"), "1");
  EXPECT_EQ(rows[1].at("Model"), "Samsung SSD 860");
  EXPECT_EQ(rows[1].at("SerialNumber"), "S3Z9NB0K");
  // The size file counts sectors of 512 bytes: 976773168 * 512 = 500107862016. Text that is no
  // number gives an empty size, as in the first row.
  EXPECT_EQ(rows[1].at("Size"), "500107862016");
  EXPECT_EQ(rows[2].at("Model"), "");
  EXPECT_EQ(rows[2].at("SerialNumber"), "VIRT-1");
}

TEST_F(WmicOnPreparedTree, NoDiskIsNoInstanceAndStillSuccess) {
  std::string out, err;
  // Called directly because the message on stderr matters here and the query helper does not
  // return it.
  EXPECT_EQ(wmic::run_query({"wmic", "diskdrive", "get", "Model"}, roots_, &out, &err), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "No Instance(s) Available.\r\n");
}

TEST_F(WmicOnPreparedTree, BaseboardFieldsThatCannotBeReadAreEmpty) {
  dir_.Write("sys/class/dmi/id/board_vendor", "ASUSTeK COMPUTER INC.\n");
  dir_.Write("sys/class/dmi/id/board_name", "PRIME B450M-A\n");
  // No board_serial file was written, so that value is blank and its column is as wide as its name
  // needs, 12 + 2. The vendor column is 21 + 2 wide and the product column 13 + 2.
  EXPECT_EQ(query("baseboard get Manufacturer, Product, SerialNumber"),
            "Manufacturer           Product        SerialNumber  \r\r\n"
            "ASUSTeK COMPUTER INC.  PRIME B450M-A                \r\r\n"
            "\r\r\n");
}
