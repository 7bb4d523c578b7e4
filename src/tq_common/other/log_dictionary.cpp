/*
 * Fills lookup tables that give readable descriptions for protocol ids, result codes, events,
 * logon steps, pipes and server URLs. The fixed rows live in static arrays, while the URLs and one
 * pipe guid are read from ServerConfig when Init runs, so the configuration has to be ready by
 * then. Descriptions pass through GbkConverter on their way into a table. Rows go in by insert, so
 * the first row offered for a key stays. Instance hands out the shared object, whose tables stay
 * empty until Init has run.
 */
#include "tq_common/other/log_dictionary.h"

#include <iconv.h>

#include <cstring>
#include <string>

#include "tq_common/other/constants.h"
#include "tq_common/other/process_singleton.h"
#include "tq_common/other/server_config.h"

namespace {

// The descriptions are written here in UTF-8 and stored as code page 936 (GBK) bytes.
class GbkConverter {
 public:
  // iconv_open reports failure with the value -1 cast to iconv_t, not with null, which is why the
  // destructor and the conversion compare against that value.
  GbkConverter() : handle_(iconv_open("GBK", "UTF-8")) {}
  ~GbkConverter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  // The object owns its handle. A copy would close the same handle a second time in its
  // destructor.
  GbkConverter(const GbkConverter&) = delete;
  GbkConverter& operator=(const GbkConverter&) = delete;

