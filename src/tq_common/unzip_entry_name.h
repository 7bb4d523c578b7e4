// Names of zip entries: the stored bytes as text, and a safe name that is a path below the
// destination.
#pragma once

#include <string>

namespace tq_common::unzip {

// The stored name as text, exactly or not at all. Flagged as UTF-8: UTF-8. Otherwise the ANSI
// code page when the name is valid UTF-8 (ASCII names, and those of tools that write UTF-8
// without the flag), else code page 936, in which the Windows tools of the packages' makers
// write names. False when the name has no exact reading there.
bool DecodeEntryName(const std::string& stored, bool utf8_flag, std::wstring* name);

// Removes a leading drive ("X:"), a leading separator, a leading "../" and everything up to a
// "/../" (either separator) until none is left.
std::wstring SafeEntryName(std::wstring name);

// The safe name as a relative path: "\" becomes "/", empty and "." steps go. False when a ".."
// step is left (a bare "..", or "x/.." at the end): such a name would reach the parent.
bool RelativePath(const std::wstring& safe_name, std::wstring* relative);

}  // namespace tq_common::unzip
