// Reading a file: the one reader for everyone who does, whole into memory (the list file, the
// MIME database's glob files) or a chunk at a time (the desktop's record of recent files). It
// never blocks on what is not a regular file, never waits long for a pipe, and never reads more
// than its caller allows, so that a hostile path (a device, a named pipe with no writer or a
// stalled one, a huge sparse file) ends in a clean refusal that says why. Its system calls go
// through the file layer's table (durable_file.h), but for the wait on a pipe.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hostplatform/services/descriptor.h"
#include "hostplatform/services/durable_file.h"
#include "platform/export.h"

namespace host::files {

struct ReadRules {
  std::size_t cap = 0;  // the most bytes read; a larger file is refused (EFBIG)
  // Whether a pipe is read too (a named pipe, or /dev/fd/N of a shell's process substitution),
  // waiting for its writer to finish. A named pipe that no one writes is refused all the same,
  // and one that gives nothing for pipePatience() fails (ETIMEDOUT).
  bool pipes = false;
};

// How long a read waits for a pipe that gives nothing; a few seconds unless a test shortens it
// (and puts it back).
PELGRIN_PLATFORM_API std::chrono::milliseconds& pipePatience() noexcept;

// The file as it was opened for a read, for a caller that keeps it.
struct OpenedFile {
  Descriptor fd;
  struct stat status {};  // as fstat gave it before the read
};

// Reads the file at `path`, following symbolic links, into `content` (cleared on failure).
// Refuses by type before reading: a directory (EISDIR), a device or socket (EINVAL, "Not a
// regular file"), and unless `rules` allow pipes any pipe; a named pipe with no writer (EINVAL)
// always. A missing file fails with ENOENT. With `opened`, also the descriptor and its status.
PELGRIN_PLATFORM_API std::optional<durable::IoError> readWholeFile(const std::string& path,
                                                                   const ReadRules& rules,
                                                                   std::string& content,
                                                                   OpenedFile* opened = nullptr);

// Reads the file at `path` by the same rules, a chunk of at most `chunkSize` bytes at a time,
// and hands each chunk to `take` in order (lent for the call); `take` returns false to stop the
// read there, which is no failure. Holds no more than one chunk in memory. What `take` throws
// reaches the caller.
using ChunkTaker = std::function<bool(std::string_view chunk)>;
PELGRIN_PLATFORM_API std::optional<durable::IoError> readInChunks(const std::string& path,
                                                                  const ReadRules& rules,
                                                                  std::size_t chunkSize,
                                                                  const ChunkTaker& take);

}  // namespace host::files
