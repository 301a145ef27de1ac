// pelgrin-menu --tray against a stand-in StatusNotifierWatcher on a session bus of the test's own
// (dbus-run-session): it registers, its dbusmenu lists the nine titles newest first, follows
// another process's record with LayoutUpdated, and opens a clicked entry through a stub opener;
// it pauses and resumes recording when clicked and follows a pause made or ended elsewhere, or
// ending at its time; without a watcher it says so and gives 1.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/recording_pause.h>

#include "hosts/common/pause_end.h"
#include "tests/support/files.h"
#include "tests/support/opener_stub.h"

namespace pelgrin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

int runCli(const std::vector<std::string>& arguments) {
  std::string command = PELGRIN_CLI_PATH;
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  return std::system((command + " >/dev/null").c_str());
}

constexpr const char* watcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr) << "run the test under dbus-run-session";
    fs::create_directories(listDirectory);
    fs::create_directories(documents);
    std::vector<std::string> add{"--dir", listDirectory.string(), "add"};
    for (int i = 1; i <= 9; ++i) {
      const fs::path file = documents / ("doc" + std::to_string(i) + ".txt");
      writeText(file, "x");
      add.push_back(file.string());
    }
    ASSERT_EQ(runCli(add), 0);
  }
  void TearDown() override {
    if (menu > 0) {
      ::kill(menu, SIGTERM);
      ::waitpid(menu, nullptr, 0);
    }
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) g_object_unref(bus);
  }

  // Owns the watcher's name and takes in registrations.
  void standInWatcher() {
    node = g_dbus_node_info_new_for_xml(watcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          // A name, or a path whose item lives at the caller.
          static_cast<TrayTest*>(self)->item = service[0] == '/' ? sender : service;
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration = g_dbus_connection_register_object(
        bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);
  }

  void startMenu() {
    menu = ::fork();
    if (menu == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("PELGRIN_OPENER", opener.program().c_str(), 1);
      ::execl(PELGRIN_MENU_PATH, PELGRIN_MENU_PATH, "--tray", "--dir", listDirectory.c_str(),
              nullptr);
      ::_exit(127);
    }
  }

  // The labels of the menu's items, in order (the separator's empty), and their ids.
  std::vector<std::string> labels(std::vector<int>* ids = nullptr) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::vector<std::string> result;
    if (reply == nullptr) return result;
    GVariant* children = nullptr;
    g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
    for (gsize index = 0; index < g_variant_n_children(children); ++index) {
      GVariant* boxed = g_variant_get_child_value(children, index);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* properties = g_variant_get_child_value(child, 1);
      if (ids != nullptr) {
        gint32 id = 0;
        g_variant_get_child(child, 0, "i", &id);
        ids->push_back(id);
      }
      const gchar* label = "";
      g_variant_lookup(properties, "label", "&s", &label);
      result.emplace_back(label);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(reply);
    return result;
  }

  // Clicks the item labelled `label` in the layout shown now.
  void click(const std::string& label) {
    std::vector<int> ids;
    const std::vector<std::string> shown = labels(&ids);
    const auto found = std::find(shown.begin(), shown.end(), label);
    ASSERT_NE(found, shown.end()) << "no item " << label;
    GVariant* clicked = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", ids[found - shown.begin()], "clicked", g_variant_new_int32(0), 0u),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
  }

  // Counts the item's LayoutUpdated signals in `updates`.
  guint countLayoutUpdates() {
    return g_dbus_connection_signal_subscribe(
        bus, item.c_str(), "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer count) { ++*static_cast<int*>(count); },
        &updates, nullptr);
  }

  TemporaryDirectory directory;
  fs::path listDirectory = directory.path() / "list";
  fs::path documents = directory.path() / "documents";
  StubOpener opener{directory.path()};
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::string item;
  pid_t menu = -1;
  int updates = 0;
};

TEST_F(TrayTest, ListsTheNineFollowsOthersAndOpensWhatIsClicked) {
  standInWatcher();
  startMenu();
  ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no RegisterStatusNotifierItem";
  std::vector<int> before;
  const std::vector<std::string> shown = labels(&before);
  ASSERT_EQ(shown.size(), 14u);
  // Each with its key as the access key; an underscore of a title doubled.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(shown[i], "_" + std::to_string(i + 1) + " doc" + std::to_string(9 - i) + ".txt");
  }
  EXPECT_EQ(shown[10], "Clear recent documents");
  EXPECT_EQ(shown[11], "Remove missing documents");
  EXPECT_EQ(shown[13], "Pause recording");

  const guint subscription = countLayoutUpdates();
  const fs::path added = documents / "my_notes.txt";
  writeText(added, "x");
  ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", added.string()}), 0);
  EXPECT_TRUE(eventually([&] { return updates > 0; }));
  std::vector<int> after;
  EXPECT_EQ(labels(&after).front(), "_1 my__notes.txt");
  g_dbus_connection_signal_unsubscribe(bus, subscription);

  // The first entry of the layout before the change names nothing now; the new first opens.
  EXPECT_NE(before.front(), after.front()) << "an id of an older layout must not name the new";
  for (const int id : {before.front(), after.front()}) {
    GVariant* clicked = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
  }
  EXPECT_EQ(opener.arguments(1), std::vector<std::string>{fileUri(added)});
}

