// Process-wide server configuration: where the servers are and which edition runs. Loaded once at
// start-up from client.ini, config/config.ini and pin.dat beside the executable; read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/module.h"

class ServerConfig {
 public:
  // The process-wide object, created by the first call (an atomic call counter decides which);
  // deleted at a normal process exit.
  static ServerConfig* Instance();

  ServerConfig();

  // Reads LaunchMode, Product, pin, name and netBarCode from the files in the module's folder
  // (null module: the executable), then sets edition.
  void Load(const char* edition, HMODULE module);
  // The same with the folder given (no trailing separator); Load calls it.
  void LoadFromDir(const char* edition, const std::wstring& dir);

  bool IsTestMode() const;
  bool IsProductOne() const;

  // These take the edition as an argument and ignore the loaded one.
  std::string GetAppId(const std::string& edition) const;
  std::string GetBusiType(const std::string& edition) const;
  int GetChannelId(const std::string& edition) const;

  std::string GetName() const;

  // API base URL for a position of the host list (ends in "/").
  std::string GetBaseUrl(unsigned index) const;
  std::string GetNetbarBaseUrl() const;
  std::string GetUpgradeUrl(unsigned index) const;

  // Endpoints: base URL followed directly by a fixed path.
  std::string GetOrderDataUrl(unsigned index) const;
  std::string GetHeartBeatUrl(unsigned index) const;
  std::string GetDefenseGlobalUrl(unsigned index) const;
  std::string GetDefenseGameRuleUrl(unsigned index) const;
  std::string GetSessionIdUrl(unsigned index) const;
  std::string GetNotifyLoginResultUrl() const;
  std::string GetNotifyStatusUrl() const;
  std::string GetNotifyLoginStepUrl() const;
  std::string GetReportLoginTimeUrl() const;
  std::string GetExchangeAccountUrl() const;
  std::string GetComplaintUrl() const;
  std::string GetScreenShotUrl() const;
  std::string GetReportAnyUrl() const;
  std::string GetUserInfoOperatorUrl() const;
  std::string GetSessionHeartBeatUrl() const;
  std::string GetCloseSessionUrl() const;

  // Analytics collector URL.
  std::string GetReportUrl() const;
  // Named-pipe name chosen by Product.
  std::string GetPipeGuid() const;

  // The signed request header block for the edition, stamped with the current time
  // (sign_header.cpp).
  std::string BuildSignHeader(const std::string& edition) const;
  // Lower-case MD5 hex of reqChannel + request-signing key + decimal timeStamp.
  static std::string MakeSign(int64_t timeStamp, std::string reqChannel);

  std::vector<std::string> hosts;  // production API base URLs, fixed order
  int LaunchMode;                  // 0 production, 1 / 2 test environments; > 0 is a test mode
  int Product;                     // product number, 1 when nothing is configured
  std::string pin;                 // pin.dat "pin"
  std::string netBarCode;          // pin.dat "netBarCode"
  std::string name;                // pin.dat "name"
  std::string edition;             // "0" until Load
};