  // Falls back to the UTF-8 bytes when the converter is missing or the text does not convert.
  std::string operator()(const char* utf8) const {
    const std::size_t length = std::strlen(utf8);
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return std::string(utf8, length);
    // GBK takes at most 2 bytes per character and one byte for ASCII, so the result is never
    // longer than the UTF-8 input. The extra 4 keep the buffer non-empty for an empty text.
    std::string out(length * 2 + 4, '\0');
    // iconv's signature wants a non-const pointer, though it only reads the input; the literal
    // itself is not written.
    char* in_ptr = const_cast<char*>(utf8);
    std::size_t in_left = length;
    char* out_ptr = &out[0];
    std::size_t out_left = out.size();
    // Returns the handle to its initial state, since one converter serves many rows and a failed
    // conversion before this one may have left it midway.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    // All or nothing: one character without a GBK form discards the converted part and returns the
    // whole text in UTF-8. The caller gets no sign of which encoding it received.
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return std::string(utf8, length);
    }
    // Cuts the unused tail. A text of two Chinese characters has 6 UTF-8 bytes, so the buffer
    // starts at 16; the 4 GBK bytes leave 12, and 16 - 12 gives the size 4.
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  iconv_t handle_;
};

// Holds a pointer to a string literal, which lives as long as the program. The row arrays
// therefore own nothing and need no constructor to run at start-up.
struct CodeText {
  int code;
  const char* text;
};

// Taking the array by reference lets the compiler deduce N, so rows can be added or removed
// without keeping a count. A plain pointer would lose the length.
template <std::size_t N>
void offer_all(LogDictionary::CodeTable& table, const CodeText (&rows)[N]) {
  // One converter for the whole table, so iconv_open runs once and not for each row.
  const GbkConverter gbk;
  for (const CodeText& row : rows) {
    // insert leaves an existing key alone, where assignment through [] would let a later duplicate
    // win. Running the same rows again therefore changes nothing.
    table.insert(LogDictionary::CodeTable::value_type(row.code, gbk(row.text)));
  }
}

// Protocol ids. 3031 is offered a second time; the table keeps the first offer.
const CodeText kProtocolTexts[] = {
    {1, "投诉通知"},
    {2, "截图通知"},
    {3, "上号进度通知"},
    {11, "心跳通知"},
    {12, "退出通知"},
    {13, "日志上报通知"},
    {18, "窗口状态通知"},
    {28, "配置更新通知"},
    {32, "弹窗提示通知"},
    {36, "上报数据"},
    {1001, "开始游戏"},
    {1002, "停止游戏"},
    {1003, "显示客户端"},
    {1004, "强制关闭客户端"},
    {1005, "隐藏客户端"},
    {1006, "KX开始游戏"},
    {1007, "KX停止游戏"},
    {1008, "刷新订单"},
    {1009, "打开设置"},
    {1014, "账号校验"},
    {1015, "取消账号校验"},
    {3000, "登陆结果通知"},
    {3001, "zudodi获取登陆数据"},
    {3002, "zudodi登陆状态通知"},
    {3003, "获取验证码"},
    {3004, "提交验证码"},
    {3005, "登陆窗口已打开"},
    {3006, "登陆窗口已关闭"},
    {3007, "账号密码填写完成"},
    {3008, "登陆按钮点击"},
    {3009, "登陆失败重试"},
    {3010, "登陆流程结束"},
    {3016, "EPIC登陆开始"},
    {3017, "EPIC登陆结果"},
    {3018, "平台登陆开始"},
    {3019, "平台登陆结果"},
    {3020, "平台令牌验证"},
    {3021, "EPIC登陆时通知需要邮箱验证码"},
    {3022, "提交邮箱验证码"},
    {3023, "邮箱验证码错误"},
    {3024, "登陆成功"},
    {3025, "登陆成功后 启动游戏"},
    {3026, "游戏启动结果"},
    {3027, "游戏进程已创建"},
    {3028, "游戏窗口已显示"},
    {3029, "游戏退出通知"},
    {3030, "平台退出通知"},
    {3031, "平台账号登出"},
    {3031, "平台账号登出"},
    {3032, "平台版本检测"},
    {5000, "平台是否安装"},
    {5001, "开始平台静默下载"},
    {5003, "暂停平台静默下载"},
    {5004, "取消平台静默下载"},
    {5005, "平台静默下载进度"},
    {5006, "平台静默下载完成"},
    {5007, "平台静默安装"},
    {5008, "平台安装结果"},
    {5009, "用户登陆Karvo客户端通知"},
    {5010, "用户登出Karvo客户端通知"},
    {5011, "客户端窗口最小化"},
    {5012, "客户端窗口最大化"},
    {5013, "客户端窗口还原"},
    {5014, "读取客户端设置"},
    {5015, "保存客户端设置"},
    {5016, "获取客户端版本号"},
    {5017, "客户端更新通知"},
    {5018, "打开网页"},
    {5020, "设置开机启动"},
    {5021, "取消开机启动"},
    {5022, "设置安装路径"},
    {5023, "获取安装路径"},
    {5024, "清理缓存"},
    {6000, "防御模块启动"},
    {6001, "通知下拉游戏防御数据"},
    {6002, "防御数据下拉结果"},
    {6003, "防御规则更新"},
    {6004, "防御进程检测"},
    {6005, "防御窗口检测"},
    {6006, "防御文件检测"},
    {6007, "防御驱动加载"},
    {6008, "防御驱动卸载"},
    {6009, "防御键盘限制"},
    {6010, "防御鼠标限制"},
    {6011, "防御截图上报"},
    {6012, "防御心跳"},
    {6013, "通知防御模块初始化结果"},
    {6014, "防御模块退出"},
    {6015, "防御异常上报"},
    {6016, "防御模块初始化"},
    {9000, "新的上号协议"},
    {9001, "新的上号结果"},
    {9002, "通知云存档弹窗"},
    {9007, "选择文件夹窗口"},
    {10000, "davedara心跳"},
    {10001, "davedara启动"},
    {10002, "davedara退出"},
    {10003, "安装游戏"},
    {10004, "卸载游戏"},
    {10005, "更新游戏"},
    {10006, "启动游戏"},
    {10007, "关闭游戏"},
    {10008, "游戏安装进度"},
    {10009, "游戏更新进度"},
    {10010, "暂停下载游戏"},
    {10011, "继续下载游戏"},
    {10012, "取消下载游戏"},
    {10013, "游戏安装完成"},
    {10014, "游戏更新完成"},
    {10015, "游戏安装失败"},
    {10016, "游戏更新失败"},
    {10017, "校验游戏文件"},
    {10018, "修复游戏"},
    {10019, "获取游戏列表"},
    {10020, "获取游戏状态"},
    {10022, "开始静默推送"},
    {10024, "PROTOCOL_STOP_SILENT_PUSH"},
    {10025, "静默推送进度"},
    {10027, "静默推送完成"},
    {10028, " 安装游戏"},
};

// Result codes. 401 is offered with the text of 400 and is refused.
const CodeText kResultTexts[] = {
    {-1, "初始化状态"},
    {0, "成功"},
    {1, "服务器数据错误"},
    {2, "版本号被禁用"},
    {3, "版本号过低"},
    {4, "网络连接失败"},
    {5, "服务器返回为空"},
    {6, "解析服务器数据失败"},
    {7, "签名校验失败"},
    {8, "获取服务器数据超时"},
    {9, "获取全局配置失败"},
    {10, "获取防御规则失败"},
    {11, "防御模块加载失败"},
    {12, "防御模块版本不匹配"},
    {13, "防御模块文件缺失"},
    {14, "防御模块初始化失败"},
    {15, "防御模块初始化超时"},
    {16, "防御进程启动失败"},
    {17, "获取会话ID失败"},
    {100, "获取订单信息失败"},
    {101, "订单已过期"},
    {102, "订单数据错误"},
    {104, "脚本加载失败"},
    {105, "脚本执行失败"},
    {106, "脚本版本不匹配"},
    {107, "不支持的游戏"},
    {108, "游戏路径未找到"},
    {109, "驱动加载失败"},
    {110, "驱动安装失败"},
    {111, "驱动初始化失败"},
    {112, "驱动通信失败"},
    {113, "重复的上号请求"},
    {114, "上号请求参数错误"},
    {115, "上号环境检测失败"},
    {116, "用户手动中断上号流程"},
    {200, "上号登陆失败"},
    {201, "账号或密码错误"},
    {202, "需要输入验证码"},
    {203, "验证码错误"},
    {204, "平台启动失败"},
    {205, "未找到登陆窗口"},
    {206, "登陆窗口异常"},
    {207, "账号输入失败"},
    {208, "密码输入失败"},
    {209, "登陆按钮点击失败"},
    {210, "使用F9上号方式重试"},
    {211, "平台版本过低"},
    {212, "平台需要更新"},
    {213, "平台未安装"},
    {214, "平台路径错误"},
    {215, "账号被封禁"},
    {216, "账号被冻结"},
    {217, "账号需要手机验证"},
    {218, "账号需要邮箱验证"},
    {219, "账号存在安全风险"},
    {220, "账号异地登陆"},
    {221, "账号已在其他设备登陆"},
    {222, "平台网络异常"},
    {223, "登陆超时"},
    {224, "登陆结果未知"},
    {225, "游戏启动失败"},
    {226, "游戏启动超时"},
    {227, "游戏窗口未找到"},
    {228, "游戏进程异常退出"},
    {229, "平台进程异常退出"},
    {230, "令牌验证失败"},
    {231, "令牌已过期"},
    {232, "二次验证失败"},
    {233, "登陆过于频繁"},
    {234, "平台弹窗处理失败"},
    {235, "平台协议未同意"},
    {236, "账号状态异常"},
    {237, "账号未激活"},
    {238, "游戏未购买"},
    {239, "游戏区服错误"},
    {240, "角色选择失败"},
    {241, "剪贴板写入失败"},
    {400, "外部平台登陆失败"},
    {401, "外部平台登陆失败"},
    {402, "外部平台需要邮箱验证码"},
    {403, "外部平台邮箱验证码错误"},
    {404, "外部平台账号被锁定"},
    {405, "外部平台网络异常"},
    {406, "外部平台启动失败"},
    {408, "外部平台游戏启动失败"},
    {409, "外部平台游戏未安装"},
    {410, "外部平台游戏需要更新"},
    {411, "外部平台登陆超时"},
    {412, "外部平台账号未授权"},
    {1001, "KX接口返回参数错误"},
    {1002, "您已上号或超时未上号请重新上号"},
    {1003, "KX会话已失效"},
    {1004, "KX账号异常"},
    {1005, "KX设备封禁"},
    {2000, "初始化线程忙碌"},
    {2001, "防御进程不存在"},
    {2002, "防御进程通信失败"},
    {2003, "上号线程忙碌"},
    {3000, "致命错误"},
    {3001, "会话已关闭"},
    {3002, "心跳超时"},
    {3003, "重复点击"},
};

// Kept apart from the other arrays because codes are unique only within their own table: 3001, for
// instance, is both a protocol id and a result code with unrelated texts.
const CodeText kEventTexts[] = {
    {2028, "上号限制键盘鼠标"},
    {2029, "游戏内限制开启"},
    {2031, "全局键盘钩子创建"},
    {2032, "全局键盘钩子销毁"},
    {2036, "全局键盘钩子上报"},
    {2037, "全局键盘钩子投诉"},
    {2038, "全局键盘钩子关闭"},
    {2039, "外部平台二次登陆"},
    {2040, "监控到平台进程或者游戏进程退出"},
    {2041, "中断上号"},
    {2042, "用户行为收集"},
    {5123, "Karvo登陆成功"},
    {5124, "窗口尺寸大小"},
    {5125, "Karvo账号登出"},
    {5126, "退出客户端"},
    {5127, "获取版本号"},
    {5129, "静默下载状态"},
    {5130, "隐藏窗口"},
    {5131, "切换TAB页"},
    {5132, "浏览器页面加载失败"},
    {5133, "显示浏览器页面"},
    {5134, "浏览器加载完成通知"},
    {5136, "获取用户名密码消息"},
    {5137, "显示安全弹窗"},
    {5138, "刷新"},
};

// The rows are not in code order, which has no effect as long as no code repeats. 1001 and 1002
// also occur among the protocol ids and the result codes, so a lookup has to pick the table by the
// kind of code.
const CodeText kLogonStepTexts[] = {
    {1001, "全局数据初始化"},
    {1002, "获取订单信息"},
    {1005, "启动平台"},
    {1006, "等待登录结果"},
    {1003, "防御模块数据解析"},
    {1004, "优化过后环境检测的耗时"},
};

}  // namespace

