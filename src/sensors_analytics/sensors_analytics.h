// Analytics SDK: events are staged as JSON lines in a staging file and sent to a collector on Flush.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace sensors_analytics {

// The properties of one event; numbers stay numbers in the event's JSON.
class PropertiesNode {
 public:
  PropertiesNode();
  void SetString(const std::string& name, const std::string& value);
  void SetNumber(const std::string& name, int32_t value);
  const Json::Value& Values() const { return values_; }

 private:
  Json::Value values_;
};

// Prepares the SDK for the process. Events already staged in the file are kept (damaged lines
// dropped). Returns false, and leaves the SDK unusable, when a value is unusable: an empty staging
// path, distinct id or server URL, a server URL that is not http or https, or no room for records.
bool Init(const std::string& staging_file, const std::string& server_url, const std::string& distinct_id,
          bool is_login_id, int max_staged_records);

// Stages one event; the oldest events are dropped beyond the maximum. Nothing happens before Init.
void Track(const std::string& event, const PropertiesNode& properties);

// Sends every staged event in one request; clears them only when the collector answers 200.
// False when Init did not succeed or the send failed.
bool Flush();

// Ends the SDK for the process; staged events stay in the staging file for the next start.
void Shutdown();

}  // namespace sensors_analytics
