#include "launcher_core/xml_nesting.h"

#include <cstring>

namespace launcher_core {
namespace {

// The position after the first occurrence of end at or after p, or the end of the text.
const char* skip_past(const char* p, const char* end) {
  const char* found = std::strstr(p, end);
  return found == nullptr ? p + std::strlen(p) : found + std::strlen(end);
}

// The position after the ">" that ends the tag starting at p, honouring quoted values; sets
// empty when the tag ends with "/>".
const char* skip_tag(const char* p, bool* empty) {
  char quote = '\0';
  const char* last = nullptr;
  for (; *p != '\0'; ++p) {
    if (quote != '\0') {
      if (*p == quote) quote = '\0';
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == '>') {
      *empty = last != nullptr && *last == '/';
      return p + 1;
    }
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') last = p;
  }
  *empty = false;
  return p;
}

}  // namespace

bool xml_nesting_within(const char* text, size_t max_depth) {
  size_t depth = 0;
  for (const char* p = text; *p != '\0';) {
    if (*p != '<') {
      ++p;
    } else if (std::strncmp(p, "<!--", 4) == 0) {
      p = skip_past(p + 4, "-->");
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      p = skip_past(p + 9, "]]>");
    } else if (p[1] == '?' || p[1] == '!') {
      p = skip_past(p + 2, ">");
    } else if (p[1] == '/') {
      if (depth > 0) --depth;
      p = skip_past(p + 2, ">");
    } else {
      bool empty = false;
      p = skip_tag(p + 1, &empty);
      if (!empty && ++depth > max_depth) return false;
    }
  }
  return true;
}

}  // namespace launcher_core
