// The update list read from a served XML document into a real temporary installation folder.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_core/launcher_core.h"
#include "launcher_core/update_test_kit.h"
#include "support/temp_dir.h"
#include "support/test_logger.h"
#include "support/test_server.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::TestLogger;

const char kMd5[] = "0123456789abcdef0123456789ABCDEF";

std::wstring wide(const std::string& text) { return tq_common::other_helper::utf8_to_wide(text); }

// A file element of the list from its child elements' XML.
std::string file_element(const std::string& children) { return "<File>" + children + "</File>"; }

std::string file_element(const std::string& name, const std::string& size,
                         const std::string& more = "<URL>http://127.0.0.1/f</URL>") {
  return file_element("<N>" + name + "</N><M>" + kMd5 + "</M><L>" + size + "</L>" + more);
}

std::string document(const std::string& zip_files, const std::string& product) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<List>\n<ZipFiles>" + zip_files +
         "</ZipFiles>\n<Product>" + product + "</Product>\n</List>\n";
}

std::vector<std::wstring> names(const std::list<UpdateEntry>& list) {
  std::vector<std::wstring> result;
  for (const UpdateEntry& entry : list) result.push_back(entry.name);
  return result;
}

class UpdateListTest : public update_test_kit::ServedListTest {
 protected:
  TestLogger logger;
};

// Which entries stay, with which size and type, for the values of L, TP and URL.
TEST_F(UpdateListTest, KeepsTheEntriesWhoseValuesAreValid) {
  struct Case {
    std::string name;
    std::string children;  // after N and M
    bool kept;
    int64_t size;
    int type;
  };
  const std::string url = "<URL>http://127.0.0.1/f</URL>";
  const std::vector<Case> cases = {
      {"plain", "<L>1048576</L>" + url, true, 1048576, 0},
      {"tp_one", "<L>10</L>" + url + "<TP>1</TP>", true, 10, 1},
      {"tp_zero", "<L>10</L><TP>0</TP>" + url, true, 10, 0},
      {"tp_negative", "<L>10</L><TP>-1</TP>" + url, true, 10, -1},
      {"tp_int_max", "<L>10</L><TP>2147483647</TP>" + url, true, 10, 2147483647},
      {"size_negative", "<L>-5</L>" + url, false, 0, 0},  // no size, like 0
      {"size_plus", "<L>+7</L>" + url, true, 7, 0},
      {"size_max", "<L>9223372036854775807</L>" + url, true, INT64_MAX, 0},
      {"size_zero", "<L>0</L>" + url, false, 0, 0},
      {"size_trailing_blank", "<L>12 </L>" + url, false, 0, 0},
      {"size_leading_blank", "<L> 12</L>" + url, false, 0, 0},
      {"size_trailing_line_break", "<L>12\n</L>" + url, false, 0, 0},
      {"size_trailing_blank_entity", "<L>12&#32;</L>" + url, false, 0, 0},
      {"size_inner_blank", "<L>12 3</L>" + url, false, 0, 0},
      {"size_exponent", "<L>1e3</L>" + url, false, 0, 0},
      {"size_hex", "<L>0x10</L>" + url, false, 0, 0},
      {"size_sign_only", "<L>-</L>" + url, false, 0, 0},
      {"size_overflow", "<L>9223372036854775808</L>" + url, false, 0, 0},
      {"tp_not_number", "<L>10</L><TP>1x</TP>" + url, false, 0, 0},
      {"tp_trailing_blank", "<L>10</L><TP>1 </TP>" + url, false, 0, 0},
      // A name keeps its blanks as written.
      {"two  blanks.dll", "<L>10</L>" + url, true, 10, 0},
      {" blank at both ends ", "<L>10</L>" + url, true, 10, 0},
      {"tp_overflow", "<L>10</L><TP>2147483648</TP>" + url, false, 0, 0},
      {"no_url", "<L>10</L>", false, 0, 0},
      {"url_https", "<L>10</L><URL>https://127.0.0.1/f?a=1&amp;b=2</URL>", true, 10, 0},
  };
  std::string product;
  for (const Case& c : cases) {
    product += file_element("<N>" + c.name + "</N><M>" + kMd5 + "</M>" + c.children);
  }
  ASSERT_EQ(ServeList(document("", product)), kUpdateNeeded);

  auto entry = core.update_list.begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.kept) continue;
    ASSERT_NE(entry, core.update_list.end());
    EXPECT_EQ(entry->name, wide(c.name));
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->type, c.type);
    EXPECT_EQ(entry->md5, wide(kMd5));
    EXPECT_TRUE(entry->url2.empty());
    ++entry;
  }
  EXPECT_EQ(entry, core.update_list.end());
  EXPECT_EQ(core.update_list.back().url, "https://127.0.0.1/f?a=1&b=2");
  EXPECT_EQ(logger.Count("error["), 0);
}

