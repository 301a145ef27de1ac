// The seam between libpelgrin-host and its xbel plugin, libpelgrin-xbel.so: the one part of the
// client library that needs GLib (its markup parser). The host library loads the plugin only
// when a desktop record is read, so that hosts and commands that never import never load GLib.
// Both sides are built together, so they share these C++ types; the one export has C linkage
// only so that it is found by a plain name. The host reads the file; the plugin parses it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/desktop_recent.h>

namespace pelgrin::client {

// Takes the record's next chunk, lent for the call; false stops the read.
using ChunkSink = std::function<bool(std::string_view chunk)>;

struct XbelRequest {
  // Hands the record, chunk by chunk in order, to the sink; false when it could not be read to
  // its end (the host knows why).
  std::function<bool(const ChunkSink& sink)> read;
  const DesktopRecordQuery* query = nullptr;
  // Whether the file at each absolute path is a regular file that is there now: the host's look
  // at a batch of items, which never waits on a drive that is away or a file system that does
  // not answer, and shares one bound among all the batches of a read.
  std::function<std::vector<bool>(const std::vector<std::string>& paths)> regularFiles;
};

struct XbelReply {
  std::vector<DesktopRecentItem> items;  // newest first
  std::string error;                     // why the text is no record; empty when it is one
  std::exception_ptr failure;            // what the query or the plugin threw, if anything
};

// Parses the record that `request` reads into the items its query keeps (desktop_recent.h).
// Never throws.
using ReadXbel = void (*)(const XbelRequest* request, XbelReply* reply);

inline constexpr const char* readXbelName = "pelgrinReadXbel";
inline constexpr const char* xbelPluginName = "libpelgrin-xbel.so";

}  // namespace pelgrin::client
