#include "tq_common/other/logger.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "platform/code_page.h"
#include "support/temp_dir.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/text_helper.h"

namespace {

namespace fs = std::filesystem;
using tq_common::other_helper::string_format;

// The time that fixed_clock() hands to the loggers: year, month, day, hour, minute, second,
// millisecond. It has no lock, so it may only change while no other thread is logging.
LogTime g_now{2026, 12, 17, 9, 5, 3, 42};
LogTime fixed_clock() { return g_now; }

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// text, and read_lines() then gives no lines.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_all(path));
  // The line break after the last record does not produce an extra empty line, so the number of
  // lines equals the number of records.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::wstring wide(const fs::path& path) {
  const std::string text = path.string();
  // Turns each byte into one wide character without decoding, which is right only for ASCII paths.
  return std::wstring(text.begin(), text.end());
}

// Builds expected bytes through the ANSI code page, so the checks do not fix one particular
// encoding.
std::string ansi(const std::wstring& text) {
  return platform::wide_to_multi_byte(platform::CP_ACP, text.data(), text.size());
}

// The thread id is right-aligned to seven places, so 4321 becomes three blanks and "4321". It is
// the id of the calling thread, so the expected line must be built on the thread that logged.
std::string tid7() { return string_format("%7ld", static_cast<long>(::gettid())); }

// Each call deciphers from the start of the key stream, so this works only because header and
// message were enciphered separately.
std::string unscramble(const std::string& hex) {
  return tq_common::other_helper::rc4_hex_decrypt(hex.data(), static_cast<int>(hex.size()),
                                                  build_config::kLOG_KEY, 38);
}

// Splits an enciphered record at its one hyphen and deciphers both halves.
void decipher(const std::string& line, std::string* header, std::string* message) {
  // The header needs at least one byte, while the message may be empty. A hyphen is no hex digit,
  // so the first one found is the separator. On a mismatch the function returns with both outputs
  // unchanged.
  ASSERT_TRUE(std::regex_match(line, std::regex("([0-9A-F]{2})+-([0-9A-F]{2})*"))) << line;
  const std::size_t hyphen = line.find('-');
  *header = unscramble(line.substr(0, hyphen));
  *message = unscramble(line.substr(hyphen + 1));
}

class LoggerTest : public ::testing::Test {
 protected:
  // The day-change test moves g_now, so each test starts again from the same moment.
  void SetUp() override { g_now = LogTime{2026, 12, 17, 9, 5, 3, 42}; }

  std::unique_ptr<Logger> MakeLogger(int level) {
    auto logger =
        std::make_unique<Logger>(L"karvolauncher", wide(dir / "karvolauncher_log").c_str());
    logger->SetClock(&fixed_clock);
    // A new logger already stands at DEBUG. Leaving that level unset lets the threshold test check
    // the constructor's own default.
    if (level != LOG_LEVEL_DEBUG) logger->SetLevelValue(level);
    return logger;
  }

  // The logger appends the date and ".txt" to its prefix, so the prefix "karvolauncher_log" gives
  // karvolauncher_log20261217.txt.
  fs::path DayFile(const std::string& date) const {
    return dir / ("karvolauncher_log" + date + ".txt");
  }

  test_support::TempDir dir;
};

TEST_F(LoggerTest, PlainRecordHasTheExactFormat) {
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  logger->Log(LOG_LEVEL_ERROR, "D:\\src\\launcher\\znkarvo_core", "CoreWrapper::CanRun", 69,
              "quit %d", 1);
  // The folders of the source path are gone, month and time parts are padded with zeros, and a
  // single blank stands between the last bracket and the message.
  EXPECT_EQ(read_all(DayFile("20261217")), "[karvolauncher][ERROR][2026/12/17 09:05:03.042][tid" +
                                               tid7() +
                                               "][znkarvo_core][CoreWrapper::CanRun][69] quit 1\n");
}

