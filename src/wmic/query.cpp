/*
 * Turns command-line words into a Query: an optional program name, an alias, the GET verb and a
 * comma-separated property list. parse_query moves one index over the words and stops with an
 * error text at the first that does not fit.
 */
#include "wmic/query.h"

#include <cctype>

namespace wmic {

namespace {

std::string trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char may hold, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool parse_query(const std::vector<std::string>& args, Query* query, std::string* error) {
  std::size_t next = 0;
  if (next < args.size() && (same_name(args[next], "wmic") || same_name(args[next], "wmic.exe"))) {
    ++next;
  }
  if (next >= args.size()) {
    *error = "No query given.";
    return false;
  }
  query->alias = args[next++];
  if (next >= args.size() || !same_name(args[next], "get")) {
    *error = "Only the GET verb is supported.";
    return false;
  }
  ++next;

  std::string list;
  // The words are joined again, so "Name," "Size" and "Name,Size" give the same two properties.
  for (; next < args.size(); ++next) list += (list.empty() ? "" : " ") + args[next];
  query->properties.clear();
  // An empty list is valid and leaves properties empty.
  if (trim(list).empty()) return true;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = list.find(',', begin);
    const std::string name =
        trim(list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    // This rejects "Name,,Size", a trailing comma and "Name Size".
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
      *error = "Invalid GET Expression.";
      return false;
    }
    query->properties.push_back(name);
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return true;
}

}  // namespace wmic
