// Machine fingerprint: the device id of this computer, the MD5 of a hardware text made of the
// answers of the wmic.exe tool and of the permanent MAC address of the first network adapter.
// Also the runner of console programs with captured output and the reading of an adapter's
// permanent address. Free functions without state; nothing is logged and nothing throws.
#pragma once

#include <string>

namespace tq_common {
namespace other_helper {

// 32 upper-case hex digits of the MD5 of the hardware text ("" for an empty text).
std::string get_machine_id();

// Builds "|cpu|board|memory|disk|" followed by "MAC|" when the address was read, zero-terminated,
// into buffer (at most capacity - 1 characters). wait_ms is the limit of each query. Returns the
// length of the text; 0 for a null buffer or a capacity of 0.
int get_hardware_text(char* buffer, int capacity, int wait_ms);

// Runs "wmic.exe <command>" and writes the first data row of its answer, trimmed of white space
// at both ends, into out (at most room - 1 characters, terminated). Returns the count written;
// 0 when there is no row, the row is empty or holds a single character.
int get_wmic_value(char* out, unsigned room, const char* command, int wait_ms);

// Runs "<program> <arguments>" with its standard output and error captured and writes up to
// size bytes of what it wrote into out (no terminator added). The program is searched beside the
// executable first, then on PATH, unless it names a folder. The working folder is folder, else the
// program's own folder when its path has one, else the caller's. A program still running after
// wait_ms milliseconds (negative: no limit) is left running and gives 0. Returns the bytes read.
// show_window has no effect here (console programs have no window).
int run_console_command(char* out, unsigned size, const wchar_t* folder, const wchar_t* program,
                        const wchar_t* arguments, bool show_window, int wait_ms);

// Permanent MAC address of the first adapter that has one, as "00:1A:2B:3C:4D:5E", into out
// (256 bytes). False when no adapter answers.
bool get_mac_address(char* out);

// Name of the adapter number index (0 = first) among the network interfaces that are devices,
// in interface index order, into out (room for 1025 bytes). False past the end.
bool get_adapter_name(char* out, int index);

// Permanent address of the named adapter, formatted as in get_mac_address, into out. False when
// it cannot be read or is all zeros.
bool read_permanent_mac(char* out, const char* adapter_name);

}  // namespace other_helper
}  // namespace tq_common
