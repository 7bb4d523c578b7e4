#include "e2e/support/window_properties.h"

#include <cstdlib>
#include <sstream>

namespace e2e {

namespace {

// xprop for one property; a UTF-8 locale so that titles are printed as they are.
std::string xprop(const VirtualDisplay& display, const std::vector<std::string>& args) {
  std::map<std::string, std::string> env = display.Env();
  env["LANG"] = "en_US.UTF-8";
  env["LC_ALL"] = "en_US.UTF-8";
  std::vector<std::string> argv{"xprop"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_tool(argv, env);
}

std::vector<std::string> window_args(const std::string& window) {
  if (window == "-root") return {"-root"};
  return {"-id", window};
}

std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\n");
  if (begin == std::string::npos) return "";
  auto end = text.find_last_not_of(" \t\n");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream parts(value);
  for (std::string item; std::getline(parts, item, ',');) {
    item = trim(item);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

}  // namespace

std::string window_property(const VirtualDisplay& display, const std::string& window,
                            const std::string& property) {
  std::vector<std::string> args = window_args(window);
  args.push_back(property);
  std::string line = xprop(display, args);
  // "NAME(TYPE) = value", "NAME(WINDOW): window id # 0x..." or "NAME:  not found."
  if (line.compare(0, property.size() + 1, property + "(") != 0) return "";
  auto close = line.find(')');
  if (close == std::string::npos || close + 1 >= line.size()) return "";
  std::string value = line.substr(close + 1);
  if (value[0] == ':' || value[0] == ' ') value = value.substr(value.find_first_of(":=") + 1);
  return trim(value);
}

std::vector<std::string> window_atoms(const VirtualDisplay& display, const std::string& window,
                                      const std::string& property) {
  return split_list(window_property(display, window, property));
}

std::vector<std::string> window_list(const VirtualDisplay& display, const std::string& window,
                                     const std::string& property) {
  // "window id # 0x400007, 0x400010"; "window id # " alone for an empty list.
  std::string value = window_property(display, window, property);
  const std::string prefix = "window id #";
  if (value.compare(0, prefix.size(), prefix) == 0) value = value.substr(prefix.size());
  return split_list(value);
}

bool has_owner(const VirtualDisplay& display, const std::string& window) {
  return !window_property(display, window, "WM_TRANSIENT_FOR").empty();
}

FrameExtents frame_extents(const VirtualDisplay& display, const std::string& window) {
  std::vector<std::string> values =
      split_list(window_property(display, window, "_NET_FRAME_EXTENTS"));
  FrameExtents extents;
  if (values.size() != 4) return extents;
  extents.present = true;
  extents.left = std::atoi(values[0].c_str());
  extents.right = std::atoi(values[1].c_str());
  extents.top = std::atoi(values[2].c_str());
  extents.bottom = std::atoi(values[3].c_str());
  return extents;
}

std::vector<int> client_rect(const VirtualDisplay& display, const std::string& window) {
  std::istringstream lines(run_tool({"xwininfo", "-id", window}, display.Env()));
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(':');
    if (colon != std::string::npos) values[trim(line.substr(0, colon))] = std::atoi(line.c_str() + colon + 1);
  }
  return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
          values["Height"]};
}

}  // namespace e2e
