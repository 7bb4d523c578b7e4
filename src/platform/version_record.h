// The version record of an executable: a fixed record in an ELF section of its own, the stand-in
// for the fixed block of a Windows version resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

constexpr std::uint32_t kVersionRecordSignature = 0xFEEF04BDu;
constexpr const char kVersionRecordSection[] = ".karvo_version";

struct VersionRecord {
  std::uint32_t dwSignature;       // kVersionRecordSignature
  std::uint32_t dwStrucVersion;    // 0x00010000
  std::uint32_t dwFileVersionMS;   // major << 16 | minor
  std::uint32_t dwFileVersionLS;   // build << 16 | revision
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
};
static_assert(sizeof(VersionRecord) == 24, "the record is six 32-bit words");

constexpr VersionRecord make_version_record(std::uint16_t major, std::uint16_t minor,
                                            std::uint16_t build, std::uint16_t revision) {
  return VersionRecord{kVersionRecordSignature,
                       0x00010000u,
                       static_cast<std::uint32_t>(major) << 16 | minor,
                       static_cast<std::uint32_t>(build) << 16 | revision,
                       static_cast<std::uint32_t>(major) << 16 | minor,
                       static_cast<std::uint32_t>(build) << 16 | revision};
}

// Reads the record from the ELF file at path (32- or 64-bit, either byte order): the section
// named kVersionRecordSection, holding a record with the signature. nullopt when the file cannot
// be read, is no ELF file, or has no such section.
std::optional<VersionRecord> read_version_record(const std::string& path);

}  // namespace platform

// Embeds a program's version record. Use once, at namespace scope, in a source file of the
// executable itself (a record in a static library would be left out by the linker):
//   KARVO_VERSION_RECORD(4, 7, 0, 5);
#define KARVO_VERSION_RECORD(major, minor, build, revision)                          \
  __attribute__((section(".karvo_version"), used, aligned(4))) const                 \
      ::platform::VersionRecord karvo_version_record =                               \
          ::platform::make_version_record((major), (minor), (build), (revision))
