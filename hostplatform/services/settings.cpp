// The host application's settings: one global Application that offers a Settings object when a
// host chose a data directory (host::useSettingsDirectory) and none otherwise.
//
// The Settings object, once made, lives as long as the process: holders borrow it, so choosing
// another directory changes it in place, and useNoSettings only stops offering it.
#include "platform/settings.h"

#include <memory>
#include <string>

#include "hostplatform/host_control.h"

namespace platform {

class Settings {
 public:
  explicit Settings(std::string dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}

  const std::string& dataDirectory() const noexcept { return dataDirectory_; }
  void setDataDirectory(const std::string& directory) { dataDirectory_ = directory; }

 private:
  std::string dataDirectory_;
};

namespace {

class HostApplication final : public Application {
 public:
  void fillSettings(SettingsHolder& holder) override {
    holder.hold(offered_ ? settings_.get() : nullptr);
  }

  void useDirectory(const std::string& directory) {
    if (settings_ == nullptr) {
      settings_ = std::make_unique<Settings>(directory);
    } else {
      settings_->setDataDirectory(directory);
    }
    offered_ = true;
  }

  void offerNothing() noexcept { offered_ = false; }

 private:
  std::unique_ptr<Settings> settings_;
  bool offered_ = false;
};

HostApplication& hostApplication() {
  static HostApplication instance;
  return instance;
}

}  // namespace

SettingsHolder::~SettingsHolder() = default;

Application& application() {
  return hostApplication();
}

ByteString pathSetting(const Settings* settings, std::uint16_t key, std::uint16_t /*options*/) {
  if (settings == nullptr || key != componentDataDirectoryKey) return ByteString();
  return ByteString(settings->dataDirectory());
}

}  // namespace platform

namespace host {

void useSettingsDirectory(const std::string& directory) {
  platform::hostApplication().useDirectory(directory);
}

void useNoSettings() {
  platform::hostApplication().offerNothing();
}

}  // namespace host