TEST_F(LoggerTest, EveryLevelIsWrittenWithItsName) {
  // INFO and WARN are padded to five characters and OFF to five with a blank on each side, but ALL
  // is not padded. Unknown numbers, negative ones included, are still written at threshold ALL and
  // are named NO_LEVEL.
  const struct {
    int level;
    const char* name;
  } cases[] = {
      {LOG_LEVEL_INFO, " INFO"},  {LOG_LEVEL_DEBUG, "DEBUG"}, {LOG_LEVEL_WARN, " WARN"},
      {LOG_LEVEL_ERROR, "ERROR"}, {LOG_LEVEL_FATAL, "FATAL"}, {LOG_LEVEL_OFF, " OFF "},
      {LOG_LEVEL_ALL, "ALL"},     {12345, "NO_LEVEL"},        {-1, "NO_LEVEL"},
  };
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  for (const auto& c : cases) logger->Log(c.level, "f.cpp", "A::B", 1, "m");
  const std::vector<std::string> lines = read_lines(DayFile("20261217"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], std::string("[karvolauncher][") + cases[i].name +
                            "][2026/12/17 09:05:03.042][tid" + tid7() + "][f.cpp][A::B][1] m");
    EXPECT_EQ(ansi(Logger::LevelName(cases[i].level)), cases[i].name);
  }
}

TEST_F(LoggerTest, ThresholdDropsLowerLevelsAndOnlyExactWordsChangeIt) {
  auto logger = MakeLogger(LOG_LEVEL_DEBUG);  // as constructed
  logger->Log(LOG_LEVEL_INFO, "f.cpp", "A::B", 1, "info below debug");
  // A dropped record must not even create the day file.
  EXPECT_FALSE(fs::exists(DayFile("20261217")));

  // The threshold carries over from row to row, so the order matters. "ALL" and "Info" are not
  // known words and leave it at DEBUG, which drops INFO, since INFO ranks below DEBUG here. A null
  // word keeps the last threshold, so FATAL passes after "fatal". Six rows in all are written.
  const struct {
    const wchar_t* word;  // null: keep the level
    int level;
    bool written;
  } steps[] = {
      {nullptr, LOG_LEVEL_DEBUG, true},   {L"ALL", LOG_LEVEL_INFO, false},
      {L"Info", LOG_LEVEL_INFO, false},   {L"info", LOG_LEVEL_INFO, true},
      {L"fatal", LOG_LEVEL_ERROR, false}, {nullptr, LOG_LEVEL_FATAL, true},
      {L"off", LOG_LEVEL_FATAL, false},   {L"warn", LOG_LEVEL_WARN, true},
      {L"error", LOG_LEVEL_WARN, false},  {L"debug", LOG_LEVEL_DEBUG, true},
      {L"all", LOG_LEVEL_INFO, true},
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    if (step.word != nullptr) logger->SetLevel(step.word);
    logger->Log(step.level, "f.cpp", "A::B", 1, "record");
    if (step.written) ++expected;
    // Reads the file again after each step, so a wrong row is named at once and not just seen in
    // the total.
    EXPECT_EQ(read_lines(DayFile("20261217")).size(), expected)
        << (step.word ? ansi(step.word) : "") << " " << step.level;
  }
  // Only the threshold ALL gives plain records; every earlier one is enciphered.
  const std::vector<std::string> lines = read_lines(DayFile("20261217"));
  // Leaves out the last line, which was written at threshold ALL. Writing i + 1 < size instead of
  // i < size - 1 also avoids wrapping round when there are no lines.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].find('['), std::string::npos);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(lines.back().rfind("[karvolauncher][ INFO][", 0), 0u) << lines.back();
}

