// The host application's settings: the global application object fills a SettingsHolder with
// its settings object (or leaves it empty when it has none), and pathSetting reads a directory
// from it. The settings object belongs to the application; a holder only borrows it.
#pragma once

#include <cstdint>

#include "byte_string.h"
#include "export.h"

namespace platform {

class Settings;

// Two words: the holder's table and the borrowed settings pointer, null until filled.
class PELGRIN_PLATFORM_API SettingsHolder {
 public:
  SettingsHolder() noexcept = default;
  SettingsHolder(const SettingsHolder&) = delete;
  SettingsHolder& operator=(const SettingsHolder&) = delete;
  virtual ~SettingsHolder();

  const Settings* settings() const noexcept { return settings_; }
  void hold(const Settings* settings) noexcept { settings_ = settings; }

 private:
  const Settings* settings_ = nullptr;
};

// The application object. Slots 0 to 14 belong to the host application and are not used by
// components.
class Application {
 public:
  virtual void reserved0() {}
  virtual void reserved1() {}
  virtual void reserved2() {}
  virtual void reserved3() {}
  virtual void reserved4() {}
  virtual void reserved5() {}
  virtual void reserved6() {}
  virtual void reserved7() {}
  virtual void reserved8() {}
  virtual void reserved9() {}
  virtual void reserved10() {}
  virtual void reserved11() {}
  virtual void reserved12() {}
  virtual void reserved13() {}
  virtual void reserved14() {}
  // slot 15: fills `holder` with the settings object, or leaves it empty when there is none.
  virtual void fillSettings(SettingsHolder& holder) = 0;

 protected:
  ~Application() = default;
};

static_assert(sizeof(SettingsHolder) == 2 * sizeof(void*));

PELGRIN_PLATFORM_API Application& application();

// The settings key that names the directory of a component's private files.
inline constexpr std::uint16_t componentDataDirectoryKey = 21;

// The directory stored under `key`, or an empty string when the settings hold none. `options`
// is reserved; the host passes 0xFFFF.
PELGRIN_PLATFORM_API ByteString pathSetting(const Settings* settings, std::uint16_t key,
                                            std::uint16_t options);

}  // namespace platform
