// Safe names of zip entries: every name becomes a path below the destination.
#pragma once

#include <string>

namespace tq_common::unzip {

// Removes a leading drive ("X:"), a leading separator, a leading "../" and everything up to a
// "/../" (either separator) until none is left.
std::wstring SafeEntryName(std::wstring name);

// The safe name as a relative path: "\" becomes "/", empty and "." steps go. False when a ".."
// step is left (a bare "..", or "x/.." at the end): such a name would reach the parent.
bool RelativePath(const std::wstring& safe_name, std::wstring* relative);

}  // namespace tq_common::unzip
