// Preloaded into pelgrind by a test (LD_PRELOAD), this makes the system give no watch on one
// folder, as when the inotify limits are used up: with PELGRIN_TEST_UNWATCHABLE=FILE, every
// inotify_add_watch on FILE's folder fails with ENOSPC for as long as FILE exists. Other folders
// are watched as always, so that only the watch under test is refused.
#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool refused(const char* path) {
  const char* blocker = std::getenv("PELGRIN_TEST_UNWATCHABLE");
  if (blocker == nullptr || path == nullptr) return false;
  std::string folder = blocker;
  folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  struct stat status {};
  return folder == path && ::stat(blocker, &status) == 0;
}

}  // namespace

extern "C" int inotify_add_watch(int fd, const char* path, std::uint32_t mask) {
  using Real = int (*)(int, const char*, std::uint32_t);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "inotify_add_watch"));
  if (refused(path)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, path, mask);
}