// "ZipFiles" first, then the first "Product", each in document order; any child element is a file.
TEST_F(UpdateListTest, ReadsBothSectionsInDocumentOrder) {
  const std::string xml =
      "<Root>text<!-- comment -->"
      "<Product>" + file_element("p1", "1") + "<!-- c -->" +
      "<Other><N>p2</N><M>m</M><L>2</L><URL>u</URL></Other>" + "text" +
      file_element("same", "3") + "</Product>"
      "<Product>" + file_element("second_product", "4") + "</Product>"
      "<product>" + file_element("lower_case_section", "5") + "</product>"
      "<ZipFiles>" + file_element("product.zip", "6") + file_element("same", "7") + "</ZipFiles>"
      "</Root>";
  ASSERT_EQ(ServeList(xml), kUpdateNeeded);
  EXPECT_EQ(names(core.update_list),
            (std::vector<std::wstring>{L"product.zip", L"same", L"p1", L"p2", L"same"}));
  EXPECT_EQ(core.update_list.front().size, 6);
  EXPECT_EQ(core.total_bytes, 6 + 7 + 1 + 2 + 3);
}

TEST_F(UpdateListTest, AMissingSectionIsNoError) {
  EXPECT_EQ(core.FormatUpdateList("<List><Product/></List>", "ZipFiles"), kUpdateNone);
  ASSERT_EQ(ServeList("<List><Product>" + file_element("only", "1") + "</Product></List>"),
            kUpdateNeeded);
  EXPECT_EQ(names(core.update_list), std::vector<std::wstring>{L"only"});
}

// A name keeps its separators; the path formed from it uses "/".
TEST_F(UpdateListTest, FormsTargetPathsWithSlashes) {
  ASSERT_EQ(ServeList(document("", file_element("bin\\sub/data.pak", "1") +
                                   file_element("..hidden\\a..b", "1"))),
            kUpdateNeeded);
  ASSERT_EQ(core.update_list.size(), 2u);
  EXPECT_EQ(core.update_list.front().name, L"bin\\sub/data.pak");
  EXPECT_EQ(core.update_list.front().target_path, core.exe_dir + L"/bin/sub/data.pak");
  EXPECT_EQ(core.update_list.back().target_path, core.exe_dir + L"/..hidden/a..b");
}

// A fault while reading a section: 9 with the record carrying the whole text; entries read
// before stay, and "Product" is not read after a fault in "ZipFiles".
TEST_F(UpdateListTest, AFaultInASectionGivesNine) {
  const std::string good = file_element("good", "1");
  const std::vector<std::string> faults = {
      file_element("<M>m</M><L>1</L><URL>u</URL>"),             // no N
      file_element("<N>a</N><L>1</L><URL>u</URL>"),             // no M
      file_element("<N>a</N><M>m</M><URL>u</URL>"),             // no L
      file_element("<N/><M>m</M><L>1</L><URL>u</URL>"),         // N without text
      file_element("<N>a</N><M></M><L>1</L><URL>u</URL>"),      // M without text
      file_element("<N>a</N><M>m</M><L/><URL>u</URL>"),         // L without text
      file_element("<N>a</N><M>m</M><L>1</L><URL/>"),           // URL without text
      file_element("<N>a</N><M>m</M><L>1</L><URL>u</URL><TP/>"),  // TP without text
      file_element("<N><x>a</x></N><M>m</M><L>1</L><URL>u</URL>"),  // N holds an element
  };
  for (const std::string& fault : faults) {
    SCOPED_TRACE(fault);
    core.update_list.clear();
    const int before = logger.Count("FormatUpdateList error[");
    const std::string xml = document(good + fault, file_element("product_file", "1"));
    EXPECT_EQ(ServeList(xml), kUpdateListError);
    EXPECT_EQ(names(core.update_list), std::vector<std::wstring>{L"good"});
    EXPECT_EQ(logger.Count("FormatUpdateList error["), before + 1);
  }
  const std::string record = logger.Text();
  EXPECT_NE(record.find("[launcher_core][LauncherCoreWrapper::FormatUpdateList][419] "
                        "FormatUpdateList error[<?xml"),
            std::string::npos);
}