TEST_F(LoggerTest, EncipheredRecordsDecodeWithTheLogKey) {
  // Has no blank at the end: the hyphen takes the place of the blank that separates the message in
  // a plain record.
  const std::string header = "[karvolauncher][ WARN][2026/12/17 09:05:03.042][tid" + tid7() +
                             "][update.cpp][Update::Run][123]";
  // Either condition alone must encipher: the default threshold without the flag, and the flag
  // although the threshold is ALL.
  for (const bool by_flag : {false, true}) {
    SCOPED_TRACE(by_flag ? "cipher flag, threshold ALL" : "threshold DEBUG, no flag");
    // A folder for each round, so the two lines counted below belong to that round alone.
    test_support::TempDir own;
    Logger logger(L"karvolauncher", wide(own / "karvolauncher_log").c_str());
    logger.SetClock(&fixed_clock);
    if (by_flag) {
      logger.EnableCipher();
      logger.SetLevel(L"all");
    }
    logger.Log(LOG_LEVEL_WARN, "/home/dev/src/update.cpp", "Update::Run", 123, "file %s size %d",
               "a.zip", 77);
    // An empty message leaves nothing after the hyphen, yet the line must still split and
    // decipher.
    logger.Log(LOG_LEVEL_WARN, "/home/dev/src/update.cpp", "Update::Run", 123, "%s", "");
    const std::vector<std::string> lines = read_lines(own / "karvolauncher_log20261217.txt");
    ASSERT_EQ(lines.size(), 2u);
    std::string got_header, got_message;
    decipher(lines[0], &got_header, &got_message);
    EXPECT_EQ(got_header, header);
    EXPECT_EQ(got_message, "file a.zip size 77");
    decipher(lines[1], &got_header, &got_message);
    EXPECT_EQ(got_header, header);
    EXPECT_EQ(got_message, "");
    // Neither the key nor a part of the message may appear in the file as readable text.
    const std::string content = read_all(own / "karvolauncher_log20261217.txt");
    EXPECT_EQ(content.find(build_config::kLOG_KEY), std::string::npos);
    EXPECT_EQ(content.find("a.zip"), std::string::npos);
  }
}

TEST_F(LoggerTest, WideRecordsAreWrittenAsAnsiBytes) {
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  logger->LogW(LOG_LEVEL_INFO, L"C:\\src\\wide.cpp", L"Wide::Go", 7, L"%ls=%d", L"名字", 5);
  // Follows a wide record on purpose. A C stream takes its orientation from its first operation,
  // and one left wide would not accept the narrow bytes that come next.
  logger->Log(LOG_LEVEL_INFO, "narrow.cpp", "Narrow::Go", 8, "%s", "after wide");
  // The threshold is still ALL, so from here on the flag alone decides that records are
  // enciphered.
  logger->EnableCipher();
  logger->LogW(LOG_LEVEL_INFO, L"/src/wide.cpp", L"Wide::Go", 9, L"%ls", L"名字");

  const std::vector<std::string> lines = read_lines(DayFile("20261217"));
  ASSERT_EQ(lines.size(), 3u);
  const std::string stamp = "[2026/12/17 09:05:03.042][tid" + tid7() + "]";
  EXPECT_EQ(lines[0],
            "[karvolauncher][ INFO]" + stamp + "[wide.cpp][Wide::Go][7] " + ansi(L"名字") + "=5");
  EXPECT_EQ(lines[1], "[karvolauncher][ INFO]" + stamp + "[narrow.cpp][Narrow::Go][8] after wide");
  std::string header, message;
  decipher(lines[2], &header, &message);
  EXPECT_EQ(header, "[karvolauncher][ INFO]" + stamp + "[wide.cpp][Wide::Go][9]");
  EXPECT_EQ(message, ansi(L"名字"));
}

