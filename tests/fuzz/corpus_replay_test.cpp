// Replays every file of the fuzz corpus (tests/fixtures/fuzz/<target>/) through the entry point
// that the libFuzzer programs use, so that an input that once broke something stays covered in
// the normal build. A sanitizer build (-DKARVO_SANITIZE=address) checks them for memory faults.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class CorpusReplay : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(CorpusReplay, EveryInputRunsThrough) {
  const fs::path folder = fs::path(KARVO_TEST_FIXTURES_DIR) / "fuzz" / GetParam().name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> input = ReadAll(entry.path());
    EXPECT_NO_THROW(GetParam().run(input.data(), input.size()));
    ++count;
  }
  EXPECT_GT(count, 0u) << "no seed in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(fuzz::all_targets()),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
