// Forgetting documents, which the component has no command for, done on the list file through
// the platform's ConfigFile: the same lock and atomic, durable write as a record, and only the
// list's group touched. Contents alive in this or another process read the change when they next
// use the list, as they read any other process's records.
#include <pelgrin/recent_list.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <pelgrin/names.h>

#include "client/calls.h"
#include "client/contents.h"
#include "client/list_file.h"
#include "platform/config_file.h"
#include "platform/list_limit.h"
#include "platform/wide_string.h"

namespace pelgrin {
namespace {

// The list file, read, with the list's group selected. A file that exists but cannot be read
// fails the call: writing it back from an empty copy would lose every document in it.
std::unique_ptr<platform::ConfigFile> openList(const std::filesystem::path& directory) {
  const host::FailureScope failures;
  auto file = std::make_unique<platform::ConfigFile>();
  file->open(platform::ByteString((directory / listFileName).string()));
  file->selectGroup(platform::ByteString(listGroupName));
  client::throwIfFailed(failures);
  return file;
}

// The services report why a flush failed; this is only for one that failed without saying so.
[[noreturn]] void failedToWrite(const std::filesystem::path& directory) {
  throw Failure(
      Error{ErrorKind::writeFailed, (directory / listFileName).string(), "unknown reason"});
}

void flushList(platform::ConfigFile& file, const std::filesystem::path& directory) {
  if (!file.flush()) failedToWrite(directory);
}

std::vector<platform::ByteString> keys(platform::ConfigFile& file) {
  std::vector<platform::ByteString> names;
  const std::uint16_t count = file.keyCount();
  for (std::uint16_t position = 0; position < count; ++position) {
    names.push_back(file.keyName(position));
  }
  return names;
}

platform::ByteString stored(std::string_view text) {
  // As the component stores it: the text's UTF-16 form in UTF-8.
  return platform::toByteString(client::wide(text));
}

// Gives the document titled `from` the title `to` where it stands: every key after it is
// written again after it, as a write moves a key last, so that the order stays.
void retitle(platform::ConfigFile& file, const client::Retitling& retitling) {
  const platform::ByteString from = stored(retitling.from);
  std::optional<platform::ByteString> command;
  std::vector<std::pair<platform::ByteString, platform::ByteString>> after;
  const std::uint16_t count = file.keyCount();
  for (std::uint16_t position = 0; position < count; ++position) {
    platform::ByteString name = file.keyName(position);
    if (command) {
      after.emplace_back(std::move(name), file.value(position));
    } else if (name == from) {
      command = file.value(position);
    }
  }
  if (!command) return;
  file.deleteKey(from);
  file.writeKey(stored(retitling.to), *command);
  for (const auto& [name, value] : after) file.writeKey(name, value);
}

// The list's documents as stored, oldest first.
std::vector<Document> documentsOf(platform::ConfigFile& file) {
  std::vector<Document> documents;
  const std::uint16_t count = file.keyCount();
  for (std::uint16_t position = 0; position < count; ++position) {
    documents.push_back(Document{std::string(file.keyName(position).view()),
                                 std::string(file.value(position).view())});
  }
  return documents;
}

}  // namespace

namespace client {

void recordDocuments(const std::filesystem::path& directory, std::span<const Document> newestFirst,
                     const LockWaitCallback& onLockWait, std::span<const Retitling> retitled) {
  const auto file = openList(directory);
  for (const Retitling& retitling : retitled) retitle(*file, retitling);
  for (auto document = newestFirst.rbegin(); document != newestFirst.rend(); ++document) {
    file->writeKey(stored(document->title), stored(document->command));
  }
  const auto watch = client::relayLockWaits(onLockWait);
  if (!flushTrimmed(*file)) failedToWrite(directory);
}

}  // namespace client

namespace {

// Deletes the document stored under `key`, if the list holds it; the last of files told apart by
// their folders takes its bare name back.
bool forgetStored(platform::ConfigFile& file, const platform::ByteString& key) {
  const std::vector<platform::ByteString> names = keys(file);
  if (std::find(names.begin(), names.end(), key) == names.end()) return false;
  file.deleteKey(key);
  if (const auto back = client::bareNameBack(key.view(), documentsOf(file))) retitle(file, *back);
  return true;
}

}  // namespace

Result<void> forgetDocument(const std::filesystem::path& directory, std::string_view title,
                            const LockWaitCallback& onLockWait) {
  return client::runCall([&] {
    // A title cut to what the list holds could name another document.
    client::checkLength("title", title);
    const auto file = openList(directory);
    if (!forgetStored(*file, stored(title))) {
      throw Failure(client::noEntryTitled(directory / listFileName, title));
    }
    const auto watch = client::relayLockWaits(onLockWait);
    flushList(*file, directory);
  });
}

Result<std::vector<std::string>> forgetDocuments(const std::filesystem::path& directory,
                                                 std::span<const std::string> titles,
                                                 const LockWaitCallback& onLockWait) {
  return client::runCall([&] {
    const auto file = openList(directory);
    std::vector<std::string> forgotten;
    for (const std::string& title : titles) {
      // A title longer than the list holds names nothing in it.
      if (title.size() <= maxTextBytes && forgetStored(*file, stored(title))) {
        forgotten.push_back(title);
      }
    }
    if (forgotten.empty()) return forgotten;
    const auto watch = client::relayLockWaits(onLockWait);
    flushList(*file, directory);
    return forgotten;
  });
}

Result<std::uint32_t> clearDocuments(const std::filesystem::path& directory,
                                     const LockWaitCallback& onLockWait) {
  return client::runCall([&] {
    const auto file = openList(directory);
    const std::vector<platform::ByteString> names = keys(*file);
    if (names.empty()) return std::uint32_t{0};
    for (const platform::ByteString& name : names) file->deleteKey(name);
    const auto watch = client::relayLockWaits(onLockWait);
    flushList(*file, directory);
    return static_cast<std::uint32_t>(names.size());
  });
}

}  // namespace pelgrin
