// The application's settings: what fillSettings puts in a holder after a host chose a directory
// or chose none, and what pathSetting reads.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include "hostplatform/host_control.h"

namespace {

using platform::application;
using platform::componentDataDirectoryKey;
using platform::pathSetting;
using platform::SettingsHolder;

TEST(SettingsTest, AChosenDirectoryIsTheComponentDataDirectory) {
  host::useSettingsDirectory("/var/lib/pelgrin");
  SettingsHolder holder;
  application().fillSettings(holder);
  ASSERT_NE(holder.settings(), nullptr);
  EXPECT_EQ(pathSetting(holder.settings(), componentDataDirectoryKey, 0xFFFF).view(),
            "/var/lib/pelgrin");
  for (const std::uint16_t other : {0, 20, 22, 0xFFFF}) {
    EXPECT_TRUE(pathSetting(holder.settings(), other, 0xFFFF).empty()) << other;
  }

  // A holder filled earlier stays valid when the host chooses again.
  host::useSettingsDirectory("/home/user/.pelgrin");
  EXPECT_EQ(pathSetting(holder.settings(), componentDataDirectoryKey, 0xFFFF).view(),
            "/home/user/.pelgrin");
  host::useNoSettings();
}

TEST(SettingsTest, NoSettingsLeavesTheHolderEmpty) {
  host::useSettingsDirectory("/var/lib/pelgrin");
  host::useNoSettings();
  SettingsHolder holder;
  application().fillSettings(holder);
  EXPECT_EQ(holder.settings(), nullptr);
  EXPECT_TRUE(pathSetting(nullptr, componentDataDirectoryKey, 0xFFFF).empty());
}

}  // namespace
