// Log records of the launcher application: source file, method and line of the call site. The
// source file is named without folder and extension ("znkarvo_core"), as the engine's records
// name "launcher_core". Nothing is written before the logger exists.
#pragma once

#include <string>

#include "tq_common/other/logger.h"

namespace znkarvo {

// The file name of a source path without its folder and its last extension.
template <typename Char>
std::basic_string<Char> log_source(const Char* path) {
  std::basic_string<Char> name(path);
  const auto slash = name.find_last_of(static_cast<Char>('/'));
  if (slash != name.npos) name.erase(0, slash + 1);
  const auto dot = name.rfind(static_cast<Char>('.'));
  if (dot != name.npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace znkarvo

#define ZNKARVO_LOG(level, method, ...)                                                   \
  do {                                                                                    \
    if (g_logger != nullptr)                                                              \
      g_logger->Log(level, znkarvo::log_source(__FILE__).c_str(), method, __LINE__,       \
                    __VA_ARGS__);                                                         \
  } while (0)

#define ZNKARVO_LOGW(level, method, ...)                                                  \
  do {                                                                                    \
    if (g_logger != nullptr)                                                              \
      g_logger->LogW(level, znkarvo::log_source(L"" __FILE__).c_str(), method, __LINE__,  \
                     __VA_ARGS__);                                                        \
  } while (0)