// A name that would leave the installation folder refuses the whole list, before anything is
// hashed or deleted because of it.
TEST_F(UpdateListTest, ANameThatLeavesTheFolderGivesNine) {
  fs::create_directories(install / "sub");
  const std::vector<std::string> refused = {
      "/etc/passwd", "\\windows\\x.dll", "C:\\x.dll", "c:x.dll", "Z:/x.dll", "..",
      "..\\x.dll",   "../x.dll",        "sub/../../x.dll", "sub\\..\\..\\x.dll", "sub/..",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    core.update_list.clear();
    const int before = logger.Count("FormatUpdateList error[");
    EXPECT_EQ(ServeList(document(file_element("first", "1"), file_element(name, "1"))),
              kUpdateListError);
    EXPECT_EQ(names(core.update_list), std::vector<std::wstring>{L"first"});
    EXPECT_EQ(logger.Count("FormatUpdateList error["), before + 1);
  }
  EXPECT_FALSE(fs::exists(install / "config" / "config.ini"));  // no digest comparison ran
}

TEST_F(UpdateListTest, NotXmlGivesEightWithoutRecord) {
  std::string deep;  // well-formed, but deep enough to exhaust the parser's stack
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  const std::vector<std::string> texts = {
      "not xml", "<?xml version=\"1.0\"?>", "<List><Product></List>",
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404 Not Found</title></head>"
      "<body><h1>Not Found</h1><hr><p>nginx</p></body></html>\n",
      deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(ServeList(text), kUpdateListNotXml);
    EXPECT_TRUE(core.update_list.empty());
  }
  EXPECT_EQ(logger.Count("error["), 0);
}

// An error page that happens to be well-formed XML has no section: an empty list, nothing to do.
TEST_F(UpdateListTest, AWellFormedErrorPageGivesAnEmptyList) {
  EXPECT_EQ(core.InitUpdateList(server.Url("/__status/404").c_str()), kUpdateNone);
  EXPECT_TRUE(core.update_list.empty());
  EXPECT_FALSE(fs::exists(install / "config" / "config.ini"));  // CustomModulePath not written
}

TEST_F(UpdateListTest, NothingReceivedGivesSix) {
  served.Write("empty.xml", "");
  const std::vector<std::string> urls = {server.Url("/empty.xml"), "ftp://127.0.0.1/list.xml",
                                         "http://127.0.0.1:1/list.xml"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(core.InitUpdateList(url.c_str()), kUpdateListMissing);
    EXPECT_EQ(logger.Count("[launcher_core][LauncherCoreWrapper::InitUpdateList][310] "
                           "InitUpdateList xml_url[" + url + "]recv[]"),
              1);
  }
  EXPECT_NE(core.last_report.find("scene[6]code[6]"), std::string::npos);
}

// An exception escaping the list handling gives 9 and the record with the list's address.
TEST_F(UpdateListTest, AnEscapingErrorGivesNine) {
  struct ThrowingCore : LauncherCoreWrapper {
    void OnUpdateListBuilt() override { throw std::runtime_error("hook"); }
  } throwing;
  throwing.exe_dir = core.exe_dir;
  throwing.config_ini_path = core.config_ini_path;
  served.Write("list.xml", document("", file_element("a", "1")));
  const std::string url = server.Url("/list.xml");
  EXPECT_EQ(throwing.InitUpdateList(url.c_str()), kUpdateListError);
  EXPECT_EQ(logger.Count("[launcher_core][LauncherCoreWrapper::InitUpdateList][316] "
                         "InitUpdateList error[" + url + "]"),
            1);
}

}  // namespace
