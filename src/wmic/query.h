// The query language the stand-in understands: "[wmic] ALIAS get [PROPERTY[, PROPERTY...]]".
#pragma once

#include <string>
#include <vector>

namespace wmic {

struct Query {
  std::string alias;                    // as typed; matched ignoring case
  std::vector<std::string> properties;  // as typed, trimmed; empty: every property
};

// Reads the arguments after the program name. A leading word "wmic" (the command line may repeat
// the program's name) is passed over. False, with a reason, for any other shape.
bool parse_query(const std::vector<std::string>& args, Query* query, std::string* error);

// ASCII case-insensitive equality.
bool same_name(const std::string& a, const std::string& b);

}  // namespace wmic
