// pelgrin watch: the list now, and again after each change of it, whoever made it, until
// standard output is closed or a signal ends the program. The list's change descriptor is
// polled beside standard output, so that a reader that goes away ends the watch at once.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "hosts/cli/commands.h"

namespace pelgrin::cli {
namespace {

// Waits until the list's descriptor is readable (true) or standard output's reader is gone.
bool waitForChange(int listDescriptor) {
  for (;;) {
    pollfd watched[] = {{listDescriptor, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((watched[1].revents & (POLLERR | POLLHUP)) != 0) return false;
    if ((watched[0].revents & POLLIN) != 0) return true;
    if (watched[0].revents != 0) return false;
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
  for (bool first = true;; first = false) {
    if (changed) {
      changed = false;
      if (!first && !context.options.json) context.out << '\n';
      if (Result<std::vector<ListEntry>> entries = list.entries(); entries) {
        printer.entries(*entries);
      } else {
        printer.error(entries.error());  // told, and watched on: it may come right
      }
      context.out.flush();
      if (!context.out) return;  // the caller reports the failed output
    }
    if (!waitForChange(descriptor)) return;
    list.dispatchChanges().value();
  }
}

}  // namespace pelgrin::cli
