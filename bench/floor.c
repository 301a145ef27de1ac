/* The bare floor: what an atomic, durable replacement of a small file cannot do without. */
#include "bench/floor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int floorReplace(const char* directory, const char* temporary, const char* target,
                 const void* bytes, size_t size, int sync) {
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  if (write(fd, bytes, size) != (ssize_t)size || (sync && fsync(fd) != 0)) {
    int error = errno != 0 ? errno : EIO;
    close(fd);
    return error;
  }
  if (close(fd) != 0 || rename(temporary, target) != 0) return errno;
  if (!sync) return 0;
  int dir = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = fsync(dir) != 0 ? errno : 0;
  close(dir);
  return error;
}
