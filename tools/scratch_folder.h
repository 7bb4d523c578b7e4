// A benchmark's fresh working folder.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// A fresh folder prefix-XXXXXX below parent, removed with everything in it however the run ends.
// Throws std::system_error ("mkdtemp: ...") when it cannot be made.
class ScratchFolder {
 public:
  ScratchFolder(const std::filesystem::path& parent, const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
