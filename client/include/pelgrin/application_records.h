// The sandboxed applications' own records of recent files. A sandboxed application's toolkit
// keeps its record in the application's own data folder rather than the desktop's:
//   ~/.var/app/APP-ID/data/recently-used.xbel            (an application of the app folders)
//   ~/snap/NAME/current/.local/share/recently-used.xbel  (a snap; `current` links a revision)
// An application given a document through the document portal names it by the portal's own path,
// /run/user/UID/doc/DOC-ID/NAME (or /run/flatpak/doc/...), which means nothing outside the
// sandbox: the portal's service turns the document's id back into the file's path on the host.
//
// Pure functions of the environment ($HOME) and the file system: nothing is made or changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/error.h>
#include <pelgrin/export.h>

namespace pelgrin {

enum class SandboxKind { appFolder, snap };

// Where the records of one kind live: a folder holding one folder per application.
struct SandboxLayout {
  SandboxKind kind;
  std::filesystem::path applications;  // ~/.var/app or ~/snap
  std::filesystem::path inside;        // from an application's folder to its record
};

// The two layouts under the home folder; directoryUnusable when no home folder is known.
PELGRIN_HOST_API Result<std::vector<SandboxLayout>> sandboxLayouts();

// Whether `name` may be an application's id or a snap's name: letters, digits, '.', '-', '_',
// at most 255 bytes, not starting with '.'. Other folders are no applications' (and their names
// could not stand in a file name of ours).
PELGRIN_HOST_API bool isApplicationId(std::string_view name);

struct ApplicationRecord {
  SandboxKind kind;
  std::string application;  // the application's id, or the snap's name
  std::filesystem::path file;
};

// The records of the applications that have one now, in no particular order, at most `most`
// of them (a home folder of thousands is hostile, not a person's).
PELGRIN_HOST_API std::vector<ApplicationRecord> applicationRecords(std::size_t most = 1024);

// A path that the document portal hands into a sandbox: the document's id and the path from the
// document's own name on (NAME, or NAME/inner/path for a folder shared whole).
struct PortalDocument {
  std::string id;
  std::filesystem::path rest;
};

// The portal document that `path` (absolute) names, when it lies in one of the portal's folders:
// /run/user/UID/doc (this user's UID), /run/flatpak/doc, or $XDG_RUNTIME_DIR/doc where the
// portal mounts them on the host; directly or under by-app/APP-ID.
PELGRIN_HOST_API std::optional<PortalDocument> portalDocument(const std::filesystem::path& path);

}  // namespace pelgrin
