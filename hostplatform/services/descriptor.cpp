// Descriptor, closing through the file layer's table.
#include "hostplatform/services/descriptor.h"

#include "hostplatform/services/durable_file.h"

namespace host {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Descriptor::reset() noexcept {
  if (fd_ >= 0) durable::systemCalls().close(release());
}

}  // namespace host