TEST_F(LoggerTest, SourcePathIsCutAfterItsLastSeparator) {
  // Both kinds of slash count, and whichever comes last decides: "a\\b/c.cpp" and "a/b\\c.cpp"
  // both give "c.cpp". A path that ends in a separator gives an empty name.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"D:\\a\\b\\unit", "unit"}, {"/home/dev/src/unit.cpp", "unit.cpp"},
      {"unit.cpp", "unit.cpp"},   {"a\\b/c.cpp", "c.cpp"},
      {"a/b\\c.cpp", "c.cpp"},    {"trailing/", ""},
  };
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  for (const auto& c : cases) logger->Log(LOG_LEVEL_DEBUG, c.path, "M::m", 1, "x");
  const std::vector<std::string> lines = read_lines(DayFile("20261217"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string tail = "[tid" + tid7() + "][" + cases[i].name + "][M::m][1] x";
    // Taking the smaller of the two lengths keeps the start position inside the line; with a line
    // shorter than the tail, the subtraction would wrap round and substr would throw.
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), tail.size())), tail)
        << cases[i].path;
  }
}

TEST_F(LoggerTest, DayFileSwitchesWhenTheDateChanges) {
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  const struct {
    LogTime time;
    const char* text;
  } records[] = {
      {{2026, 1, 17, 23, 59, 59, 999}, "a"},
      {{2026, 1, 18, 0, 0, 0, 0}, "b"},
      {{2026, 2, 18, 10, 0, 0, 0}, "c"},  // same day of the month, next month
      {{2026, 2, 18, 11, 0, 0, 0}, "d"},
  };
  // One logger writes all four records, so it has to change files by itself when g_now moves on.
  for (const auto& r : records) {
    g_now = r.time;
    logger->Log(LOG_LEVEL_DEBUG, "f.cpp", "A::B", 1, "%s", r.text);
  }
  // "b" and "c" share day 18 in different months. A logger that compared only the day number would
  // add "c" to the January file.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"20260117", {"a"}}, {"20260118", {"b"}}, {"20260218", {"c", "d"}}};
  for (const auto& [date, texts] : expected) {
    const std::vector<std::string> lines = read_lines(DayFile(date));
    ASSERT_EQ(lines.size(), texts.size()) << date;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(lines[i].substr(lines[i].size() - 2), " " + texts[i]) << date;
    }
  }
  // The stamp starts at position 22, behind "[karvolauncher]" with 15 characters and "[DEBUG]"
  // with 7.
  EXPECT_EQ(read_lines(DayFile("20260117"))[0].find("[2026/01/17 23:59:59.999]"), 22u);
}

TEST_F(LoggerTest, DayFileThatCouldNotBeOpenedIsTriedAgain) {
  // The folder of the prefix does not exist yet, and the logger is expected not to create it.
  Logger logger(L"app", wide(dir / "missing" / "app_log").c_str());
  logger.SetClock(&fixed_clock);
  logger.SetLevel(L"all");
  logger.Log(LOG_LEVEL_ERROR, "f.cpp", "A::B", 1, "lost");
  EXPECT_FALSE(fs::exists(dir / "missing"));

  fs::create_directory(dir / "missing");
  // The first record is lost for good, but its failure must not stop later attempts. Line number 2
  // shows which record arrived.
  logger.Log(LOG_LEVEL_ERROR, "f.cpp", "A::B", 2, "kept");
  const std::vector<std::string> lines = read_lines(dir / "missing" / "app_log20261217.txt");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[app][ERROR][2026/12/17 09:05:03.042][tid" + tid7() + "][f.cpp][A::B][2] kept");
}

