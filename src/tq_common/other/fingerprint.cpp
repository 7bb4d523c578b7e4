/*
 * Turns hardware details into one text and hashes it into the machine id. get_machine_id asks
 * get_hardware_text for the text, which collects one console answer per query through
 * get_wmic_value and run_console_command, then adds the address found by get_mac_address. Each
 * part is cut to the room left in the caller's buffer. A part that cannot be read adds no
 * characters, and the work goes on with the next one. The functions share only constants, so what
 * they pass on travels through caller-owned buffers and returned lengths.
 */
#include "tq_common/other/fingerprint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/command_line.h"
#include "platform/console_process.h"
#include "platform/network_adapter.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/text_helper.h"

namespace tq_common {
namespace other_helper {

namespace {

constexpr int kTextBufferSize = 40960;
// Four answers of under 4096 characters, six bars and a 17-character address come to less than
// 16,500, so the text hashed for the id is not cut by this limit.
constexpr int kTextCapacity = 40950;
// Applies to each query separately. The four run one after another, so their waits alone can add
// up to 4 seconds.
constexpr int kQueryWaitMs = 1000;
constexpr unsigned kOutputBufferSize = 4096;
constexpr std::size_t kCommandLineChars = 4096;
constexpr std::size_t kFolderChars = 1024;

// Order and wording shape the hashed text: swapping two queries or asking for other columns
// changes the id of a machine whose hardware stayed the same.
const char* const kQueries[] = {
    "wmic cpu get Manufacturer, Name, processorid",
    "wmic baseboard get Manufacturer, Product, SerialNumber",
    "wmic memorychip get Manufacturer, PartNumber, SerialNumber",
    "wmic diskdrive get Model, SerialNumber",
};

// The folder of a program path: the part before its last "\" (else its last "/"), with "/" as
// separator; "" for a bare name.
std::wstring program_folder(const std::wstring& program) {
  std::size_t cut = program.rfind(L'\\');
  if (cut == std::wstring::npos) cut = program.rfind(L'/');
  if (cut == std::wstring::npos) return L"";
  // Only the folder part is bounded: "C:\tools\a.exe" has its last backslash at 8, giving
  // "C:\tools" and, after the loop, "C:/tools".
  std::wstring folder = program.substr(0, std::min(cut, kFolderChars));
  for (wchar_t& ch : folder) {
    if (ch == L'\\') ch = L'/';
  }
  // A program directly below the root, such as "/a", cuts at 0 and leaves nothing. It has to give
  // "/", because "" already means that the program names no folder.
  return folder.empty() ? L"/" : folder;
}

std::string format_mac(const platform::MacAddress& mac) {
  // Six pairs of digits and five colons make 17 characters, plus the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace

std::string get_machine_id() {
  std::vector<char> text(kTextBufferSize, '\0');
  const int length = get_hardware_text(text.data(), kTextCapacity, kQueryWaitMs);
  if (length <= 0) return "";
  char digest[260] = {};
  get_buffer_md5(digest, text.data(), static_cast<size_t>(length));
  return string_to_upper(digest);
}

int get_hardware_text(char* buffer, int capacity, int wait_ms) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // One place is reserved for the terminator: with a capacity of 10 the text ends at index 8 at
  // the latest and the zero goes to index 9 or earlier.
  const int limit = capacity - 1;
  int position = 0;
  // Every write stays before the limit, so the terminator always fits.
  auto add_bar = [&] {
    if (position < limit) buffer[position++] = '|';
  };

  add_bar();
  for (const char* query : kQueries) {
    // At the limit the room is 0, and get_wmic_value then returns 0 without touching the buffer.
    const unsigned room = position < limit ? static_cast<unsigned>(limit - position) : 0;
    position += get_wmic_value(buffer + position, room, query, wait_ms);
    // Written even when the query gave nothing, so later fields keep their place: a missing board
    // answer reads "|cpu||memory|disk|".
    add_bar();
  }

  char mac[256] = {};
  if (get_mac_address(mac)) {
    const int room = position < limit ? limit - position : 0;
    int length = static_cast<int>(std::strlen(mac));
    if (length >= room) length = room;
    std::memcpy(buffer + position, mac, static_cast<std::size_t>(length));
    position += length;
    // This bar depends on the address, unlike those of the queries; without an address the text
    // ends at the bar after the disk field.
    add_bar();
  }
  buffer[position] = '\0';
  return position;
}

int get_wmic_value(char* out, unsigned room, const char* command, int wait_ms) {
  if (out == nullptr || room == 0 || command == nullptr) return 0;
  char output[kOutputBufferSize] = {};
  const std::wstring arguments = ansi_to_wide(command);
  // One byte is held back because the runner adds no terminator. The zero-filled last byte ends
  // the text for the searches below.
  const int read = run_console_command(output, kOutputBufferSize - 1, nullptr, L"wmic.exe",
                                       arguments.c_str(), false, wait_ms);
  if (read <= 0 || output[0] == '\0') return 0;

  // The first line is the header row; the value is the first data row.
  const char* header_end = std::strchr(output, '\n');
  if (header_end == nullptr) return 0;
  const char* start = header_end + 1;
  const char* end = std::strchr(start, '\n');
  // A row without a line end may have been cut off by the buffer, so it counts as no answer. For a
  // blank row the trimming moves start past end, which also gives 0 instead of taking a later row.
  if (end == nullptr) return 0;

  while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(*end))) --end;
  // end is the last character kept; a lone character is no value.
  if (end <= start) return 0;
  // Both ends are inclusive, hence the 1: for "ABCD" followed by blanks, end stops on the D, 3
  // past start, and the length is 4.
  std::size_t length = static_cast<std::size_t>(end - start) + 1;
  if (length > room - 1) length = room - 1;
  std::memcpy(out, start, length);
  out[length] = '\0';
  return static_cast<int>(length);
}

int run_console_command(char* out, unsigned size, const wchar_t* folder, const wchar_t* program,
                        const wchar_t* arguments, bool show_window, int wait_ms) {
  (void)show_window;  // console programs have no window here
  if (out == nullptr || size == 0 || program == nullptr) return 0;

  std::wstring command_line = program;
  command_line += L' ';
  if (arguments != nullptr) command_line += arguments;
  // The limit covers the program, the space and the arguments together, and it is applied before
  // splitting, so an overlong line loses its tail.
  if (command_line.size() > kCommandLineChars) command_line.resize(kCommandLineChars);

  platform::ConsoleCommand command;
  for (const std::wstring& arg : platform::split_command_line(command_line)) {
    command.argv.push_back(wstring_to_ansi(arg));
  }
  if (command.argv.empty() || command.argv[0].empty()) return 0;
  // As on Windows the program is the command line's first token.
  command.program =
      platform::find_program(command.argv[0], wstring_to_ansi(get_exe_dir()));
  if (command.program.empty()) return 0;

  if (folder != nullptr && folder[0] != L'\0') {
    command.folder = wstring_to_ansi(std::wstring(folder).substr(0, kFolderChars));
  } else {
    command.folder = wstring_to_ansi(program_folder(program));
  }
  return static_cast<int>(platform::run_captured(command, out, size, wait_ms));
}

bool get_mac_address(char* out) {
  if (out == nullptr) return false;
  // The first adapter that answers an address; virtual ones answer none.
  for (int index = 0;; ++index) {
    // Room for the 1024 characters that get_adapter_name copies at most, plus the terminator.
    char name[1025] = {};
    if (!get_adapter_name(name, index)) return false;
    // A failed read leaves out untouched, so trying the next adapter leaves no remains of an
    // earlier one.
    if (read_permanent_mac(out, name)) return true;
  }
}

bool get_adapter_name(char* out, int index) {
  if (out == nullptr || index < 0) return false;
  // The list is fetched anew on each call, so an index is only meaningful while the set of
  // adapters stays the same.
  const std::vector<std::string> names = platform::list_device_interfaces();
  if (static_cast<std::size_t>(index) >= names.size()) return false;
  const std::string& name = names[static_cast<std::size_t>(index)];
  const std::size_t length = std::min<std::size_t>(name.size(), 1024);
  std::memcpy(out, name.data(), length);
  out[length] = '\0';
  return true;
}

bool read_permanent_mac(char* out, const char* adapter_name) {
  if (out == nullptr || adapter_name == nullptr) return false;
  platform::MacAddress mac{};
  if (!platform::read_permanent_address(adapter_name, &mac)) return false;
  const std::string text = format_mac(mac);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace other_helper
}  // namespace tq_common
