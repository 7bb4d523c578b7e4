// A bound on how deeply an XML text nests its elements, checked before the text is parsed: the XML
// parser descends recursively, so a deep enough text from a server would exhaust the stack.
#pragma once

#include <cstddef>

namespace launcher_core {

// True when no element of the text lies more than max_depth elements deep. Comments, CDATA,
// declarations and processing instructions are skipped; quoted attribute values may hold any
// character. Malformed text is measured as far as it goes (the parser reports it afterwards).
bool xml_nesting_within(const char* text, size_t max_depth);

}  // namespace launcher_core
