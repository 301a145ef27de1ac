// Writes to the list file that the component has no command for, done through the platform's
// ConfigFile under the same lock and with the same durable write as the component's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <pelgrin/documents.h>
#include <pelgrin/recent_list.h>

#include "client/file_titles.h"

namespace pelgrin::client {

// Gives listed documents the titles `retitled` names, each in its place in the list, then writes
// `newestFirst` as the newest documents of the list in `directory`, in that order, and drops the
// oldest beyond nine, as the component's append does: in one write. The texts must fit the list
// (checkLength). Throws Failure when the list cannot be read or written.
void recordDocuments(const std::filesystem::path& directory, std::span<const Document> newestFirst,
                     const LockWaitCallback& onLockWait, std::span<const Retitling> retitled = {});

}  // namespace pelgrin::client
