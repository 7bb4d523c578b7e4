// Codes the update worker reports with scene 1001 for failures that have no code of their own
// (a failed download reports the downloader's result, a failed copy the system error code).
#pragma once

namespace launcher_core {

constexpr int kFailureDigestMismatch = -998;  // a downloaded file does not have the listed MD5
constexpr int kFailureUnzip = -997;           // a package could not be opened at all
constexpr int kFailureWorkerError = -996;     // an exception broke the worker off

}  // namespace launcher_core
