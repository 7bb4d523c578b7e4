// The ini module on an untrusted file: every section and key it lists is read, then a key is
// written and a section deleted, and the file is read again.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "platform/profile_ini.h"

namespace fuzz {
namespace {

// Splits a Windows double-null list ("a\0b\0\0") into its names.
std::vector<std::wstring> names_of(const std::vector<wchar_t>& buffer, unsigned length) {
  std::vector<std::wstring> names;
  for (unsigned at = 0; at < length && buffer[at] != L'\0';) {
    std::wstring name(&buffer[at]);
    at += static_cast<unsigned>(name.size()) + 1;
    names.push_back(std::move(name));
  }
  return names;
}

void read_everything(const wchar_t* path) {
  std::vector<wchar_t> buffer(4096);
  const unsigned sections = platform::GetPrivateProfileStringW(
      nullptr, nullptr, L"", buffer.data(), static_cast<unsigned>(buffer.size()), path);
  for (const std::wstring& section : names_of(buffer, sections)) {
    std::vector<wchar_t> keys_buffer(4096);
    const unsigned keys = platform::GetPrivateProfileStringW(
        section.c_str(), nullptr, L"", keys_buffer.data(), static_cast<unsigned>(keys_buffer.size()),
        path);
    for (const std::wstring& key : names_of(keys_buffer, keys)) {
      platform::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", path);
      platform::GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, path);
    }
  }
}

}  // namespace

void ini_file(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/input.ini";
  write_input(path, data, size);
  const std::wstring wide_path(path.begin(), path.end());  // the scratch path is ASCII

  read_everything(wide_path.c_str());
  platform::WritePrivateProfileStringW(L"General", L"xml_url", L"http://127.0.0.1/list.xml",
                                       wide_path.c_str());
  platform::WritePrivateProfileStringW(L"hot_update", nullptr, nullptr, wide_path.c_str());
  platform::WritePrivateProfileSectionW(L"AutoUpdate", nullptr, wide_path.c_str());
  read_everything(wide_path.c_str());
}

}  // namespace fuzz
