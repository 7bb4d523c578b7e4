// The servers of an update for a whole-program run: the version server of LaunchMode 1 on its
// development port, answering with a newer version and the URL of an XML update list, and the
// file server of the files that list names. The caller holds test_support::DevPortLock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_server.h"

namespace e2e {

class UpdateServer {
 public:
  enum class Serve {
    kWhole,     // the file as it is
    kGated,     // its first half, then the rest once Release() was called
    kNotFound,  // HTTP 404
  };
  struct ListedFile {
    std::string name;  // as listed (may hold sub-folders)
    std::string bytes;
    std::string md5;  // 32 upper-case hex digits
  };

  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // Lists a file in the section "Product" (single files) or "ZipFiles" (packages).
  void Add(const std::string& name, const std::string& bytes, Serve serve = Serve::kWhole,
           const std::string& section = "Product");
  // Writes the list and the version reply and starts the server; Add no more after this.
  void Start();

  const std::vector<ListedFile>& files() const { return files_; }
  const ListedFile& file(const std::string& name) const;
  // True once the first half of a gated file has been sent.
  bool GateReached() const;
  // Lets every gated download go on to its end.
  void Release() const;
  // The recorded request paths, in arrival order.
  std::vector<std::string> RequestedPaths() const;

 private:
  std::string Url(const std::string& path) const;

  test_support::TempDir dir_;
  std::vector<ListedFile> files_;
  std::vector<std::string> list_entries_[2];  // ZipFiles, Product
  std::unique_ptr<test_support::TestServer> server_;
};

// MD5 of the bytes as 32 upper-case hex digits.
std::string md5_hex(const std::string& bytes);

}  // namespace e2e
