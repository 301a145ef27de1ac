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
// escapes (\\, \s, \t, \n, \r). A key given again adds to its list. Lines starting with ';' or
// '#' are comments (<pelgrin/key_file.h>).
//
// The file fails closed. A line that cannot be read, an unknown group or key (named with the
// nearest known one: unknown key "exlude" in [Privacy]; did you mean "exclude"?), a value that
// is neither true nor false, a pattern that can never match: each is told with the file and its
// line and passed over, and the rest of the file applies. A file that cannot be used at all (not
// a regular file, unreadable, over 256 KiB, not UTF-8 text) gives the defaults, and unusable()
// says why: automatic recording then stops until the file is fixed.
//
// Every entry point judges a document by matchCommand: its local path with any query and
// fragment taken off, its escapes decoded, "." and ".." and repeated '/' folded, and that path
// as its symbolic links lead, where looking is safe (judgedPaths).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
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

  // The private places the settings file at `file` sets, read without waiting on it. What is
  // wrong is added to `problems`, one line each, naming the file (and the line, for what is passed
  // over). A file that cannot be used at all gives the defaults alone and unusable(). A missing
  // file gives the defaults, and no problem.
  static PrivatePlaces load(const std::filesystem::path& file, std::vector<std::string>& problems);
  // The same for the text of a settings file read already; `file` names it in the problems.
  static PrivatePlaces fromText(std::string_view text, const std::filesystem::path& file,
                                std::vector<std::string>& problems);

  // Why the settings file cannot be used at all, naming it, if it cannot: automatic recording
  // is then off, and the defaults alone are private.
  const std::optional<std::string>& unusable() const noexcept { return unusable_; }

  // What makes the file at `path` (absolute; taken as written, nothing on disk is looked at)
  // private, if anything does.
  std::optional<PrivateMatch> matchPath(const std::filesystem::path& path) const;
  // The one decision for a document's command: private when any of its judgedPaths is. Only a
  // local file can be private.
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
  std::optional<std::string> unusable_;
  bool followSandboxed_ = true;
};

// The local paths by which the private places judge what `pathOrUri` names, and by which a
// document is found under a folder; none for a web address, a relative path or other text.
// - An absolute path as written, and, when it holds a '?' or '#', also cut there.
// - A file: URI (the scheme in any case, any host: another machine's path is judged as if it
//   were this one's) without its query and fragment, its escapes decoded ("%2F" a '/').
// Each folded ("." and ".." and repeated '/'), and each also with its symbolic links resolved
// where looking is safe: on a local file system in the mount table, never on a drive that is
// away or a file system that may stall (<pelgrin/document_state.h>); where looking stops, the
// rest of the path is taken as written.
PELGRIN_HOST_API std::vector<std::filesystem::path> judgedPaths(std::string_view pathOrUri);

// Whether a judged path of `command` is one of `folders` or lies under it (isUnder): forget
// --under and ForgetUnder pass the folder's own judgedPaths.
PELGRIN_HOST_API bool liesUnder(std::string_view command,
                                std::span<const std::filesystem::path> folders);

// Whether the file at `path` is `folder` or lies under it, by their absolute paths as written
// (".." and "." resolved, nothing on disk looked at).
PELGRIN_HOST_API bool isUnder(const std::filesystem::path& path,
                              const std::filesystem::path& folder);

}  // namespace pelgrin
