// The stand-in hardware-query tool: answers "[wmic] ALIAS get PROPERTY, ..." for the aliases
// cpu, baseboard, memorychip and diskdrive in the tool's table shape.
#pragma once

#include <string>
#include <vector>

#include "wmic/hardware.h"

namespace wmic {

// Answers the query given by the arguments after the program name: the table goes to *out,
// messages to *err. Returns the exit code: 0 for an answered query (also one without devices),
// 1 for a query it does not understand.
int run_query(const std::vector<std::string>& args, const Roots& roots, std::string* out,
              std::string* err);

}  // namespace wmic
