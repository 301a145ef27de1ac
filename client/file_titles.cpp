// Telling files of one name apart by their folders.
#include "client/file_titles.h"

#include <algorithm>
#include <filesystem>

#include "client/calls.h"
#include "client/file_uri.h"

namespace pelgrin::client {
namespace {

constexpr std::string_view separator = " \u2014 ";

struct Held {
  std::string title;
  std::string command;
};

// The folders of an absolute path's parent, outermost first: "/home/u/b/x" gives home, u, b.
std::vector<std::string> foldersOf(const std::string& path) {
  std::vector<std::string> folders;
  for (const auto& part : std::filesystem::path(path).parent_path().relative_path()) {
    if (!part.empty()) folders.push_back(part.string());
  }
  return folders;
}

// The last `count` of `folders`, joined by '/'.
std::string lastFolders(const std::vector<std::string>& folders, std::size_t count) {
  std::string joined;
  for (std::size_t i = folders.size() - count; i < folders.size(); ++i) {
    if (!joined.empty()) joined += '/';
    joined += folders[i];
  }
  return joined;
}

bool sameEnd(const std::vector<std::string>& a, const std::vector<std::string>& b,
             std::size_t count) {
  return a.size() >= count && b.size() >= count &&
         std::equal(a.end() - static_cast<std::ptrdiff_t>(count), a.end(),
                    b.end() - static_cast<std::ptrdiff_t>(count));
}

const Held* titled(const std::vector<Held>& held, const std::string& title) {
  const auto found =
      std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.title == title; });
  return found == held.end() ? nullptr : &*found;
}

// The title for the file at `path`, named `name`, that `other` (another document) holds: the
// name and the shortest end of the file's folder path that `other`'s does not end with and that
// no third document holds. `command` is the file's, as stored.
std::string titleApart(const std::string& name, const std::string& path, const std::string& command,
                       const Held& other, const std::vector<Held>& held) {
  const std::vector<std::string> folders = foldersOf(path);
  const std::optional<std::string> otherPath = localFilePath(other.command);
  const std::vector<std::string> otherFolders =
      otherPath ? foldersOf(*otherPath) : std::vector<std::string>{};
  for (std::size_t count = 1; count <= folders.size(); ++count) {
    if (otherPath && sameEnd(folders, otherFolders, count)) continue;
    std::string title = name + std::string(separator) + lastFolders(folders, count);
    const Held* holder = titled(held, storedText(title));
    if (holder == nullptr || holder->command == command) return title;
  }
  return name + std::string(separator) + "/" + lastFolders(folders, folders.size());
}

}  // namespace

std::vector<Document> withFilesApart(std::vector<Document> newestFirst,
                                     const std::vector<Document>& listed) {
  std::vector<Held> held;
  for (const Document& entry : listed) held.push_back(Held{entry.title, entry.command});
  // Oldest first, as they are recorded: each one finds the documents recorded before it.
  for (auto document = newestFirst.rbegin(); document != newestFirst.rend(); ++document) {
    const std::optional<std::string> path = localFilePath(document->command);
    const std::string command = storedText(document->command);
    if (path && std::filesystem::path(*path).filename() == document->title) {
      const auto same = std::find_if(held.begin(), held.end(),
                                     [&](const Held& h) { return h.command == command; });
      const Held* other = titled(held, storedText(document->title));
      if (same != held.end()) {
        document->title = same->title;
      } else if (other != nullptr && other->command != command) {
        document->title = titleApart(document->title, *path, command, *other, held);
      }
    }
    const std::string title = storedText(document->title);
    std::erase_if(held, [&](const Held& h) { return h.title == title; });
    held.push_back(Held{title, command});
  }
  return newestFirst;
}

}  // namespace pelgrin::client
