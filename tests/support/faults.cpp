#include "tests/support/faults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <string_view>

namespace pelgrin::testing::faults {

using host::durable::SystemCalls;

namespace {
bool writtenShort = false;  // whether the last write of shortWriteThenDiskFull was the short one
}

const Fault lockFileCannotBeMade{"the lock file cannot be made",
                                 [](SystemCalls& calls) {
                                   calls.open = [](const char* path, int flags, mode_t mode) {
                                     if (std::string_view(path).ends_with(".lock"))
                                       return errno = EACCES, -1;
                                     return ::open(path, flags, mode);
                                   };
                                 },
                                 EACCES};

const Fault lockCannotBeTaken{
    "the lock cannot be taken",
    [](SystemCalls& calls) { calls.flock = [](int, int) { return errno = ENOLCK, -1; }; }, ENOLCK};

const Fault noDescriptorLeft{"no descriptor is left",
                             [](SystemCalls& calls) {
                               calls.open = [](const char*, int, mode_t) {
                                 return errno = EMFILE, -1;
                               };
                             },
                             EMFILE};

const Fault readFails{"a read fails",
                      [](SystemCalls& calls) {
                        calls.read = [](int, void*, size_t) -> ssize_t { return errno = EIO, -1; };
                      },
                      EIO};

const Fault modeCannotBeSet{
    "the mode cannot be set",
    [](SystemCalls& calls) { calls.fchmod = [](int, mode_t) { return errno = EPERM, -1; }; },
    EPERM};

const Fault diskFull{"the disk is full",
                     [](SystemCalls& calls) {
                       calls.write = [](int, const void*, size_t) -> ssize_t {
                         return errno = ENOSPC, -1;
                       };
                     },
                     ENOSPC};

const Fault shortWriteThenDiskFull{"a short write, then a full disk",
                                   [](SystemCalls& calls) {
                                     writtenShort = false;
                                     calls.write = [](int fd, const void* buffer,
                                                      size_t size) -> ssize_t {
                                       if (writtenShort) return errno = ENOSPC, -1;
                                       writtenShort = true;
                                       return ::write(fd, buffer, std::min<size_t>(size, 5));
                                     };
                                   },
                                   ENOSPC};

const Fault fsyncFails{
    "fsync fails", [](SystemCalls& calls) { calls.fsync = [](int) { return errno = EIO, -1; }; },
    EIO};

const Fault directorySyncFails{"the directory cannot be synced",
                               [](SystemCalls& calls) {
                                 calls.fsync = [](int fd) {
                                   struct stat status {};
                                   if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode))
                                     return errno = EIO, -1;
                                   return ::fsync(fd);
                                 };
                               },
                               EIO};

const Fault renameFails{"the rename fails",
                        [](SystemCalls& calls) {
                          calls.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
                        },
                        EXDEV};

}  // namespace pelgrin::testing::faults
