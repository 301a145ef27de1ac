// ConfigFile: an INI document held in memory (host/services/ini_text.h), read from its path by
// open and written back whole by flush (host/services/durable_file.h).
//
// A file that exists but cannot be read (no permission, an I/O error, a directory) leaves the
// object empty, and flush then refuses to write: replacing such a file with only what this
// object holds would destroy the groups we never saw. A missing file, or a path through a
// non-directory, simply reads as empty.
#include "platform/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "host/host_control.h"
#include "host/services/durable_file.h"
#include "host/services/ini_text.h"

namespace platform {
namespace {

constexpr std::size_t countLimit = 0xFFFF;

// Recording must not throw out of the paths that promise not to.
void recordFailure(const std::string& path, const std::string& reason) noexcept {
  try {
    host::recordError(path, reason);
  } catch (...) {
  }
}

bool readsAsMissing(int code) noexcept {
  return code == ENOENT || code == ENOTDIR;
}

}  // namespace

class ConfigFile::Impl {
 public:
  void open(std::string path) {
    path_ = std::move(path);
    document_ = {};
    unreadable_.reset();
    try {
      std::string content;
      std::optional<host::durable::IoError> error = host::durable::readFile(path_, content);
      if (!error) {
        document_ = host::ini::IniDocument::parse(content);
      } else if (!readsAsMissing(error->code)) {
        unreadable_ = error->reason;
        recordFailure(path_, error->reason);
      }
    } catch (const std::exception&) {
      document_ = {};
      unreadable_ = std::strerror(ENOMEM);
      recordFailure(path_, *unreadable_);
    }
    selected_ = document_.findGroup(selectedName_);
  }

  void selectGroup(std::string_view name) {
    selectedName_ = name;
    selected_ = document_.findGroup(name);
  }

  std::uint16_t keyCount() const noexcept {
    if (selected_ == nullptr) return 0;
    return static_cast<std::uint16_t>(std::min(selected_->keyCount(), countLimit));
  }

  std::optional<host::ini::KeyValue> at(std::uint16_t position) const {
    if (selected_ == nullptr) return std::nullopt;
    return selected_->at(position);
  }

  void writeKey(std::string_view key, std::string_view value) {
    if (selected_ == nullptr) selected_ = &document_.group(selectedName_);
    selected_->write(key, value);
  }

  void deleteKey(std::string_view key) {
    if (selected_ != nullptr) selected_->erase(key);
  }

  bool flush() noexcept {
    try {
      if (unreadable_) {
        recordFailure(path_, *unreadable_);
        return false;
      }
      const std::string text = document_.write();
      if (auto error = host::durable::replaceFile(path_, text)) {
        recordFailure(path_, error->reason);
        return false;
      }
      return true;
    } catch (const std::exception& failure) {
      recordFailure(path_, failure.what());
      return false;
    }
  }

 private:
  std::string path_;
  host::ini::IniDocument document_;
  std::string selectedName_;
  host::ini::IniGroup* selected_ = nullptr;  // null while the document has no such group
  std::optional<std::string> unreadable_;    // why the file at path_ could not be read
};

ConfigFile::ConfigFile() : impl_(std::make_unique<Impl>()) {}
ConfigFile::~ConfigFile() = default;

void ConfigFile::open(const ByteString& path) {
  impl_->open(std::string(path.view()));
}
void ConfigFile::selectGroup(const ByteString& group) {
  impl_->selectGroup(group.view());
}
std::uint16_t ConfigFile::keyCount() {
  return impl_->keyCount();
}

ByteString ConfigFile::keyName(std::uint16_t position) {
  const auto entry = impl_->at(position);
  return entry ? ByteString(entry->key) : ByteString();
}

ByteString ConfigFile::value(std::uint16_t position) {
  const auto entry = impl_->at(position);
  return entry ? ByteString(entry->value) : ByteString();
}

void ConfigFile::writeKey(const ByteString& key, const ByteString& value) {
  impl_->writeKey(key.view(), value.view());
}

void ConfigFile::deleteKey(const ByteString& key) {
  impl_->deleteKey(key.view());
}
bool ConfigFile::flush() {
  return impl_->flush();
}

}  // namespace platform
