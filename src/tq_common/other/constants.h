// Shared constant table of the client suite: global texts built before main and never changed.
#pragma once

#include <string>

namespace tq_common {
namespace constants {

// appId and busiType pairs of the editions (values of the build).
extern const std::string default_app_id;
// Without extern, a const at namespace scope has internal linkage and would need a definition in
// every source file that includes this header. With it, one definition serves the whole program,
// and a changed value needs no edit here.
extern const std::string default_busi_type;
extern const std::string netbar_app_id;
extern const std::string netbar_busi_type;
extern const std::string edition2_app_id;
extern const std::string edition2_busi_type;

// Names of named objects.
extern const std::wstring launch_event_guid;
// LogDictionary::InitPipeTexts uses this text and game_pipe_guid as keys of pipe_texts, next to
// the guid from ServerConfig. The three have to differ for each pipe to keep its own description.
extern const std::string plox_pipe_guid;
extern const std::string game_pipe_guid;

// Keys (values of the build).
extern const std::string user_info_key;
extern const std::string payload_key;
// A separate object with its own storage, so an edit to payload_key does not reach it. Both
// definitions have to change together to stay equal.
extern const std::string payload_key_copy;  // same text as payload_key

// User-facing error and status texts.
extern const std::string fatal_error_text_gbk;  // GBK bytes
// The rest of this group is wide, while fatal_error_text_gbk is narrow. Passing those bytes
// through a UTF-8 conversion would garble them. The order of construction against globals of other
// source files is not fixed, so a global constructor elsewhere must not rely on these texts being
// built.
extern const std::wstring game_account_abnormal_text;
extern const std::wstring account_not_activated_text;
extern const std::wstring unknown_error_text;
extern const std::wstring client_version_retired_text;
extern const std::wstring fetch_data_failed_text;
extern const std::wstring protection_init_failed_text;
extern const std::wstring device_banned_text;
extern const std::wstring module_load_failed_text;
extern const std::wstring start_platform_manually_text;
extern const std::wstring install_path_not_found_text;
extern const std::wstring get_signature_failed_text;
extern const std::wstring global_config_load_failed_text;
extern const std::wstring network_abnormal_text;
extern const std::wstring init_timeout_text;
extern const std::wstring system_abnormal_text;
extern const std::wstring install_platform_first_text;
extern const std::wstring open_platform_manually_text;
extern const std::wstring login_restricted_text;
extern const std::wstring order_restricted_text;
extern const std::wstring login_error_text;
extern const std::wstring account_login_failed_text;
extern const std::wstring login_timeout_text;
extern const std::wstring login_environment_abnormal_text;
extern const std::wstring single_unlock_code_text;
extern const std::wstring auth_code_required_text;
extern const std::wstring parameter_error_text;
extern const std::wstring start_timeout_text;
extern const std::wstring account_state_abnormal_text;
extern const std::wstring unlock_code_not_found_text;
extern const std::wstring server_connection_abnormal_text;
extern const std::wstring game_window_not_found_text;
extern const std::wstring login_method_unsupported_text;
extern const std::wstring order_data_error_text;
extern const std::wstring platform_update_required_text;
extern const std::wstring wrong_password_text;
extern const std::wstring server_data_abnormal_text;
extern const std::wstring defender_load_failed_text;
extern const std::wstring game_config_error_text;
extern const std::wstring updater_damaged_text;
extern const std::wstring user_state_abnormal_text;
extern const std::wstring account_banned_text;
extern const std::wstring login_module_version_text;
extern const std::wstring login_window_not_found_text;
extern const std::wstring local_start_failed_text;
extern const std::wstring local_start_unsupported_text;
extern const std::wstring trial_order_abnormal_text;
extern const std::wstring core_files_missing_text;
extern const std::wstring network_unstable_text;
extern const std::wstring platform_closed_text;
extern const std::wstring enter_valid_auth_code_text;
extern const std::wstring official_platform_network_text;

// Report keys.
extern const std::string report_game_file_complaint;
// Report keys are narrow strings, so putting one into a wide message takes a conversion first.
extern const std::string report_driver_heart;
extern const std::string report_driver_init;
extern const std::string report_driver_install_failed;
extern const std::string report_driver_limit;
extern const std::string report_driver_un_init;
extern const std::string report_game_file;
extern const std::string report_inject_hook_error;
extern const std::string report_key_word;
extern const std::string report_process_limit;

// Module names of the suite.
extern const std::string module_zncore;
// Narrow, unlike the process names further down. The two kinds cannot be compared without
// converting one of them.
extern const std::string module_zndefender;
extern const std::string module_kx_client;

// Folder paths (after a drive letter) and a registry key path of the suite.
extern const std::wstring game_folder_path;
// Needs its drive letter in front before use; without one, Windows would resolve the path against
// the current drive or folder.
extern const std::wstring download_folder_path;
extern const std::wstring platform_folder_path;
// Names a place in the registry, not on a disk, so the drive letter that the folder paths need
// does not apply here.
extern const std::wstring suite_registry_key;

// Process names.
extern const std::wstring conhost_process_name;
// Windows ignores case in file names, but wstring comparison does not. Code that matches this
// against a running process has to fold the case itself.
extern const std::wstring explorer_process_name;

// Archive names.
extern const std::wstring skin_un_archive;
extern const std::wstring skin_ex_archive;

}  // namespace constants
}  // namespace tq_common
