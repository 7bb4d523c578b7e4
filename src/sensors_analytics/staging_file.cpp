#include "sensors_analytics/staging_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "platform/unique_fd.h"

namespace sensors_analytics {

namespace {

std::string CompactLine(const Json::Value& event) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, event);
}

// A temporary file beside the target; removed unless it replaced the target.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : path_(target + ".XXXXXX") {
    fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
  }
  ~TempFile() {
    if (!renamed_ && fd_.valid()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool WriteAll(const std::string& bytes) {
    if (!fd_.valid()) return false;
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t written = ::write(fd_.get(), data, left);
      if (written < 0) return false;
      data += written;
      left -= static_cast<size_t>(written);
    }
    return ::fchmod(fd_.get(), 0644) == 0 && ::fsync(fd_.get()) == 0;
  }
  bool RenameTo(const std::string& target) {
    renamed_ = std::rename(path_.c_str(), target.c_str()) == 0;
    return renamed_;
  }

 private:
  std::string path_;
  platform::UniqueFd fd_;
  bool renamed_ = false;
};

}  // namespace

std::deque<Json::Value> LoadStagedEvents(const std::string& path) {
  std::deque<Json::Value> events;
  std::ifstream in(path, std::ios::binary);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  while (std::getline(in, line)) {
    Json::Value event;
    if (reader->parse(line.data(), line.data() + line.size(), &event, nullptr) && event.isObject()) {
      events.push_back(std::move(event));
    }
  }
  return events;
}

bool SaveStagedEvents(const std::string& path, const std::deque<Json::Value>& events) {
  std::string body;
  for (const Json::Value& event : events) body += CompactLine(event) + "\n";

  TempFile temp(path);
  return temp.WriteAll(body) && temp.RenameTo(path);
}

}  // namespace sensors_analytics
