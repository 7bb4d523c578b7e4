/*
 * Runs a table of texts through xml_nesting_within, which must answer true exactly when the
 * deepest stack of open elements stays within the given limit.
 */
#include "launcher_core/xml_nesting.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// nested(3) is three opening tags followed by three closing ones, so its depth is exactly 3; a
// count of zero gives an empty string.
std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<a>";
  for (int i = 0; i < levels; ++i) text += "</a>";
  return text;
}

TEST(XmlNesting, CountsOpenElementsOnly) {
  struct Case {
    std::string text;
    size_t max_depth;
    bool within;
  } cases[] = {
      {"", 0, true},
      {"plain text", 0, true},
      {nested(3), 3, true},
      {nested(4), 3, false},
      {"<a><b/><b/><b /><c></c><c></c></a>", 2, true},
      {"<a><b/><b/><b /><c></c><c></c></a>", 1, false},
      {"<?xml version=\"1.0\"?><!DOCTYPE x><!-- <a><a><a> --><a><![CDATA[<a><a>]]></a>", 1, true},
      {"<a x=\"/>\" y='>'><b></b></a>", 2, true},
      {"<a x=\"/>\" y='>'><b></b></a>", 1, false},
      {"<a><a><a", 2, false},  // cut off: measured as far as it goes
      {"<a></a></a></a><a><a></a></a>", 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(launcher_core::xml_nesting_within(c.text.c_str(), c.max_depth), c.within)
        << c.text << " within " << c.max_depth;
  }
}

}  // namespace
