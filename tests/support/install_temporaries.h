// Fresh files of writers that replace a file whole (written beside it, then renamed over it), as a
// process that died before the rename leaves them, for the tests of their clean-up.
#pragma once

#include <filesystem>
#include <vector>

namespace test_support {

// The hidden regular files below folder, at every depth, no link followed, sorted: the fresh
// files that writers cut short left. Leaves out those of the analytics staging file
// (".karvo-write-staging_file.XXXXXX"): nothing orders its writers across processes, so its
// fresh file is never removed by anyone but its writer.
std::vector<std::filesystem::path> left_temporaries(const std::filesystem::path& folder);

// A copy cut short: a child process prepares the copy of source over target as the installer does
// (written whole and synced beside target) and ends before putting it in place. Returns the fresh
// file it left in target's folder; empty when none appeared.
std::filesystem::path leave_cut_short_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& target);

}  // namespace test_support