LogDictionary* LogDictionary::Instance() {
  // The creating function is handed over, not called here. It constructs an object with empty
  // tables and does not call Init, so that step is left to the code that uses the dictionary.
  return tq_common::ProcessSingleton<LogDictionary>::Get([] { return new LogDictionary(); });
}

LogDictionary::LogDictionary() : enabled(true) {}

LogDictionary::~LogDictionary() = default;

// Each step fills tables of its own, so their order is free. No lock is taken here: the call has
// to be finished before other threads read the tables.
void LogDictionary::Init() {
  InitProtocolTexts();
  InitApiTexts();
  InitResultTexts();
  InitPipeTexts();
  InitEventTexts();
  InitLogonStepTexts();
}

void LogDictionary::InitProtocolTexts() { offer_all(protocol_texts, kProtocolTexts); }

// Builds two tables that work together: api_number_urls leads from a number to a URL, and
// api_url_texts from a URL to its description. Number 13, for example, gives the complaint URL,
// and that URL as a key gives the complaint text.
void LogDictionary::InitApiTexts() {
  const ServerConfig* config = ServerConfig::Instance();
  const GbkConverter gbk;
  // The URLs are held in named locals because both row arrays below refer to them. Reading each
  // one once also ensures that the two tables carry identical text for the same URL, which the
  // lookup from number to description depends on.
  const std::string order_data = config->GetOrderDataUrl(0);
  const std::string heart_beat = config->GetHeartBeatUrl(0);
  const std::string notify_login_result = config->GetNotifyLoginResultUrl();
  const std::string notify_status = config->GetNotifyStatusUrl();
  const std::string notify_login_step = config->GetNotifyLoginStepUrl();
  const std::string report_login_time = config->GetReportLoginTimeUrl();
  const std::string exchange_account = config->GetExchangeAccountUrl();
  const std::string complaint = config->GetComplaintUrl();
  const std::string screen_shot = config->GetScreenShotUrl();
  const std::string report_any = config->GetReportAnyUrl();
  const std::string user_info_operator = config->GetUserInfoOperatorUrl();
  const std::string defense_game_rule = config->GetDefenseGameRuleUrl(0);
  const std::string defense_global = config->GetDefenseGlobalUrl(0);
  const std::string session_id = config->GetSessionIdUrl(0);
  const std::string session_heart_beat = config->GetSessionHeartBeatUrl();
  const std::string close_session = config->GetCloseSessionUrl();

  const struct {
    // A reference to one of the locals above, not a copy, so the rows are valid only inside this
    // function. The insert below builds the stored pair from it.
    const std::string& url;
    const char* text;
  } descriptions[] = {
      {order_data, "获取订单数据"},
      {notify_login_result, "上报登陆结果"},
      {notify_status, "账号回收"},
      {notify_login_step, "上报神策登陆步骤"},
      {report_login_time, "上报耗时"},
      {exchange_account, "密码错误重试"},
      {complaint, "投诉"},
      {screen_shot, "截图"},
      {report_any, "任意数据上报"},
      {user_info_operator, "行为记录收集"},
      {defense_game_rule, "获取防御增量数据"},
      {defense_global, "全局配置信息"},
      {session_id, "获取会话ID"},
      {session_heart_beat, "防御模块心跳"},
      {close_session, "关闭回话ID"},
  };
  for (const auto& row : descriptions) {
    // The key is the full URL as configured at this moment; a later change in ServerConfig does
    // not reach the table. Should two calls share one URL, the description listed first stays.
    api_url_texts.insert(TextTable::value_type(row.url, gbk(row.text)));
  }

  const struct {
    // The numbers are keys, not positions: they jump from 6 to 13, so the table has to be searched
    // by number and not counted through.
    int number;
    const std::string& url;
  } numbers[] = {
      {0, order_data},       {1, heart_beat},          {2, notify_login_result},
      {3, notify_status},    {4, notify_login_step},   {5, report_login_time},
      {6, exchange_account}, {13, complaint},          {14, screen_shot},
      {15, report_any},      {16, user_info_operator}, {17, defense_game_rule},
      {18, defense_global},  {19, session_id},         {20, session_heart_beat},
      {21, close_session},
  };
  for (const auto& row : numbers) {
    // Here the URL is the value, so two numbers may share the same URL without either row being
    // refused. It is stored as it came, without GBK conversion.
    api_number_urls.insert(CodeTable::value_type(row.number, row.url));
  }
}

void LogDictionary::InitResultTexts() { offer_all(result_texts, kResultTexts); }

// The first key comes from ServerConfig at run time and the other two from the constant table. If
// two guids were equal, the earlier insert would keep its description and the later one would be
// dropped.
void LogDictionary::InitPipeTexts() {
  const GbkConverter gbk;
  pipe_texts.insert(
      TextTable::value_type(ServerConfig::Instance()->GetPipeGuid(), gbk("zoravo管道服务器")));
  pipe_texts.insert(
      TextTable::value_type(tq_common::constants::plox_pipe_guid, gbk("plox管道服务器")));
  pipe_texts.insert(
      TextTable::value_type(tq_common::constants::game_pipe_guid, gbk("rezivi管道服务器")));
}

void LogDictionary::InitEventTexts() { offer_all(event_texts, kEventTexts); }

void LogDictionary::InitLogonStepTexts() { offer_all(logon_step_texts, kLogonStepTexts); }
