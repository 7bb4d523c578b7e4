// Fixed names of the launcher application: the product's executables and named objects.
#pragma once

namespace znkarvo {

constexpr wchar_t kMainExeName[] = L"karvogc.exe";
constexpr wchar_t kDefenderExeName[] = L"karvodefender.exe";
constexpr wchar_t kCoreExeName[] = L"karvocore.exe";
constexpr wchar_t kLauncherExeName[] = L"karvolauncher.exe";
constexpr wchar_t kSingleInstanceMutex[] = L"{6EB5A626-9339-4577-8B61-78735E23A9F4}";
constexpr char kBaseChannel[] = "znlx666_1karvo";
constexpr int kInternalVersion = 1782;
// The build's edition (the internet-cafe edition is "1").
constexpr char kEdition[] = "0";

}  // namespace znkarvo
