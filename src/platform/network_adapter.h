// Network adapters: the interfaces that are devices and their permanent hardware addresses.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace platform {

// Names of the network interfaces backed by a device (/sys/class/net/NAME/device exists), in
// interface index order. Virtual interfaces (lo, ifb, veth, bridges) are left out.
std::vector<std::string> list_device_interfaces();

using MacAddress = std::array<unsigned char, 6>;

// The interface's permanent address (ETHTOOL_GPERMADDR; needs no privileges). False when it
// cannot be asked, is not six bytes long or is all zeros.
bool read_permanent_address(const std::string& interface_name, MacAddress* address);

}  // namespace platform
