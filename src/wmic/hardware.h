// What the stand-in knows about the machine's devices, read from /proc and /sys without
// privileges: a field that cannot be read is empty.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace wmic {

// The file-system roots read from (the real ones unless a caller points elsewhere).
struct Roots {
  std::string proc = "/proc";
  std::string sys = "/sys";
};

// One device: property name (as the tool spells it) to value.
using Device = std::map<std::string, std::string>;

// One row per processor package (physical id) of /proc/cpuinfo: DeviceID, Manufacturer, Name,
// NumberOfCores, NumberOfLogicalProcessors, ProcessorId (CPUID leaf 1, EDX then EAX, on x86).
std::vector<Device> read_processors(const Roots& roots);
// One row from /sys/class/dmi/id: Manufacturer, Product, SerialNumber, Version.
std::vector<Device> read_baseboards(const Roots& roots);
// One row per installed memory device of the SMBIOS records (type 17): Capacity, Manufacturer,
// PartNumber, SerialNumber, Speed. One row of empty fields when the records cannot be read.
std::vector<Device> read_memory_chips(const Roots& roots);
// One row per disk of /sys/block backed by a device, in name order: Index, Model, SerialNumber,
// Size (bytes).
std::vector<Device> read_disk_drives(const Roots& roots);

}  // namespace wmic
