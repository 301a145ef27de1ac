// pelgrin watch: the list now, and again after each change of it, whoever made it, and whenever
// a drive coming or going changes its documents' states, until standard output is closed or a
// signal ends the program. The list's change descriptor and the mount table are polled beside
// standard output, so that a reader that goes away ends the watch at once.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>

#include <pelgrin/mount_watch.h>

#include "hosts/cli/commands.h"

namespace pelgrin::cli {
namespace {

enum class Wake { list, mounts, end };

// Waits until the list's descriptor is readable, the mount table changed (when watched), or
// standard output's reader is gone.
Wake waitForChange(int listDescriptor, int mountDescriptor) {
  for (;;) {
    pollfd watched[] = {
        {listDescriptor, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {mountDescriptor, POLLPRI, 0}};
    if (::poll(watched, mountDescriptor < 0 ? 2 : 3, -1) < 0) {
      if (errno == EINTR) continue;
      return Wake::end;
    }
    if ((watched[1].revents & (POLLERR | POLLHUP)) != 0) return Wake::end;
    if ((watched[0].revents & POLLIN) != 0) return Wake::list;
    if (watched[0].revents != 0) return Wake::end;
    if ((watched[2].revents & (POLLPRI | POLLERR)) != 0) return Wake::mounts;
  }
}

}  // namespace

void runWatch(Context& context) {
  RecentList& list = context.session.list();
  // One JSON array a line, as the shell's replies are.
  Printer printer(
      context.out, context.err,
      {context.options.json, context.options.quiet, context.options.json, context.options.columns});
  bool changed = true;
  list.onChange([&](const std::string&) { changed = true; }).value();
  const int descriptor = list.changeDescriptor().value();
  // Without the mount table, drives coming and going show with the next change of the list.
  Result<MountWatch> mounts = MountWatch::start();
  std::optional<std::vector<DocumentState>> shown;
  for (bool first = true;; first = false) {
    if (Result<std::vector<ListEntry>> entries = list.entries(); !entries) {
      if (changed) printer.error(entries.error());  // told, and watched on: it may come right
      shown.reset();
    } else if (std::vector<DocumentState> states = documentStates(*entries);
               changed || states != shown) {
      if (!first && !context.options.json) context.out << '\n';
      printer.entries(*entries, states);
      shown = std::move(states);
    }
    changed = false;
    context.out.flush();
    if (!context.out) return;  // the caller reports the failed output
    const Wake wake = waitForChange(descriptor, mounts ? mounts->fileDescriptor() : -1);
    if (wake == Wake::end) return;
    if (wake == Wake::list) list.dispatchChanges().value();
  }
}

}  // namespace pelgrin::cli
