// The archive as the zip reader sees it: a descriptor read with pread through one large buffer,
// optionally cut at a length and followed by bytes of our own (an end record rebuilt for a
// damaged directory). The reader seeks before every read of entry data; here a seek only moves
// the position, so reading stays sequential and costs one system call per buffer.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>


namespace tq_common::unzip {

class ZipArchiveSource {
 public:
  // Reads fd's bytes [0, length) followed by tail. fd stays owned by the caller.
  ZipArchiveSource(int fd, std::uint64_t length, std::string tail);
  ZipArchiveSource(const ZipArchiveSource&) = delete;
  ZipArchiveSource& operator=(const ZipArchiveSource&) = delete;

  // A source for zip_open_from_source; it must not outlive this object.
  zip_source_t* Create(zip_error_t* error);

 private:
  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Read(char* out, std::uint64_t size);
  bool Fill();

  int fd_;
  std::uint64_t length_;
  std::string tail_;
  std::vector<char> buffer_;
  std::uint64_t position_ = 0;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_length_ = 0;
  zip_error_t error_;
};

// Closes the archive without writing anything.
struct ZipArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

}  // namespace tq_common::unzip
