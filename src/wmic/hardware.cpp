/*
 * Builds rows of property names and text values for processors, baseboard, memory and disks. Each
 * public reader starts from the given Roots and shares no state with the others; small helpers
 * turn files that cannot be opened into empty strings, so a missing attribute leaves a field
 * blank. Memory goes through parse_smbios_table, whose type 17 records are then decoded field by
 * field. The processor id is the exception to Roots: it comes from the CPU itself.
 */
#include "wmic/hardware.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "wmic/smbios.h"

namespace wmic {

namespace {

namespace fs = std::filesystem;

// The whole file; "" when it cannot be read.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.bad() ? "" : bytes;
}

std::string trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A one-line sysfs attribute without its line end and surrounding blanks.
std::string read_value(const std::string& path) { return trim(read_bytes(path)); }

// Bytes of a disk of that many 512-byte sectors; "" when the count is not a number.
std::string sectors_to_bytes(const std::string& sectors) {
  // strtoull would accept a sign or stop at the first letter, hence the check for digits alone.
  // sysfs counts in 512-byte units whatever the disk's block size: 1000215216 sectors give
  // 512110190592 bytes.
  if (sectors.empty() || sectors.find_first_not_of("0123456789") != std::string::npos) return "";
  return std::to_string(std::strtoull(sectors.c_str(), nullptr, 10) * 512);
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::string processor_id() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return "";
  // Sixteen hex digits and the terminator: EDX 0xBFEBFBFF and EAX 0x000906EA give
  // "BFEBFBFF000906EA".
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
  return text;
#else
  return "";
#endif
}

// The records of /proc/cpuinfo, one per logical processor.
std::vector<std::map<std::string, std::string>> cpuinfo_records(const std::string& text) {
  // One empty record to start with keeps back() valid. A blank line opens a new record only when
  // the current one has fields, so repeated blank lines add none, and the last record is dropped
  // if it stays empty.
  std::vector<std::map<std::string, std::string>> records(1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (trim(line).empty()) {
      if (!records.back().empty()) records.emplace_back();
    } else if (colon != std::string::npos) {
      // The split is at the first colon, so a value may contain colons itself. A key repeated
      // within a record keeps its last value.
      records.back()[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
  }
  if (records.back().empty()) records.pop_back();
  return records;
}

// The bytes of memory device records: the whole table when readable, else the single entries.
std::vector<SmbiosStructure> memory_device_records(const Roots& roots) {
  constexpr unsigned kMemoryDevice = 17;
  std::vector<SmbiosStructure> found;
  for (SmbiosStructure& s :
       parse_smbios_table(read_bytes(roots.sys + "/firmware/dmi/tables/DMI"))) {
    if (s.type == kMemoryDevice) found.push_back(std::move(s));
  }
  if (!found.empty()) return found;

  std::vector<std::pair<int, std::string>> entries;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(roots.sys + "/firmware/dmi/entries", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("17-", 0) != 0) continue;
    // The number after "17-" is the sort key, so 17-10 follows 17-2, which sorting by name would
    // reverse.
    entries.emplace_back(std::atoi(name.c_str() + 3), entry.path().string() + "/raw");
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    for (SmbiosStructure& s : parse_smbios_table(read_bytes(entry.second))) {
      if (s.type == kMemoryDevice) found.push_back(std::move(s));
    }
  }
  return found;
}

// Capacity in bytes of a memory device record; "" when unknown.
std::string memory_capacity(const SmbiosStructure& record) {
  const unsigned size = record.word_at(0x0C);
  unsigned long long bytes = 0;
  // This test must precede the one for bit 15, which 0xFFFF has set as well.
  if (size == 0xFFFF) return "";
  // 0x7FFF refers to the 32-bit size at 0x1C, in megabytes, read only when the record is long
  // enough to hold it. Otherwise bit 15 selects the unit: 0x4000 is 16384 MB, or 17179869184
  // bytes, and 0x8200 is 512 KB, or 524288 bytes.
  if (size == 0x7FFF && record.formatted.size() >= 0x20) {
    bytes = static_cast<unsigned long long>(record.dword_at(0x1C) & 0x7FFFFFFFUL) << 20;
  } else if (size & 0x8000) {
    bytes = static_cast<unsigned long long>(size & 0x7FFF) << 10;
  } else {
    bytes = static_cast<unsigned long long>(size) << 20;
  }
  return std::to_string(bytes);
}

// The serial number of a disk: the attribute of the device or of the disk, else VPD page 0x80.
std::string disk_serial(const std::string& block) {
  for (const char* name : {"/device/serial", "/serial"}) {
    const std::string value = read_value(block + name);
    if (!value.empty()) return value;
  }
  const std::string page = read_bytes(block + "/device/vpd_pg80");
  if (page.size() < 4) return "";
  // The page has a 4-byte header with the length in its last byte. The cast keeps lengths from 128
  // up from turning negative, and substr cuts a length that exceeds the page.
  const std::size_t length = static_cast<unsigned char>(page[3]);
  const std::string serial = page.substr(4, length);
  return trim(serial.substr(0, serial.find('\0')));
}

}  // namespace

// The first record of each package makes a row and later ones just raise its count: 16 records in
// two packages of 8 give two rows with 8 logical processors each. packages, logical and rows run
// in parallel, so an index means the same package in all three.
std::vector<Device> read_processors(const Roots& roots) {
  const std::string id = processor_id();
  std::vector<Device> rows;
  std::vector<std::string> packages;
  std::vector<unsigned> logical;
  for (const auto& record : cpuinfo_records(read_bytes(roots.proc + "/cpuinfo"))) {
    const auto field = [&record](const char* key) {
      const auto found = record.find(key);
      return found == record.end() ? std::string() : found->second;
    };
    // Records without this key share the empty name and so count as one package.
    const std::string package = field("physical id");
    const auto known = std::find(packages.begin(), packages.end(), package);
    if (known != packages.end()) {
      ++logical[static_cast<std::size_t>(known - packages.begin())];
      continue;
    }
    packages.push_back(package);
    logical.push_back(1);
    Device row;
    row["DeviceID"] = "CPU" + std::to_string(rows.size());
    row["Manufacturer"] = field("vendor_id");
    row["Name"] = field("model name");
    row["NumberOfCores"] = field("cpu cores");
    row["ProcessorId"] = id;
    rows.push_back(std::move(row));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i]["NumberOfLogicalProcessors"] = std::to_string(logical[i]);
  }
  // Without usable cpuinfo there is still one row, carrying the id.
  if (rows.empty()) rows.push_back({{"DeviceID", "CPU0"}, {"ProcessorId", id}});
  return rows;
}

