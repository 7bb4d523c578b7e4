#include "sensors_analytics/staging_file.h"

#include <fstream>
#include <memory>

#include <json/reader.h>

#include "platform/replace_file.h"
#include "sensors_analytics/compact_json.h"

namespace sensors_analytics {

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
  for (const Json::Value& event : events) body += CompactJson(event) + "\n";
  return platform::replace_file(path, body, 0644);
}

}  // namespace sensors_analytics
