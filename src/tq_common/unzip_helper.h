// Unpacks every entry of a ZIP archive into a folder (libzip reads the archive, ZIP64 included).
//
// Entry names are made safe before use: a leading drive ("X:"), a leading separator, a leading
// "../" and everything up to a "/../" (either separator) are removed until none is left, so every
// target lies under the destination. "\" in a name is a path separator. A name flagged as UTF-8
// is read as UTF-8; any other as the ANSI code page when it is valid UTF-8, else as code page 936
// (GBK, as the packages' Windows tools write it). A name that has no exact reading, or no exact
// form in the ANSI code page, is refused with a log record, never written under a substitute.
//
// Modes: an entry made on Unix keeps its stored permission bits (never setuid, setgid or sticky);
// any other file is a plain file, made executable when its content begins with the ELF magic or
// "#!". The DOS read-only attribute clears the write bits. A symbolic link is created only when
// its target is relative and holds no ".." component; any other link entry is skipped. Nothing
// is written, and no mode or time set, through a link that the archive made (a file entry of
// that name replaces the link); the destination's own mode never changes.
//
// Each file is written to a fresh file in its folder that replaces the target (also one without
// write permission, but never a running program's) only when the data is whole: damaged data, a CRC mismatch, a size other than the stored one, a size beyond the free
// space of the file system or a failed write fails that entry and leaves the old file. Entries
// whose data overlaps another entry's are refused, as are encrypted entries and methods other
// than stored and deflated.
#pragma once

#include <atomic>

class UnzipHelper {
 public:
  UnzipHelper();
  UnzipHelper(const UnzipHelper&) = delete;
  UnzipHelper& operator=(const UnzipHelper&) = delete;

  // Unpacks the archive at zip_path into dest_dir (created with its parents when missing).
  // False when nothing could be done: the archive is missing or cannot be opened (also when its
  // directory holds entries of which not even the first can be reached), or its entry count
  // cannot be read; also for an empty dest_dir. True otherwise, also when single entries failed
  // (they are skipped) or the run was cancelled. Files take the entry's modification time
  // (extended timestamp, else the DOS time as local time) and access time.
  bool UnzipAll(const wchar_t* zip_path, const wchar_t* dest_dir);

  // May be called from another thread: the running UnzipAll stops before its next entry.
  void Cancel() { cancel_ = true; }
  // A cancel request of the owner that UnzipAll does not clear: while it is set, every UnzipAll
  // of this helper stops at once: the entry under way is abandoned (its target stays as it was)
  // and no other entry is unpacked.
  void CancelWhen(const std::atomic<bool>* request) { cancel_request_ = request; }

 private:
  bool Cancelled() const { return cancel_ || (cancel_request_ != nullptr && *cancel_request_); }

  std::atomic<bool> cancel_;
  const std::atomic<bool>* cancel_request_ = nullptr;
};
