// The client library owns its file descriptors as the platform does: through host::Descriptor.
#pragma once

#include "hostplatform/services/descriptor.h"

namespace pelgrin::client {

using Descriptor = host::Descriptor;

}  // namespace pelgrin::client
