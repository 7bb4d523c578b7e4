// The version reply handling: parse, shape checks and the branches, on an installation folder of
// the scratch area. A reply that names a list makes the engine fetch it; every request of this
// process goes through a proxy on a local port where nothing listens, so a fetch fails at once
// (result 6) and never leaves the machine, whatever host the input names.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzz_targets.h"
#include "launcher_core/launcher_core.h"
#include "tq_common/other/text_helper.h"

namespace fuzz {
namespace {

const char kUnreachableProxy[] = "http://127.0.0.1:9";  // the discard port: nothing listens here

void route_requests_nowhere() {
  static const bool done = [] {
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      setenv(name, kUnreachableProxy, 1);
    }
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return true;
  }();
  (void)done;
}

}  // namespace

void version_reply(const uint8_t* data, size_t size) {
  route_requests_nowhere();
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path dir = std::filesystem::path(scratch_dir()) / "version";
  std::filesystem::create_directories(dir);

  LauncherCoreWrapper engine;
  engine.InitConfigInDir("{\"version\": 1782, \"product_type\": \"2\"}",
                         tq_common::other_helper::utf8_to_wide(dir.string()));
  engine.HandleVersionReply(reply);
}

}  // namespace fuzz
