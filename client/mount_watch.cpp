// MountWatch over the mount table's descriptor.
#include <pelgrin/mount_watch.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "client/calls.h"
#include "client/descriptor.h"
#include "client/mount_table.h"

namespace pelgrin {

struct MountWatch::State {
  client::Descriptor table;
};

Result<MountWatch> MountWatch::start() {
  // Any Failure thrown inside the lambda is left for runCall to handle.
  return client::runCall([] {
    // The opened table is kept in State for as long as the watch exists, and its descriptor is
    // what fileDescriptor hands out.
    client::Descriptor table(::open(client::mountInfoPath, O_RDONLY | O_CLOEXEC));
    if (!table) {
      // errno is read right after open fails, before any other call can change it.
      throw Failure(
          Error{ErrorKind::directoryUnusable, client::mountInfoPath, std::strerror(errno)});
    }
    return MountWatch(std::make_unique<State>(State{std::move(table)}));
  });
}

// State is complete only in this file, so the constructor, moves and destructor of its unique_ptr
// are defined here.
MountWatch::MountWatch(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
MountWatch::MountWatch(MountWatch&& other) noexcept = default;
MountWatch& MountWatch::operator=(MountWatch&& other) noexcept = default;
MountWatch::~MountWatch() = default;

// A moved-from watch holds a null state_, so this may be called only on a watch that still owns
// its state.
int MountWatch::fileDescriptor() const noexcept {
  return state_->table.get();
}

}  // namespace pelgrin
