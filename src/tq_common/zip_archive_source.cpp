/*
 * Presents two byte ranges laid end to end, the descriptor's first length_ bytes and the in-memory
 * tail, as one seekable libzip source. libzip sends its commands to Callback, which works on
 * position_ or hands over to Read. Read copies from the tail or the buffer and calls Fill when
 * neither covers position_. Failures are kept in error_, from which libzip fetches them with
 * ZIP_SOURCE_ERROR.
 */
#include "tq_common/zip_archive_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tq_common::unzip {

namespace {

constexpr std::size_t kReadAhead = 256 * 1024;

}  // namespace

ZipArchiveSource::ZipArchiveSource(int fd, std::uint64_t length, std::string tail)
    : fd_(fd), length_(length), tail_(std::move(tail)), buffer_(kReadAhead) {
  zip_error_init(&error_);
}

zip_source_t* ZipArchiveSource::Create(zip_error_t* error) {
  return zip_source_function_create(&ZipArchiveSource::Callback, this, error);
}

zip_int64_t ZipArchiveSource::Callback(void* self_pointer, void* data, zip_uint64_t length,
                                       zip_source_cmd_t command) {
  auto* self = static_cast<ZipArchiveSource*>(self_pointer);
  std::uint64_t total = self->length_ + self->tail_.size();
  switch (command) {
    case ZIP_SOURCE_OPEN:
      self->position_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return self->Read(static_cast<char*>(data), length);
    // Nothing is released here: the descriptor is the caller's, and the buffer goes with this
    // object.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* status = static_cast<zip_stat_t*>(data);
      zip_stat_init(status);
      status->size = total;
      status->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&self->error_, data, length);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t position =
          zip_source_seek_compute_offset(self->position_, total, data, length, &self->error_);
      if (position < 0) return -1;
      self->position_ = static_cast<std::uint64_t>(position);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(self->position_);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                                            -1);
    default:
      zip_error_set(&self->error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t ZipArchiveSource::Read(char* out, std::uint64_t size) {
  std::uint64_t done = 0;
  while (done < size) {
    // The tail begins at length_ even when the descriptor has bytes there. With length_ 1000 and a
    // 22-byte tail, position 1005 copies from tail byte 5 and position 1022 ends the read.
    if (position_ >= length_) {
      std::uint64_t offset = position_ - length_;
      if (offset >= tail_.size()) break;
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, tail_.size() - offset));
      std::memcpy(out + done, tail_.data() + offset, take);
      done += take;
      position_ += take;
    } else if (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_length_) {
      std::uint64_t offset = position_ - buffer_start_;
      // Fill may load bytes past length_, so the third bound keeps them from the reader.
      std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({size - done, buffer_length_ - offset, length_ - position_}));
      std::memcpy(out + done, buffer_.data() + offset, take);
      done += take;
      position_ += take;
    } else if (!Fill()) {
      // Fill also returns false at the end of the file. error_ tells the cases apart: when it is
      // clear, the bytes copied so far go back as a short read.
      if (zip_error_code_zip(&error_) != ZIP_ER_OK) return -1;
      break;
    }
  }
  return static_cast<zip_int64_t>(done);
}

bool ZipArchiveSource::Fill() {
  for (;;) {
    // The buffer is refilled from position_ onward, so a seek to a place before buffer_start_
    // costs a new read.
    ssize_t read = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) zip_error_set(&error_, ZIP_ER_READ, errno);
    if (read <= 0) return false;
    buffer_start_ = position_;
    buffer_length_ = static_cast<std::size_t>(read);
    return true;
  }
}

}  // namespace tq_common::unzip
