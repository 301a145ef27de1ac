// Forgetting documents through the platform's ConfigFile, reporting failures that the host
// services recorded as the host's last error.
#include "hosts/cli/list_file.h"

#include <memory>
#include <string>
#include <vector>

#include "hostplatform/host_control.h"
#include "hosts/cli/contents.h"
#include "hosts/cli/failure.h"
#include "hosts/cli/locations.h"
#include "hosts/cli/output.h"
#include "platform/config_file.h"
#include "platform/wide_string.h"

namespace pelgrin::cli {
namespace {

std::string describe(const host::HostError& error) {
  return error.path + ": " + error.reason;
}

// The list file, read, with the list's group selected. Throws Failure when the file exists but
// cannot be read: writing it back from an empty copy would lose every document in it.
std::unique_ptr<platform::ConfigFile> openList(const std::filesystem::path& listFile) {
  auto file = std::make_unique<platform::ConfigFile>();
  host::clearLastError();
  file->open(platform::ByteString(listFile.string()));
  if (const auto error = host::lastError()) throw Failure("cannot read " + describe(*error));
  file->selectGroup(listGroupName);
  return file;
}

void flushList(platform::ConfigFile& file, const std::filesystem::path& listFile) {
  host::clearLastError();
  const bool written = file.flush();
  if (const auto error = host::lastError()) throw Failure("cannot write " + describe(*error));
  if (!written) throw Failure("cannot write " + listFile.string() + ": unknown reason");
}

std::vector<platform::ByteString> keys(platform::ConfigFile& file) {
  std::vector<platform::ByteString> names;
  const std::uint16_t count = file.keyCount();
  for (std::uint16_t position = 0; position < count; ++position) {
    names.push_back(file.keyName(position));
  }
  return names;
}

}  // namespace

void forgetDocument(const std::filesystem::path& listFile, std::string_view title) {
  // The component stores a title as its UTF-16 form in UTF-8, so the key is found the same way.
  const platform::ByteString key = platform::toByteString(wide(title));
  const auto file = openList(listFile);
  bool found = false;
  for (const platform::ByteString& name : keys(*file)) found = found || name == key;
  if (!found) {
    throw Failure("no recent document is titled \"" + printable(key.view()) + "\"");
  }
  file->deleteKey(key);
  flushList(*file, listFile);
}

std::uint32_t clearDocuments(const std::filesystem::path& listFile) {
  const auto file = openList(listFile);
  const std::vector<platform::ByteString> names = keys(*file);
  if (names.empty()) return 0;
  for (const platform::ByteString& name : names) file->deleteKey(name);
  flushList(*file, listFile);
  return static_cast<std::uint32_t>(names.size());
}

}  // namespace pelgrin::cli
