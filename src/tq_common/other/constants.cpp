/*
 * Holds the fixed strings shared across the program: identifiers and keys taken from the build
 * configuration, GUIDs, user messages, report and module names, paths and process names. There is
 * no logic, only const objects at namespace scope, which other files can link to only if an extern
 * declaration is visible here. They are constructed during start-up in an order that is not fixed
 * between source files, so another file's static initialiser must not rely on them.
 */
#include "tq_common/other/constants.h"

#include "build_config.h"

namespace tq_common {
namespace constants {

// Three pairs of app id and busi type, to be kept matched when used. The values come from the
// build configuration, so changing one takes a rebuild.
const std::string default_app_id = build_config::kDEFAULT_APP_ID;
const std::string default_busi_type = build_config::kDEFAULT_BUSI_TYPE;
const std::string netbar_app_id = build_config::kNETBAR_APP_ID;
const std::string netbar_busi_type = build_config::kNETBAR_BUSI_TYPE;
const std::string edition2_app_id = build_config::kEDITION2_APP_ID;
const std::string edition2_busi_type = build_config::kEDITION2_BUSI_TYPE;

// The braces are part of the text. This GUID is a wide string while the two pipe GUIDs below are
// narrow, so they can't be swapped or joined without a conversion.
const std::wstring launch_event_guid = L"{0278D089-47D4-458A-B078-5BC1D8A0D671}";
const std::string plox_pipe_guid = "{5872B5AF-B2AC-46C5-84DA-3E84D663DEEA}";
const std::string game_pipe_guid = "{86BD2F99-0917-4E3C-99FA-320421377890}";

const std::string user_info_key = build_config::kUSER_INFO_KEY;
const std::string payload_key = build_config::kPAYLOAD_KEY;
// A separate object built from the same configuration value as payload_key, so a change of that
// value reaches both.
const std::string payload_key_copy = build_config::kPAYLOAD_KEY;

// "客户端发生致命错误，请重启客户端" in GBK.
const std::string fatal_error_text_gbk =
    "\xbf\xcd\xbb\xa7\xb6\xcb\xb7\xa2\xc9\xfa\xd6\xc2\xc3\xfc\xb4\xed\xce\xf3"
    "\xa3\xac\xc7\xeb\xd6\xd8\xc6\xf4\xbf\xcd\xbb\xa7\xb6\xcb";
// In these messages %d is a printf placeholder for one int: with 7 this text ends in "E7".
// Messages without it take no argument, so adding or removing a placeholder must go together with
// the code that formats the text.
const std::wstring game_account_abnormal_text = L"游戏账号异常，请联系客服处理  E%d";
const std::wstring account_not_activated_text = L"账号未激活,请联系客服处理 E%d";
const std::wstring unknown_error_text = L"未知错误,错误码(%d)";
// The wide literals are decoded from this file's encoding at build time, so saving it in another
// encoding can alter the messages. The GBK text above is spelled in byte escapes and doesn't
// depend on that.
const std::wstring client_version_retired_text =
    L"当前Karvo客户端版的本已经停用,请重启客户端进行升级或到官网下载最新版本!";
const std::wstring fetch_data_failed_text = L"获取数据失败,请稍后重试";
const std::wstring protection_init_failed_text = L"安全防护模块初始化失败，请重启Karvo后再试 E%d";
const std::wstring device_banned_text =
    L"您违反了《Karvo用户协议》，设备已被封禁，如有疑问，请联系客服解决";
// The 112 is fixed text, not a placeholder, so this message is shown as it stands.
const std::wstring module_load_failed_text =
    L"模块加载失败,错误代码112,请关闭安全软件后重试或联系客服解决!";
const std::wstring start_platform_manually_text =
    L"请手动启动平台或游戏客户端后，再次点击开始游戏 E%d";
const std::wstring install_path_not_found_text = L"未找到安装路径，请手动启动对应的游戏或平台 E%d";
const std::wstring get_signature_failed_text = L"获取签名失败,错误码(%d)";
const std::wstring global_config_load_failed_text = L"全局配置信息加载失败";
const std::wstring network_abnormal_text = L"网络环境异常，数据获取失败，请联系客服处理 E%d";
const std::wstring init_timeout_text = L"初始化超时";
const std::wstring system_abnormal_text = L"系统环境异常，请联系客服处理 E%d";
const std::wstring install_platform_first_text = L"请先安装或启动游戏平台后再试 E%d";
const std::wstring open_platform_manually_text =
    L"尊敬的用户您好,请手动打开平台或游戏客户端后,再次点击开始游戏";
const std::wstring login_restricted_text =
    L"您违反了《Karvo用户协议》，已被限制登录，如有疑问，请联系客服";
const std::wstring order_restricted_text = L"您已被限制下单";
// Here the code stands in parentheses without the E used by messages such as the login timeout one
// below.
const std::wstring login_error_text = L"登录错误,错误码(%d)";
const std::wstring account_login_failed_text = L"上号失败";
const std::wstring login_timeout_text = L"登陆超时，建议您开启加速器后再次尝试进行游戏 E%d";
const std::wstring login_environment_abnormal_text = L"登录环境异常，请联系客服处理 E%d";
const std::wstring single_unlock_code_text = L"只允许同时登录一个解锁码";
const std::wstring auth_code_required_text = L"当前账号需验证授权码，请重试，如需帮助请联系客服";
const std::wstring parameter_error_text = L"参数错误，请联系客服处理 E%d";
const std::wstring start_timeout_text = L"启动超时，请重试 E%d";
const std::wstring account_state_abnormal_text = L"账号状态异常，请稍后重试";
const std::wstring unlock_code_not_found_text = L"未找到解锁码记录";
const std::wstring server_connection_abnormal_text = L"与服务器的连接出现异常，请检查您的网络状态";
const std::wstring game_window_not_found_text = L"未找到游戏窗口,请手动打开相关游戏";
const std::wstring login_method_unsupported_text = L"不支持的上号方式";
const std::wstring order_data_error_text = L"获取订单数据错误,请稍后重试";
const std::wstring platform_update_required_text = L"当前平台有新版本，请手动更新平台后再启动";
const std::wstring wrong_password_text = L"当前账号密码有误,请重试，如需帮助请联系客服";
const std::wstring server_data_abnormal_text = L"服务器数据异常";
const std::wstring defender_load_failed_text =
    L"防御模块加载失败，请关闭杀软后重试或联系客服处理 E%d";
const std::wstring game_config_error_text = L"游戏配置信息错误，请联系客服处理 E%d";
const std::wstring updater_damaged_text = L"Karvo客户端升级程序损坏,请到官网下载最新版本!";
const std::wstring user_state_abnormal_text = L"用户状态异常,请联系客服";
const std::wstring account_banned_text = L"当前账号已被封禁，请联系客服处理 E%d";
// E02 is written into the text, so no number is to be supplied, although it looks like the
// formatted E codes.
const std::wstring login_module_version_text =
    L"上号模块版本异常，请前往官网重新下载客户端后再试 E02";
const std::wstring login_window_not_found_text = L"未找到登录窗口,请手动打开游戏";
const std::wstring local_start_failed_text = L"本地启动失败";
const std::wstring local_start_unsupported_text = L"此游戏不支持本地启动";
const std::wstring trial_order_abnormal_text = L"试玩订单异常，请重启Karvo后重试";
const std::wstring core_files_missing_text = L"缺少核心文件,请关闭杀软后重新安装Karvo客户端";
const std::wstring network_unstable_text = L"网络波动异常，请重试（错误码：%d";
const std::wstring platform_closed_text = L"游戏平台已关闭，请重试";
const std::wstring enter_valid_auth_code_text = L"请输入正确的授权码";
const std::wstring official_platform_network_text =
    L"游戏官方平台登录网络异常，请多次尝试登录或检查网络 E%d";

// The values can't be derived from the constants' names: report_driver_heart holds
// "driver_heart_report", but report_driver_install_failed holds "driver_install_failed" without a
// suffix. Search for the value when tracing a report.
const std::string report_game_file_complaint = "game_file_compaint";
const std::string report_driver_heart = "driver_heart_report";
const std::string report_driver_init = "driver_init_report";
const std::string report_driver_install_failed = "driver_install_failed";
const std::string report_driver_limit = "driver_limit_report";
const std::string report_driver_un_init = "driver_un_init_report";
const std::string report_game_file = "game_file_report";
const std::string report_inject_hook_error = "inject_hook_error";
const std::string report_key_word = "key_word_report";
const std::string report_process_limit = "process_limit_report";

// Bare names without a path or file extension.
const std::string module_zncore = "zncore";
const std::string module_zndefender = "zndefender";
const std::string module_kx_client = "kx_client";

// The folder paths begin at the colon, so a drive letter has to be put in front: D gives
// D:\KarvoApps\Game. They end without a backslash, so a file name needs a separator first.
const std::wstring game_folder_path = L":\\KarvoApps\\Game";
const std::wstring download_folder_path = L":\\KarvoApps\\Download";
const std::wstring platform_folder_path = L":\\KarvoApps\\Platform";
// Unlike the folders above, this ends in a backslash, so a subkey name can be appended directly.
// It names no root key; that has to be given separately.
const std::wstring suite_registry_key = L"software\\varedize\\";

// File names only, in lower case. Windows treats file names without regard to case, so an exact
// comparison would miss a process reported as Explorer.EXE.
const std::wstring conhost_process_name = L"conhost.exe";
const std::wstring explorer_process_name = L"explorer.exe";

// Archive names without a folder; the caller supplies the location.
const std::wstring skin_un_archive = L"skinun.zip";
const std::wstring skin_ex_archive = L"skinex.zip";

}  // namespace constants
}  // namespace tq_common
