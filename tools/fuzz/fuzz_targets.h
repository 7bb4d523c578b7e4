// Fuzz entry points: each takes one input of untrusted bytes and feeds it to the code that reads
// such input in the launcher. The libFuzzer programs (tools/fuzz, clang only) and the corpus replay
// test of the normal build call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Target {
  const char* name;  // also the corpus folder under tests/fixtures/fuzz
  void (*run)(const uint8_t* data, size_t size);
};

// Every target, in a fixed order.
const std::vector<Target>& all_targets();

// A scratch folder of this process, made on first use; inputs written there are replaced by the
// next input.
const std::string& scratch_dir();

// Replaces the file at path with the input.
void write_input(const std::string& path, const uint8_t* data, size_t size);

void update_list(const uint8_t* data, size_t size);
void zip_archive(const uint8_t* data, size_t size);
void ini_file(const uint8_t* data, size_t size);
void command_line(const uint8_t* data, size_t size);
void pin_dat(const uint8_t* data, size_t size);
void staging_file(const uint8_t* data, size_t size);
void version_reply(const uint8_t* data, size_t size);

}  // namespace fuzz
