// The staging file: one JSON object per line, oldest first.
#pragma once

#include <deque>
#include <string>

#include <json/value.h>

namespace sensors_analytics {

// Reads the staged events; a line that is not a JSON object is dropped, the others are kept.
// A missing file gives no events.
std::deque<Json::Value> LoadStagedEvents(const std::string& path);

// Replaces the staging file with the given events (through a temporary file in the same folder).
bool SaveStagedEvents(const std::string& path, const std::deque<Json::Value>& events);

}  // namespace sensors_analytics
