// Log records of the launcher application: file, method and line of the call site. Nothing is
// written before the logger exists.
#pragma once

#include "tq_common/other/logger.h"

#define ZNKARVO_LOG(level, method, ...)                                    \
  do {                                                                     \
    if (g_logger != nullptr)                                               \
      g_logger->Log(level, __FILE__, method, __LINE__, __VA_ARGS__);       \
  } while (0)

#define ZNKARVO_LOGW(level, method, ...)                                   \
  do {                                                                     \
    if (g_logger != nullptr)                                               \
      g_logger->LogW(level, L"" __FILE__, method, __LINE__, __VA_ARGS__);  \
  } while (0)
