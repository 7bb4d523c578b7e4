/*
 * Converts between the staging file and a queue of JSON events. Loading parses line by line into a
 * deque in file order, and saving writes the whole deque as one body, one compact object per line,
 * so the event at the front comes back at the front.
 */
#include "sensors_analytics/staging_file.h"

#include <exception>
#include <fstream>
#include <memory>

#include <json/reader.h>

#include "platform/replace_file.h"
#include "sensors_analytics/compact_json.h"

namespace sensors_analytics {

namespace {

// False for a line that is not JSON, also for one nested deeper than the reader allows (it throws).
bool parse_line(Json::CharReader& reader, const std::string& line, Json::Value& event) {
  try {
    return reader.parse(line.data(), line.data() + line.size(), &event, nullptr);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::deque<Json::Value> LoadStagedEvents(const std::string& path) {
  std::deque<Json::Value> events;
  std::ifstream in(path, std::ios::binary);
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string line;
  while (std::getline(in, line)) {
    Json::Value event;
    // The isObject test is needed because a line such as 42 parses as valid JSON without being an
    // event.
    if (parse_line(*reader, line, event) && event.isObject()) events.push_back(std::move(event));
  }
  return events;
}

bool SaveStagedEvents(const std::string& path, const std::deque<Json::Value>& events) {
  std::string body;
  for (const Json::Value& event : events) body += CompactJson(event) + "\n";
  return platform::replace_file(path, body, 0644);
}

}  // namespace sensors_analytics
