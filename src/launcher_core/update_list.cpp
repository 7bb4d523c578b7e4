#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/list_name.h"
#include "launcher_core/xml_nesting.h"
#include "tq_common/other/http_get.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/text_helper.h"

namespace {

constexpr int kListTimeoutSeconds = 5;
// A text that nests deeper is no update list: the parser descends once per level, and a text
// far below the body bound of a reply could exhaust the stack.
constexpr size_t kMaxListNesting = 256;

// Line numbers that the records of the list handling carry.
constexpr int kLineListNotReceived = 310;
constexpr int kLineListError = 316;
constexpr int kLineFormatError = 419;

constexpr const char* kSourceFile = "launcher_core";
constexpr const char* kInitUpdateListMethod = "LauncherCoreWrapper::InitUpdateList";
constexpr const char* kFormatUpdateListMethod = "LauncherCoreWrapper::FormatUpdateList";

// A fault while reading a section of the list.
struct ListReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text of a required element; a missing element or one without text is a fault.
const char* required_text(const TiXmlElement* element, const char* name) {
  const char* text = element != nullptr ? element->GetText() : nullptr;
  if (text == nullptr) throw ListReadError(name);
  return text;
}

// The text of an optional element: null when absent, a fault when present without text.
const char* optional_text(const TiXmlElement* element, const char* name) {
  return element != nullptr ? required_text(element, name) : nullptr;
}

// TinyXML strips and squeezes the blanks of element texts unless told otherwise, a setting of the
// whole process that every parse reads. Turned off once, before the first parse; nothing in the
// program parses XML on another thread.
void read_texts_as_written() {
  static const bool done = (TiXmlBase::SetCondenseWhiteSpace(false), true);
  static_cast<void>(done);
}

// A sign and decimal digits that fit the type; anything else is not a number.
template <typename Number>
bool read_number(const char* text, Number* value) {
  return boost::conversion::try_lexical_convert(text, *value);
}

}  // namespace

int LauncherCoreWrapper::InitUpdateList(const char* list_url) {
  const char* url = list_url != nullptr ? list_url : "";
  int result = kUpdateListError;
  try {
    std::string xml;
    if (tq_common::other_helper::http_get(url, std::string(), &xml, kListTimeoutSeconds) == 0) {
      result = kUpdateListMissing;
      if (g_logger != nullptr) {
        g_logger->Log(LOG_LEVEL_ERROR, kSourceFile, kInitUpdateListMethod, kLineListNotReceived,
                      "InitUpdateList xml_url[%s]recv[%s]", url, xml.c_str());
      }
    } else {
      result = BuildUpdateList(xml.c_str());
    }
  } catch (...) {
    result = kUpdateListError;
    if (g_logger != nullptr) {
      g_logger->Log(LOG_LEVEL_ERROR, kSourceFile, kInitUpdateListMethod, kLineListError,
                    "InitUpdateList error[%s]", url);
    }
  }
  ReportFailure(result, result, "");
  return result;
}

int LauncherCoreWrapper::BuildUpdateList(const char* xml) {
  int result = FormatUpdateList(xml, "ZipFiles");
  if (result == kUpdateNone) result = FormatUpdateList(xml, "Product");
  if (result != kUpdateNone) return result;

  CleanDriveRoot();
  if (!update_list.empty()) {
    PruneThirdParty();
    PruneProductZip();
    OnUpdateListBuilt();
    result = CompareDigests();
  }
  ReportFailure(result, result, "");
  return result;
}

int LauncherCoreWrapper::FormatUpdateList(const char* xml, const char* section) {
  if (xml == nullptr) xml = "";
  try {
    if (!launcher_core::xml_nesting_within(xml, kMaxListNesting)) return kUpdateListNotXml;
    read_texts_as_written();
    TiXmlDocument document;
    document.Parse(xml, nullptr, TIXML_DEFAULT_ENCODING);
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr) return kUpdateListNotXml;

    const TiXmlElement* files = root->FirstChildElement(section);
    if (files == nullptr) return kUpdateNone;

    for (const TiXmlElement* file = files->FirstChildElement(); file != nullptr;
         file = file->NextSiblingElement()) {
      const char* n_text = required_text(file->FirstChildElement("N"), "N");
      const char* m_text = required_text(file->FirstChildElement("M"), "M");
      const char* url_text = optional_text(file->FirstChildElement("URL"), "URL");
      const char* l_text = required_text(file->FirstChildElement("L"), "L");
      const char* tp_text = optional_text(file->FirstChildElement("TP"), "TP");

      UpdateEntry entry;
      entry.name = tq_common::other_helper::utf8_to_wide(n_text);
      // A name that would leave the installation folder makes the whole list unusable.
      if (launcher_core::name_leaves_folder(entry.name)) throw ListReadError("N");

      if (!read_number(l_text, &entry.size) ||
          (tp_text != nullptr && !read_number(tp_text, &entry.type))) {
        entry.size = 0;
        entry.type = 0;
      }
      entry.target_path = launcher_core::path_below(exe_dir, entry.name);
      entry.md5 = tq_common::other_helper::utf8_to_wide(m_text);
      if (url_text != nullptr) entry.url = url_text;

      // A size below zero is no size, like 0.
      const bool valid = !entry.name.empty() && !entry.md5.empty() &&
                         (!entry.url.empty() || !entry.url2.empty()) && entry.size > 0;
      if (valid) update_list.push_back(entry);
    }
  } catch (...) {
    if (g_logger != nullptr) {
      g_logger->Log(LOG_LEVEL_ERROR, kSourceFile, kFormatUpdateListMethod, kLineFormatError,
                    "FormatUpdateList error[%s]", xml);
    }
    return kUpdateListError;
  }
  return kUpdateNone;
}