std::vector<Device> read_baseboards(const Roots& roots) {
  const std::string dir = roots.sys + "/class/dmi/id/";
  Device row;
  row["Manufacturer"] = read_value(dir + "board_vendor");
  row["Product"] = read_value(dir + "board_name");
  row["SerialNumber"] = read_value(dir + "board_serial");
  row["Version"] = read_value(dir + "board_version");
  return {row};
}

std::vector<Device> read_memory_chips(const Roots& roots) {
  std::vector<Device> rows;
  for (const SmbiosStructure& record : memory_device_records(roots)) {
    if (record.word_at(0x0C) == 0) continue;  // an empty slot
    Device row;
    row["Capacity"] = memory_capacity(record);
    row["Manufacturer"] = record.string_at(0x17);
    row["SerialNumber"] = record.string_at(0x18);
    row["PartNumber"] = record.string_at(0x1A);
    // Neither 0 nor 0xFFFF is a usable speed, so both leave the property empty.
    const unsigned speed = record.word_at(0x15);
    row["Speed"] = speed != 0 && speed != 0xFFFF ? std::to_string(speed) : "";
    rows.push_back(std::move(row));
  }
  // Memory there is; without readable records nothing more about it is known.
  if (rows.empty()) rows.emplace_back();
  return rows;
}

std::vector<Device> read_disk_drives(const Roots& roots) {
  std::vector<std::string> blocks;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(roots.sys + "/block", error)) {
    const std::string path = entry.path().string();
    if (!exists(path + "/device")) continue;  // loop, ram, zram, device-mapper
    // Where the attribute is missing the value is "", and the disk is kept.
    if (read_value(path + "/hidden") == "1") continue;
    blocks.push_back(path);
  }
  // Directory order is unspecified, and Index is the position in this list, so sorting keeps it
  // repeatable. The order is by text: sdaa comes before sdb.
  std::sort(blocks.begin(), blocks.end());

  std::vector<Device> rows;
  for (const std::string& block : blocks) {
    Device row;
    row["Index"] = std::to_string(rows.size());
    row["Model"] = read_value(block + "/device/model");
    row["SerialNumber"] = disk_serial(block);
    row["Size"] = sectors_to_bytes(read_value(block + "/size"));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace wmic