TEST_F(LoggerTest, EmptyPrefixWritesNothing) {
  Logger logger(L"app", L"");
  logger.SetLevel(L"all");
  logger.Log(LOG_LEVEL_ERROR, "f.cpp", "A::B", 1, "nowhere");
  // The wide call is made as well, so both ways of logging have to cope without a file.
  logger.LogW(LOG_LEVEL_ERROR, L"f.cpp", L"A::B", 1, L"nowhere");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(LoggerTest, RecordsOfSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  auto logger = MakeLogger(LOG_LEVEL_ALL);
  // Long records make it more likely that writes overlap if they are not kept apart.
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  std::vector<long> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // Each thread writes only its own element, and the ids are read after the join, so no lock
      // is needed.
      ids[t] = static_cast<long>(::gettid());
      for (int r = 0; r < kRecords; ++r) {
        if (r % 2 == 0) {
          logger->Log(LOG_LEVEL_DEBUG, "/src/worker.cpp", "Worker::Run", 10,
                      "thread %d record %d %s", t, r, filler.c_str());
        } else {
          // In a standard wide format %s takes a narrow char text and %ls a wide one, so filler
          // can be passed unchanged. Even and odd records mix narrow and wide calls on the same
          // file.
          logger->LogW(LOG_LEVEL_DEBUG, L"/src/worker.cpp", L"Worker::Run", 10,
                       L"thread %d record %d %s", t, r, filler.c_str());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Must match a whole line. A record broken by another one would fail, and so would a filler with
  // more or fewer than 300 characters.
  const std::regex pattern(
      "\\[karvolauncher\\]\\[DEBUG\\]\\[2026/12/17 09:05:03\\.042\\]\\[tid *([0-9]+)\\]"
      "\\[worker\\.cpp\\]\\[Worker::Run\\]\\[10\\] thread ([0-9]+) record ([0-9]+) x{300}");
  const std::vector<std::string> lines = read_lines(DayFile("20261217"));
  // 8 threads with 300 records each give 2400 lines.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecords));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
    const int t = std::stoi(match[2]);
    // Stops before a wrong number could index past the end of ids and next.
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(std::stol(match[1]), ids[t]);
    // next[t] is the record expected from thread t. Threads may alternate freely, but each one's
    // records must appear in order without gaps, and with the total checked above none can be
    // missing or doubled.
    EXPECT_EQ(std::stoi(match[3]), next[t]++);
  }
}

// Clean-up of day files around a given today.
class DeleteOldLogsTest : public ::testing::Test {
 protected:
  // A file to create before the clean-up, and whether it must still be there afterwards.
  struct Case {
    const char* name;
    bool kept;
  };

  // Creates the files, runs the clean-up for the given today and compares what is left. A null
  // prefix makes the clean-up search for the date behind the first "log" in the name. Files from
  // an earlier call in the same test remain in the folder, so the names of two calls should
  // differ.
  void Check(const std::vector<Case>& cases, const wchar_t* prefix, int year, int month, int day) {
    for (const Case& c : cases) dir.Write(c.name, "x");
    fs::create_directory(dir / "app_log20001201.txt");  // a folder is never examined
    tq_common::other_helper::delete_old_logs_in(wide(dir.path()), prefix, year, month, day);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / "app_log20001201.txt"));
  }

  test_support::TempDir dir;
};

TEST_F(DeleteOldLogsTest, KeepsTheLastThreeDaysAndSkipsNamesThatAreNoDates) {
  // With today as the 17th, the 15th to the 17th stay, while the 14th and also future dates go.
  // Only eight digits that form a real date count: "202612" is too short, and 20261332 has month
  // 13 and day 32. Extra text before ".txt" does not save a file, but another ending does. In
  // "catalog_log20261201.txt" the first "log" lies inside "catalog", so "_log2026" is read as the
  // date and the file stays.
  Check({{"karvolauncher_log20261213.txt", false},
         {"karvolauncher_log20261214.txt", false},
         {"karvolauncher_log20261215.txt", true},
         {"karvolauncher_log20261216.txt", true},
         {"karvolauncher_log20261217.txt", true},
         {"karvolauncher_log20261218.txt", false},
         {"karvolauncher_log20270101.txt", false},
         {"__update___log20261101.txt", false},
         {"app_log20261201.old.txt", false},
         {"x_logABC.txt", true},
         {"x_log202612.txt", true},
         {"x_log20261332.txt", true},
         {"catalog_log20261201.txt", true},  // the text after the first "log" is no date
         {"readme.txt", true},
         {"app_log.txt", true},
         {"app_log20261201.dat", true},
         {"zz_log20261201.txt", false}},
        nullptr, 2026, 12, 17);
}

