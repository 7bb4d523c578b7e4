// Named objects that this process holds until it ends: kept in a process-wide list that is
// never emptied; its descriptors close only as the process ends.
#pragma once

#include <memory>

#include "platform/named_object.h"

namespace znkarvo {

// Keeps the object alive for the rest of the process; returns a pointer to it (null for null).
const platform::NamedObject* hold_until_exit(std::unique_ptr<platform::NamedObject> object);

}  // namespace znkarvo
