// Reading a whole file into memory: the one reader for everyone who does (the list file, the
// MIME database's glob files, the desktop's record of recent files). It never blocks on what is
// not a regular file and never reads more than its caller allows, so that a hostile path (a
// device, a named pipe with no writer, a huge sparse file) ends in a clean refusal that says why.
// Its system calls go through the file layer's table (durable_file.h), but for the wait on a pipe.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

#include "hostplatform/services/descriptor.h"
#include "hostplatform/services/durable_file.h"
#include "platform/export.h"

namespace host::files {

struct ReadRules {
  std::size_t cap = 0;  // the most bytes read; a larger file is refused (EFBIG)
  // Whether a pipe is read too (a named pipe, or /dev/fd/N of a shell's process substitution),
  // waiting for its writer to finish. A named pipe that no one writes is refused all the same.
  bool pipes = false;
};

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

}  // namespace host::files