TEST_F(DeleteOldLogsTest, CountsDaysAcrossMonthsYearsAndLeapDays) {
  // For 1 January 2027 the window reaches back to 30 December 2026. Searching for "_log" skips the
  // "log" inside "catalog", so the file that stayed in the previous test is now removed.
  Check({{"a_log20261229.txt", false},
         {"a_log20261230.txt", true},
         {"a_log20270102.txt", false},
         {"catalog_log20261201.txt", false}},  // found after "_log"
        L"_log", 2027, 1, 1);
  // 2028 is a leap year. Counting back from 29 February, the 27th is two days old and stays, while
  // the 26th is three days old and goes.
  Check({{"b_log20280226.txt", false}, {"b_log20280227.txt", true}, {"b_log20280229.txt", true}},
        nullptr, 2028, 2, 29);
}

TEST_F(DeleteOldLogsTest, MissingFolderIsNoFault) {
  tq_common::other_helper::delete_old_logs_in(wide(dir / "none"), nullptr, 2026, 12, 17);
  // Month 13 and day 40 are no date for today either; the call just has to return.
  tq_common::other_helper::delete_old_logs_in(wide(dir.path()), nullptr, 2026, 13, 40);
  SUCCEED();
}

// enable_file_log in a real process whose executable lies in a temporary folder.
class EnableFileLogTest : public ::testing::Test {
 protected:
  // Copies the probe under the wanted name, runs it and returns its exit code. The copy matters
  // because the program finds its log folder and log name from where it lies and what it is
  // called.
  int RunProbe(const std::string& exe_name, bool plain_allowed, bool force_cipher,
               const char* locale = "en_US.UTF-8") {
    const fs::path exe = dir / exe_name;
    fs::copy_file(LOGGER_TEST_PROBE, exe, fs::copy_options::overwrite_existing);
    // Everything the child needs is made before the fork: it only execs.
    const std::string locale_env = std::string("LC_ALL=") + locale;
    char* const argv[] = {const_cast<char*>(exe.c_str()),
                          const_cast<char*>(plain_allowed ? "1" : "0"),
                          const_cast<char*>(force_cipher ? "1" : "0"), nullptr};
    // The child sees no variable but LC_ALL, so the settings of the test run cannot influence its
    // locale.
    char* const envp[] = {const_cast<char*>(locale_env.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      ::execve(exe.c_str(), argv, envp);
      ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A copy that could not be executed shows up as 127, and one ended by a signal as -1, so
    // neither passes for the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The date in local time, written as in the names of day files. Today(1) goes back 86,400
  // seconds.
  static std::string Today(int days_back = 0) {
    const time_t now = ::time(nullptr) - days_back * 86400;
    tm local{};
    localtime_r(&now, &local);
    return string_format("%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }

  test_support::TempDir dir;
};

// The probe runs on the real clock, so only the shape of time and thread id can be checked.
const char kStamp[] =
    "\\[[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\]\\[tid *[0-9]+\\]";

TEST_F(EnableFileLogTest, PlainStartNamesTheFileAfterTheExecutableAndCleansUp) {
  // One file far outside the three days and one from yesterday show that the clean-up runs at
  // start and spares recent logs.
  dir.Write("wr_log/__update___log20000101.txt", "old");
  const std::string yesterday = "wr_log/__update___log" + Today(1) + ".txt";
  dir.Write(yesterday, "");
  ASSERT_EQ(RunProbe("__update__.exe", true, false), 0);

  EXPECT_FALSE(fs::exists(dir / "wr_log/__update___log20000101.txt"));
  EXPECT_TRUE(fs::exists(dir / yesterday));
  const std::vector<std::string> lines =
      read_lines(dir / ("wr_log/__update___log" + Today() + ".txt"));
  // The first record comes from enable_file_log itself and the second from the probe, which shows
  // that logging goes on working after the start.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string("\\[__update__\\]\\[ INFO\\]") + kStamp +
                           "\\[logger\\.cpp\\]\\[tq_common::other_helper::enable_file_log\\]"
                           "\\[809\\] \xE5\xBC\x80\xE5\xA7\x8B")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(std::string("\\[__update__\\]\\[ERROR\\]") + kStamp +
                           "\\[probe\\.cpp\\]\\[Probe::Main\\]\\[42\\] after start")))
      << lines[1];
}

// "\" is a legal character of a Linux folder name: the executable's folder and its log files are
// found whole, and the log name is the executable's own.
TEST_F(EnableFileLogTest, FolderNamedWithABackslashNamesAndCleansItsOwnFiles) {
  const std::string folder = "a\\b/app/";
  fs::create_directories(dir / folder);
  dir.Write(folder + "wr_log/karvolauncher_log20000101.txt", "old");
  ASSERT_EQ(RunProbe(folder + "karvolauncher.exe", true, false), 0);

  EXPECT_FALSE(fs::exists(dir / (folder + "wr_log/karvolauncher_log20000101.txt")));
  const std::vector<std::string> lines =
      read_lines(dir / (folder + "wr_log/karvolauncher_log" + Today() + ".txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("[karvolauncher][ERROR]", 0), 0u) << lines[1];
}

TEST_F(EnableFileLogTest, FirstMessageIsUtf8UnderAGbkLocale) {
  ASSERT_EQ(RunProbe("__update__.exe", true, false, "zh_CN.GBK"), 0);
  const std::vector<std::string> lines =
      read_lines(dir / ("wr_log/__update___log" + Today() + ".txt"));
  ASSERT_EQ(lines.size(), 2u);
  // The last 8 bytes are "] " and the two characters in UTF-8 with three bytes each. In GBK they
  // would take only four.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "] \xE5\xBC\x80\xE5\xA7\x8B");
}

TEST_F(EnableFileLogTest, ProductionAndForcedStartsEncipher) {
  // Ciphering must follow when plain logs are not allowed, and also when it is forced although
  // they are allowed.
  const struct {
    bool plain_allowed;
    bool force_cipher;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(
        string_format("plain_allowed %d force_cipher %d", c.plain_allowed, c.force_cipher));
    // Both rounds write to the same day file, so the folder is removed to keep the count at two
    // lines.
    fs::remove_all(dir / "wr_log");
    // The log is named karvolauncher, so the name ends at the first dot and ".x64" is dropped
    // along with ".exe".
    ASSERT_EQ(RunProbe("karvolauncher.x64.exe", c.plain_allowed, c.force_cipher), 0);
    const std::vector<std::string> lines =
        read_lines(dir / ("wr_log/karvolauncher_log" + Today() + ".txt"));
    ASSERT_EQ(lines.size(), 2u);
    std::string header, message;
    decipher(lines[0], &header, &message);
    EXPECT_TRUE(
        std::regex_match(header, std::regex(std::string("\\[karvolauncher\\]\\[ INFO\\]") + kStamp +
                                            "\\[logger\\.cpp\\]\\[tq_common::other_helper::"
                                            "enable_file_log\\]\\[809\\]")))
        << header;
    EXPECT_EQ(message, "\xE5\xBC\x80\xE5\xA7\x8B");
    decipher(lines[1], &header, &message);
    EXPECT_EQ(message, "after start");
  }
}

TEST_F(EnableFileLogTest, ProgramGoesOnWhenTheLogFolderCannotBeMade) {
  // A plain file with the folder's name makes it impossible to create the folder. The program must
  // still exit with 0 and leave that file as it was.
  dir.Write("wr_log", "a file in the way");
  EXPECT_EQ(RunProbe("karvolauncher.exe", true, false), 0);
  EXPECT_EQ(read_all(dir / "wr_log"), "a file in the way");
}

}  // namespace
