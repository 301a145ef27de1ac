// Private places: the files, folders and applications whose documents are never recorded without
// a person's own act. pelgrind leaves them out of what it follows and refuses other programs'
// records of them; import leaves them out; what a person records by hand is recorded all the
// same. They are set in the settings file, pelgrin.conf (privacySettingsFile()), a key file:
//
//   [Privacy]
//   exclude=~/Private;*.kdbx
//   exclude-applications=org.example.Viewer
//   exclude-defaults=false
//   follow-sandboxed=false
//
// A path pattern is a glob as the shell's (*, ?, [...]; a backslash takes the next character as
// it is), where * and ? never match a '/'; a leading "~" is the home folder. A pattern with a '/'
// must be absolute (after the "~"), and is matched against a file's path and each folder above
// it, so "~/Private" keeps out everything under that folder. One without a '/' is matched
// against each name along the path: "*.kdbx" keeps out every such file, "secret" every file or
// folder of that name. Application names (those the desktop's record gives) are matched whole,
// ignoring case. Unless exclude-defaults=false, hidden files and everything under a hidden
// folder, /tmp, /var/tmp, /dev/shm and the trash are private too.
//
// follow-sandboxed=false keeps the sandboxed applications' own records of recent files out of
// pelgrind's following and of import (<pelgrin/application_records.h>); a value that is neither
// true nor false turns them off too, and is named as a problem.
//
// Values are lists: items separated by ';', with "\;" for a ';' in one, and the key file's
// escapes (\\, \s, \t, \n, \r). A key given again adds to its list. Other groups and keys are
// passed over, and so are lines starting with '#'.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/desktop_recent.h>
#include <pelgrin/export.h>

namespace pelgrin {

// Why something is private, in words for a note or a log line: the pattern as written and where
// ("~/Private" (pelgrin.conf, line 3)), or the default ("/tmp" (a default)).
struct PrivateMatch {
  std::string reason;
};

class PELGRIN_HOST_API PrivatePlaces {
 public:
  // The defaults alone, as when there is no settings file.
  PrivatePlaces();

  // The private places the settings file at `file` sets, read without waiting on it. What cannot
  // be used is added to `problems`, one line each, naming the file: a file that is not a regular
  // file of at most 256 KiB, cannot be read, or is malformed gives the defaults alone; a pattern
  // that can never match (an unclosed '[', a relative path) is named with its line and left out.
  // A missing file gives the defaults, and no problem.
  static PrivatePlaces load(const std::filesystem::path& file, std::vector<std::string>& problems);
  // The same for the text of a settings file read already; `file` names it in the problems.
  static PrivatePlaces fromText(std::string_view text, const std::filesystem::path& file,
                                std::vector<std::string>& problems);

  // What makes the file at `path` (absolute; taken as written, nothing on disk is looked at)
  // private, if anything does.
  std::optional<PrivateMatch> matchPath(const std::filesystem::path& path) const;
  // The same for a document's command: only a local file (<pelgrin/documents.h>, localFileOf)
  // can be private.
  std::optional<PrivateMatch> matchCommand(std::string_view command) const;
  // What makes an item of the desktop's record private: its file, or any application that
  // opened it (a document an excluded application touched is left out, whoever else opened it).
  std::optional<PrivateMatch> matchItem(const DesktopRecentItem& item) const;
  // Whether the sandboxed applications' records are followed and imported.
  bool followSandboxed() const noexcept { return followSandboxed_; }

 private:
  struct Pattern {
    std::string glob;
    bool wholePath = false;  // matched against paths, not names
    PrivateMatch origin;
  };
  struct Application {
    std::string name;
    PrivateMatch origin;
  };

  void addDefaults();

  std::vector<Pattern> patterns_;
  std::vector<Application> applications_;
  bool hidden_ = true;  // hidden files and folders are private
  bool followSandboxed_ = true;
};

// Whether the file at `path` is `folder` or lies under it, by their absolute paths as written
// (".." and "." resolved, nothing on disk looked at).
PELGRIN_HOST_API bool isUnder(const std::filesystem::path& path,
                              const std::filesystem::path& folder);

}  // namespace pelgrin
