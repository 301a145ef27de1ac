// The list of recent documents as all contents of a process share it: one open list file,
// "pelgrn.ini" in the host's component data directory, whose group "RecentDocuments" holds one
// key per document (key = title, value = command), oldest first.
//
// ListState is module-level plain data, one copy per process, without a lock: callers must not
// enter the system from two threads at once. It owns the open ConfigFile; currentRoot names a
// content without counting a reference to it.
#pragma once

#include <cstdint>

#include "platform/byte_string.h"
#include "platform/config_file.h"
#include "platform/names.h"

namespace pelgrin {

class PelgrinComponent;

struct ListState {
  platform::ConfigFile* listFile = nullptr;  // the open list file, or none
  std::int32_t liveContents = 0;             // contents constructed and not yet destroyed
  PelgrinComponent* currentRoot = nullptr;   // the folder "open" last ran on, or none
};

// The process's one ListState.
ListState& listState() noexcept;

// Called once by every content's constructor: opens the list file when none is open (when the
// host offers settings and memory), then counts the content, whether or not a file is open.
void enterContent();
// Called once by every content's destructor: forgets `content` as current root, counts it out,
// and closes the list file when the last content goes.
void leaveContent(const PelgrinComponent* content) noexcept;

bool hasListFile() noexcept;

struct Entry {
  platform::ByteString title;
  platform::ByteString command;
};
// The entry at a position; empty strings where no key stands. Only while hasListFile().
Entry readEntry(std::uint16_t position);
// The number of entries. Only while hasListFile().
std::uint16_t entryCount();

}  // namespace pelgrin
