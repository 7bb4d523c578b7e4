// The [hot_update] section of the engine's ini file, read once for a whole digest comparison.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>

namespace launcher_core {

constexpr const wchar_t* kHotUpdateSection = L"hot_update";
constexpr unsigned kHotUpdateValueRoom = 1024;  // characters, terminator included

class HotUpdateTable {
 public:
  explicit HotUpdateTable(std::wstring ini_path) : ini_path_(std::move(ini_path)) {}

  // The answer of IsHotUpdated (name, local_md5): [hot_update] holds local_md5 (letter case
  // ignored) under the key name. The section is read at the first call only.
  bool Matches(const std::wstring& name, const std::wstring& local_md5);

 private:
  std::wstring ini_path_;
  bool loaded_ = false;
  std::unordered_map<std::wstring, std::wstring> values_;  // lowered key -> its first value
};

}  // namespace launcher_core
