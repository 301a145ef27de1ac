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
  bool listed = false;  // in the list already, not among the documents being recorded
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

// Whether `command` is a local file named `name`.
bool isFileNamed(const std::string& command, const std::string& name) {
  const std::optional<std::string> path = localFilePath(command);
  return path && std::filesystem::path(*path).filename() == name;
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

FilesApart withFilesApart(std::vector<Document> newestFirst, const std::vector<Document>& listed) {
  std::vector<Held> held;
  for (const Document& entry : listed) held.push_back(Held{entry.title, entry.command, true});
  std::vector<Retitling> retitled;
  // Oldest first, as they are recorded: each one finds the documents recorded before it.
  for (auto document = newestFirst.rbegin(); document != newestFirst.rend(); ++document) {
    const std::optional<std::string> path = localFilePath(document->command);
    const std::string command = storedText(document->command);
    const std::string name = storedText(document->title);
    if (path && std::filesystem::path(*path).filename() == document->title) {
      const auto find = [&](auto&& matches) {
        return std::find_if(held.begin(), held.end(), matches);
      };
      const auto same = find([&](const Held& h) { return h.command == command; });
      const auto bare = find([&](const Held& h) { return h.title == name; });
      // Another file of this name, under its bare name or told apart already.
      const auto namesake = find([&](const Held& h) { return isFileNamed(h.command, name); });
      if (same != held.end()) {
        document->title = same->title;
      } else if (bare != held.end() && isFileNamed(bare->command, name)) {
        // It is told apart from this one too, where it stands.
        const std::string to = storedText(titleApart(name, *localFilePath(bare->command),
                                                     bare->command, Held{"", command}, held));
        if (bare->listed) {
          retitled.push_back(Retitling{bare->title, to});
        } else {
          // One recorded before this one, in the same call.
          for (auto older = std::next(document); older != newestFirst.rend(); ++older) {
            if (storedText(older->command) == bare->command) older->title = to;
          }
        }
        bare->title = to;
        document->title = titleApart(document->title, *path, command, *bare, held);
      } else if (const auto other = bare != held.end() ? bare : namesake; other != held.end()) {
        document->title = titleApart(document->title, *path, command, *other, held);
      }
    }
    const std::string title = storedText(document->title);
    std::erase_if(held, [&](const Held& h) { return h.title == title; });
    held.push_back(Held{title, command});
  }
  return FilesApart{std::move(newestFirst), std::move(retitled)};
}

std::optional<Retitling> bareNameBack(std::string_view forgotten,
                                      const std::vector<Document>& remaining) {
  const std::size_t apart = forgotten.find(separator);
  if (apart == std::string_view::npos) return std::nullopt;
  const std::string name(forgotten.substr(0, apart));
  const std::string prefix = name + std::string(separator);
  const Document* last = nullptr;
  for (const Document& entry : remaining) {
    if (entry.title == name) return std::nullopt;
    if (!isFileNamed(entry.command, name)) continue;
    if (!entry.title.starts_with(prefix) || last != nullptr) return std::nullopt;
    last = &entry;
  }
  if (last == nullptr) return std::nullopt;
  return Retitling{last->title, name};
}

}  // namespace pelgrin::client
