// The installer's fresh files that update runs cut short (a kill, a power cut, the process ended
// while it installed) left beside their targets, and their removal at the start of the next run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/named_object.h"

class LauncherCoreWrapper;

namespace launcher_core {

// An update run's claim on the folders it installs into (the installation folder and the module
// folder), held while it lives: the clean-up of any other process leaves those folders alone, so
// that the fresh files of a run in progress are never taken for leftovers.
class InstallClaim {
 public:
  InstallClaim() = default;
  InstallClaim(InstallClaim&&) = default;
  InstallClaim& operator=(InstallClaim&&) = default;
  explicit InstallClaim(std::vector<std::unique_ptr<platform::NamedObject>> held)
      : held_(std::move(held)) {}

 private:
  std::vector<std::unique_ptr<platform::NamedObject>> held_;
};

// Claims the folders of core's update run and, when no other live process claims one of them,
// removes the leftovers where this run installs: in the folder of each plain file's target, and
// anywhere below the destination of each package. Logs what it removed; never throws. The run
// keeps the claim until it ends.
InstallClaim clean_install_leftovers(const LauncherCoreWrapper& core);

// Removes the leftovers in folder: regular files whose name is the installer's temporary form
// (platform/install_temp_name.h); with recursive, in its subfolders too, entered without
// following a link, staying on folder's file system and passing over the folder skip. Returns
// how many were removed.
int remove_install_leftovers(const std::string& folder, bool recursive,
                             const std::string& skip = std::string());

}  // namespace launcher_core
