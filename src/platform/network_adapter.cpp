/*
 * Lists the network interfaces that have a device entry in sysfs and asks the driver, through an
 * ethtool ioctl, for an interface's permanent address. The two functions share no state; the names
 * returned by the first can be passed to the second. A failed listing gives an empty vector, and a
 * failed address query leaves the caller's address untouched.
 */
#include "platform/network_adapter.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

namespace {

bool is_device(const char* name) {
  const std::string path = std::string("/sys/class/net/") + name + "/device";
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> list_device_interfaces() {
  std::vector<std::pair<unsigned, std::string>> found;
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return {};
  // The array has no count; an entry with index 0 and a null name ends it.
  for (const struct if_nameindex* entry = list; entry->if_index != 0 && entry->if_name != nullptr;
       ++entry) {
    if (is_device(entry->if_name)) found.emplace_back(entry->if_index, entry->if_name);
  }
  if_freenameindex(list);
  // Pairs compare by index first, which gives the interface index order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& item : found) names.push_back(std::move(item.second));
  return names;
}

bool read_permanent_address(const std::string& interface_name, MacAddress* address) {
  // A name of IFNAMSIZ characters would leave no room for the terminating NUL in ifr_name.
  if (address == nullptr || interface_name.empty() || interface_name.size() >= IFNAMSIZ) {
    return false;
  }
  // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
  const UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) return false;

  constexpr unsigned kRoom = 32;  // MAX_ADDR_LEN
  // The address bytes follow the struct directly, so the buffer holds the header plus room for
  // them, aligned for the header.
  alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + kRoom] = {};
  auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
  request->cmd = ETHTOOL_GPERMADDR;
  // Room offered on the way in; the kernel replaces it with the actual address length, which is
  // checked after the call.
  request->size = kRoom;

  ifreq ifr {};
  std::memcpy(ifr.ifr_name, interface_name.data(), interface_name.size());
  ifr.ifr_data = reinterpret_cast<char*>(buffer);
  if (ioctl(sock.get(), SIOCETHTOOL, &ifr) != 0) return false;
  if (request->size != address->size()) return false;

  const unsigned char* bytes = buffer + sizeof(ethtool_perm_addr);
  if (std::all_of(bytes, bytes + address->size(), [](unsigned char b) { return b == 0; })) {
    return false;
  }
  std::copy(bytes, bytes + address->size(), address->begin());
  return true;
}

}  // namespace platform