// An editor that writes the list in place (truncates it and writes it again) is heard.
TEST_F(TrayTest, HearsAnEditOfTheListInPlace) {
  standInWatcher();
  startMenu();
  ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no RegisterStatusNotifierItem";
  const fs::path list = listDirectory / "pelgrn.ini";
  const std::string before = readText(list);
  const fs::path added = documents / "added.txt";
  writeText(added, "x");
  ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", added.string()}), 0);
  ASSERT_TRUE(eventually([&] { return labels(nullptr).front() == "_1 added.txt"; }));

  const guint subscription = countLayoutUpdates();
  {
    std::ofstream inPlace(list, std::ios::binary | std::ios::trunc);
    inPlace << before;
  }
  EXPECT_TRUE(eventually([&] { return updates > 0; }));
  EXPECT_EQ(labels(nullptr).front(), "_1 doc9.txt");
  g_dbus_connection_signal_unsubscribe(bus, subscription);
}

// Each step, by a click in the panel or by another process writing the pause file, is followed by
// LayoutUpdated and a layout ending as the pause now is; a timed pause ends by itself.
TEST_F(TrayTest, PausesAndResumesWhenClickedAndFollowsThePauseFile) {
  standInWatcher();
  startMenu();
  ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no RegisterStatusNotifierItem";
  const std::vector<std::string> notPaused{"Pause recording"};
  const auto paused = [](std::int64_t until) {
    return std::vector<std::string>{"Recording paused " + hosts::pauseEnd({until}),
                                    "Resume recording"};
  };
  const auto tail = [&] {
    std::vector<std::string> shown = labels();
    // What follows the separator after "Remove missing documents".
    const auto after = std::find(shown.begin(), shown.end(), "Remove missing documents");
    return after == shown.end() ? shown : std::vector<std::string>(after + 2, shown.end());
  };
  ASSERT_EQ(tail(), notPaused);

  const guint subscription = countLayoutUpdates();
  const std::int64_t now = hosts::secondsNow();
  const struct {
    const char* step;
    std::function<void()> act;
    std::vector<std::string> shown;
    std::optional<bool> written;  // whether the click left a pause in the pause file
  } steps[] = {
      {"click Pause recording", [&] { click("Pause recording"); }, paused(0), true},
      {"click Resume recording", [&] { click("Resume recording"); }, notPaused, false},
      {"another process pauses for two hours",
       [&] { ASSERT_TRUE(pauseRecording(listDirectory, std::chrono::hours(2), now).ok()); },
       paused(now + 7200),
       {}},
      {"another process resumes",
       [&] { ASSERT_TRUE(resumeRecording(listDirectory).ok()); },
       notPaused,
       {}},
      {"another process pauses for three seconds",
       [&] {
         ASSERT_TRUE(
             pauseRecording(listDirectory, std::chrono::seconds(3), hosts::secondsNow()).ok());
       },
       {},
       {}},
      {"the pause ends at its time", [] {}, notPaused, {}},
  };
  for (const auto& each : steps) {
    SCOPED_TRACE(each.step);
    const int before = updates;
    each.act();
    // The three seconds' end is not known before the step: any paused line will do.
    const auto shownNow = [&] {
      const std::vector<std::string> shown = tail();
      if (!each.shown.empty()) return shown == each.shown;
      return shown.size() == 2 && shown[1] == "Resume recording";
    };
    EXPECT_TRUE(eventually([&] { return updates > before && shownNow(); }))
        << ::testing::PrintToString(tail());
    if (each.written) {
      EXPECT_EQ(currentPause(listDirectory, hosts::secondsNow()).has_value(), *each.written);
    }
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
}

TEST_F(TrayTest, WithoutAWatcherSaysSoAndGivesOne) {
  const std::string command = std::string("QT_QPA_PLATFORM=offscreen ") + PELGRIN_MENU_PATH +
                              " --tray --dir '" + listDirectory.string() + "' 2>" +
                              (directory.path() / "err").string();
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string said = readText(directory.path() / "err");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("StatusNotifierWatcher"), std::string::npos) << said;
}

}  // namespace
}  // namespace pelgrin::testing
