/*
 * Checks the tables of LogDictionary, which can be searched from either side: left by code, number
 * or URL, right by the stored text. Init() fills them all, partly from fixed texts and partly from
 * URLs and pipe names that the shared ServerConfig supplies. Both sides of a table are unique, so
 * a pair whose key or text is already known is refused and the first pair stays. The exact sizes
 * checked here follow from that rule and change whenever an entry is added or removed.
 */
#include "tq_common/other/log_dictionary.h"

#include <string>

#include <gtest/gtest.h>

#include "tq_common/other/constants.h"
#include "tq_common/other/server_config.h"

namespace {

// GBK bytes of the texts checked below.
const std::string kSuccessGbk = "\xB3\xC9\xB9\xA6";                      // 成功
// GBK takes two bytes for each of these characters, so the four characters make 8 bytes.
const std::string kInstallGameGbk = "\xB0\xB2\xD7\xB0\xD3\xCE\xCF\xB7";  // 安装游戏

std::size_t count_blanks(const std::string& text) {
  // The comparison yields 0 or 1, which is added for each character.
  std::size_t blanks = 0;
  for (char c : text) blanks += c == ' ';
  return blanks;
}

TEST(LogDictionaryTest, InitFillsEveryTable) {
  LogDictionary catalogue;
  EXPECT_TRUE(catalogue.enabled);
  // The constructor leaves the protocol table empty; the entries come with Init().
  EXPECT_TRUE(catalogue.protocol_texts.empty());
  catalogue.Init();
  EXPECT_EQ(catalogue.protocol_texts.size(), 119u);
  EXPECT_EQ(catalogue.result_texts.size(), 101u);
  EXPECT_EQ(catalogue.event_texts.size(), 25u);
  EXPECT_EQ(catalogue.api_url_texts.size(), 15u);
  // One more than the table of URL texts, because the heartbeat URL has a number but no text.
  EXPECT_EQ(catalogue.api_number_urls.size(), 16u);
  EXPECT_EQ(catalogue.logon_step_texts.size(), 6u);
  EXPECT_EQ(catalogue.pipe_texts.size(), 3u);

  // Descriptions are GBK bytes; blanks inside texts are kept.
  EXPECT_EQ(catalogue.result_texts.left.at(0), kSuccessGbk);
  EXPECT_EQ(catalogue.protocol_texts.left.at(10003), kInstallGameGbk);
  // The leading blank makes this text differ from that of 10003. If it were trimmed, the two texts
  // would be equal and the second entry would be refused.
  EXPECT_EQ(catalogue.protocol_texts.left.at(10028), " " + kInstallGameGbk);
  EXPECT_EQ(count_blanks(catalogue.protocol_texts.left.at(3025)), 1u);
  EXPECT_EQ(catalogue.protocol_texts.left.at(10024), "PROTOCOL_STOP_SILENT_PUSH");
  // An unsigned comparison would sort -1 behind all other codes instead of first.
  EXPECT_EQ(catalogue.result_texts.left.begin()->first, -1);  // signed order
}

TEST(LogDictionaryTest, RefusedOffersLeaveTheFirstPair) {
  LogDictionary catalogue;
  catalogue.InitResultTexts();
  catalogue.InitProtocolTexts();
  // 401 carries the text of 400: refused.
  EXPECT_EQ(catalogue.result_texts.left.count(401), 0u);
  // Looks up the text of 400 and then searches backwards with it; getting 400 again shows that 401
  // did not take the text over.
  EXPECT_EQ(catalogue.result_texts.right.at(catalogue.result_texts.left.at(400)), 400);
  // The tables themselves refuse a known text or a known key.
  const std::string text_400 = catalogue.result_texts.left.at(400);
  // The second member of the insert result is false when nothing was stored, here once for a known
  // text and once for a known key.
  EXPECT_FALSE(
      catalogue.result_texts.insert(LogDictionary::CodeTable::value_type(401, text_400)).second);
  EXPECT_FALSE(
      catalogue.result_texts.insert(LogDictionary::CodeTable::value_type(400, "new")).second);
  EXPECT_EQ(catalogue.result_texts.size(), 101u);
  // 3031 is offered twice: stored once.
  EXPECT_EQ(catalogue.protocol_texts.left.count(3031), 1u);
  EXPECT_EQ(catalogue.protocol_texts.right.at(catalogue.protocol_texts.left.at(3031)), 3031);
}

TEST(LogDictionaryTest, UrlAndPipeKeysComeFromTheServerConfiguration) {
  ServerConfig* config = ServerConfig::Instance();
  // ServerConfig::Instance() is shared by the whole process, so the mode has to be put back for
  // other tests.
  const int saved_mode = config->LaunchMode;
  LogDictionary catalogue;
  catalogue.Init();

  EXPECT_EQ(catalogue.api_number_urls.left.at(0), config->GetOrderDataUrl(0));
  EXPECT_EQ(catalogue.api_number_urls.left.at(1), config->GetHeartBeatUrl(0));
  EXPECT_EQ(catalogue.api_number_urls.left.at(21), config->GetCloseSessionUrl());
  EXPECT_EQ(catalogue.api_number_urls.left.count(7), 0u);
  EXPECT_EQ(catalogue.api_url_texts.left.count(config->GetHeartBeatUrl(0)), 0u);
  for (const auto& row : catalogue.api_number_urls.left) {
    // Number 1 is the heartbeat URL, the one number without a text.
    if (row.first != 1) {
      EXPECT_EQ(catalogue.api_url_texts.left.count(row.second), 1u) << row.first;
    }
  }
  EXPECT_EQ(catalogue.pipe_texts.left.count(config->GetPipeGuid()), 1u);
  EXPECT_EQ(catalogue.pipe_texts.left.count(tq_common::constants::plox_pipe_guid), 1u);
  EXPECT_EQ(catalogue.pipe_texts.left.count(tq_common::constants::game_pipe_guid), 1u);

  // A second fill adds nothing, also with other URLs: their texts and numbers are taken.
  config->LaunchMode = 1;
  // Shows that mode 1 really yields another URL; otherwise the second fill would offer nothing new
  // and prove little.
  ASSERT_NE(config->GetOrderDataUrl(0), catalogue.api_number_urls.left.at(0));
  catalogue.Init();
  // Restored before the last check, which compares the stored URL with the one for the original
  // mode.
  config->LaunchMode = saved_mode;
  EXPECT_EQ(catalogue.api_url_texts.size(), 15u);
  EXPECT_EQ(catalogue.api_number_urls.size(), 16u);
  EXPECT_EQ(catalogue.protocol_texts.size(), 119u);
  EXPECT_EQ(catalogue.result_texts.size(), 101u);
  EXPECT_EQ(catalogue.pipe_texts.size(), 3u);
  EXPECT_EQ(catalogue.api_number_urls.left.at(0), config->GetOrderDataUrl(0));
}

TEST(LogDictionaryTest, InstanceIsCreatedOnce) {
  LogDictionary* first = LogDictionary::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LogDictionary::Instance(), first);
  EXPECT_EQ(LogDictionary::Instance(), first);
}

}  // namespace
