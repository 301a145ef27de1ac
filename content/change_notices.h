// The refresh notice: a ChangeRecord named "DeleteMe" that tells a folder's change listeners the
// list has changed and should be read again.
#pragma once

#include "platform/names.h"

namespace pelgrin {

class PelgrinComponent;

// Gives every change listener of `content`, in the container's order, the same refresh record.
// Builds nothing when the content has no listener.
void sendRefreshNotice(PelgrinComponent& content);

}  // namespace pelgrin
