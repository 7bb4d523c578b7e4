// The process-wide message catalogue: two-way tables that pair protocol ids, event ids, result
// codes, logon steps, endpoint URLs and pipe names with short descriptions (GBK bytes), and API
// numbers with their URLs. Filled once at start-up; the launcher itself looks nothing up.
#pragma once

#include <string>

#include <boost/bimap.hpp>

class LogDictionary {
 public:
  using TextTable = boost::bimap<std::string, std::string>;
  using CodeTable = boost::bimap<int, std::string>;

  // The one catalogue of the process. Every call counts atomically; the call that takes the count
  // from 0 to 1 creates the object and registers its deletion at process exit. First call on the
  // main thread before any other thread runs.
  static LogDictionary* Instance();

  LogDictionary();
  ~LogDictionary();
  LogDictionary(const LogDictionary&) = delete;
  LogDictionary& operator=(const LogDictionary&) = delete;

  // Fills every table. A pair whose key or text is already present is refused, so a second call
  // adds nothing. URL keys come from ServerConfig::Instance() with base index 0.
  void Init();

  void InitProtocolTexts();
  void InitApiTexts();
  void InitResultTexts();
  void InitPipeTexts();
  void InitEventTexts();
  void InitLogonStepTexts();

  bool enabled;
  TextTable api_url_texts;     // URL -> description
  TextTable pipe_texts;        // pipe name -> description
  CodeTable protocol_texts;    // protocol id -> description
  CodeTable event_texts;       // event id -> description
  CodeTable result_texts;      // result code -> description
  CodeTable logon_step_texts;  // logon step -> description
  CodeTable api_number_urls;   // API number -> URL
};
