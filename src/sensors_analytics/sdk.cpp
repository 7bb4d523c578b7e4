// The SDK's process-wide state and its operations.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

#include "sensors_analytics/collector_form.h"
#include "sensors_analytics/http_post.h"
#include "sensors_analytics/sensors_analytics.h"
#include "sensors_analytics/staging_file.h"

namespace sensors_analytics {

namespace {

constexpr char kLibName[] = "cpp";
constexpr char kLibVersion[] = "1.0.0";
constexpr long kHttpOk = 200;

// The mutex guards every other field; Init, Track, Flush and Shutdown each hold it for their whole
// run. The helpers that take a state expect it to be held already. staged runs from oldest to
// newest.
struct SdkState {
  std::mutex mutex;
  bool ready = false;
  std::string staging_file;
  std::string server_url;
  std::string distinct_id;
  bool is_login_id = false;
  size_t max_records = 0;
  std::deque<Json::Value> staged;
};

// Never freed: the reporter's exit handler still shuts the SDK down after static destruction began.
SdkState& State() {
  static SdkState* state = new SdkState();
  return *state;
}

bool IsHttpUrl(const std::string& url) {
  auto starts_with = [&url](const char* prefix) {
    std::string head = url.substr(0, std::char_traits<char>::length(prefix));
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head == prefix;
  };
  return starts_with("http://") || starts_with("https://");
}

int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// With a limit of 100 and 103 events staged, the three at the front go.
void DropOldest(SdkState& state) {
  while (state.staged.size() > state.max_records) state.staged.pop_front();
}

Json::Value MakeEvent(const SdkState& state, const std::string& name, const PropertiesNode& properties) {
  Json::Value lib(Json::objectValue);
  lib["$lib"] = kLibName;
  lib["$lib_version"] = kLibVersion;
  lib["$lib_method"] = "code";

  Json::Value props = properties.Values();
  // Set after copying the caller's properties, so these values win over properties of the same
  // name.
  props["$lib"] = kLibName;
  props["$lib_version"] = kLibVersion;
  props["$is_login_id"] = state.is_login_id;

  Json::Value event(Json::objectValue);
  event["type"] = "track";
  event["event"] = name;
  event["time"] = Json::Int64(NowMilliseconds());
  event["distinct_id"] = state.distinct_id;
  event["properties"] = props;
  event["lib"] = lib;
  return event;
}

}  // namespace

bool Init(const std::string& staging_file, const std::string& server_url, const std::string& distinct_id,
          bool is_login_id, int max_staged_records) {
  SdkState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Switched off first, so a failed repeat call leaves the SDK off instead of running on the
  // previous settings.
  state.ready = false;
  state.staged.clear();
  if (staging_file.empty() || distinct_id.empty() || !IsHttpUrl(server_url) || max_staged_records < 1) {
    return false;
  }
  try {
    state.staging_file = staging_file;
    state.server_url = server_url;
    state.distinct_id = distinct_id;
    state.is_login_id = is_login_id;
    state.max_records = static_cast<size_t>(max_staged_records);
    // Events left in the staging file by an earlier run rejoin the queue. If there are more than
    // the limit, the oldest are dropped from memory; the file is rewritten by a later save.
    state.staged = LoadStagedEvents(staging_file);
    DropOldest(state);
    state.ready = true;
  } catch (...) {
    state.staged.clear();
  }
  return state.ready;
}

// Does nothing before a successful Init. Each call hands the whole queue to the staging file, and
// no exception reaches the caller; if saving throws, the event still waits in memory.
void Track(const std::string& event, const PropertiesNode& properties) {
  SdkState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.ready) return;
  try {
    state.staged.push_back(MakeEvent(state, event, properties));
    DropOldest(state);
    SaveStagedEvents(state.staging_file, state.staged);
  } catch (...) {
  }
}

// Sends the whole queue as one request. The lock stays held during the post, so the queue cannot
// change between building the body and erasing what was sent; other SDK calls wait meanwhile.
bool Flush() {
  SdkState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.ready) return false;
  if (state.staged.empty()) return true;
  try {
    const size_t sent = state.staged.size();
    // Any status but 200, including the 0 for no answer, leaves the queue as it was for a later
    // Flush.
    if (PostForm(state.server_url, CollectorForm(state.staged)) != kHttpOk) return false;
    state.staged.erase(state.staged.begin(), state.staged.begin() + static_cast<long>(sent));
    SaveStagedEvents(state.staging_file, state.staged);
    return true;
  } catch (...) {
    return false;
  }
}

// Saves the queue without sending it, then empties memory. A second call finds ready false and
// skips the save, so it does not overwrite the staging file with an empty queue.
void Shutdown() {
  SdkState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.ready) {
    try {
      SaveStagedEvents(state.staging_file, state.staged);
    } catch (...) {
    }
  }
  state.ready = false;
  state.staged.clear();
}

}  // namespace sensors_analytics
