// pelgrin-menu --tray against a stand-in StatusNotifierWatcher on a session bus of the test's own
// (dbus-run-session): it registers, its dbusmenu lists the nine titles newest first, follows
// another process's record with LayoutUpdated, and opens a clicked entry through a stub opener;
// it pauses and resumes recording when clicked and follows a pause made or ended elsewhere, or
// ending at its time. It waits for a watcher and registers with each that appears, one item a
// session; it shows what the list source knows of each document (gone, on a drive that is away)
// again when the menu is about to show, with safe labels and icons the installed themes have.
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
#include "tests/support/hostile_titles.h"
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

  // An item of the layout as the panel gets it.
  struct Item {
    std::string label;
    std::string icon;
    bool enabled = true;
  };
  std::vector<Item> items() {
    std::vector<Item> result;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return result;
    GVariant* children = nullptr;
    g_variant_get(reply, "(u(ia{sv}@av))", nullptr, nullptr, nullptr, &children);
    for (gsize index = 0; index < g_variant_n_children(children); ++index) {
      GVariant* boxed = g_variant_get_child_value(children, index);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* properties = g_variant_get_child_value(child, 1);
      const gchar* label = "";
      const gchar* icon = "";
      gboolean enabled = TRUE;
      g_variant_lookup(properties, "label", "&s", &label);
      g_variant_lookup(properties, "icon-name", "&s", &icon);
      g_variant_lookup(properties, "enabled", "b", &enabled);
      result.push_back({label, icon, enabled != FALSE});
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(reply);
    return result;
  }

  // What AboutToShow(0) answers: whether the panel must fetch the layout again.
  bool aboutToShow() {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                    "AboutToShow", g_variant_new("(i)", 0), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply == nullptr) return false;
    gboolean needed = FALSE;
    g_variant_get(reply, "(b)", &needed);
    g_variant_unref(reply);
    return needed != FALSE;
  }

  // The panel going away: the watcher's name released.
  void watcherGone() {
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    ASSERT_NE(released, nullptr);
    g_variant_unref(released);
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    registration = 0;
    if (node != nullptr) g_dbus_node_info_unref(node);
    node = nullptr;
    item.clear();
  }

  bool menuRuns() { return menu > 0 && ::waitpid(menu, nullptr, WNOHANG) == 0; }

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

// A settings file that cannot be used turns recording off, and the panel's menu says so above
// the pause's items.
TEST_F(TrayTest, SaysRecordingIsOffWhileTheSettingsFileCannotBeUsed) {
  const fs::path config = directory.path() / "config";
  fs::create_directories(config / "pelgrin" / "pelgrin.conf");  // a folder
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  standInWatcher();
  startMenu();
  if (before) {
    ::setenv("XDG_CONFIG_HOME", before->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no RegisterStatusNotifierItem";
  const std::vector<std::string> shown = labels();
  ASSERT_EQ(shown.size(), 15u);
  EXPECT_EQ(shown[13], "Recording is off: the settings file cannot be used");
  EXPECT_EQ(shown[14], "Pause recording");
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

// Started before any panel, the item waits; it registers with the watcher that comes, and again
// with the one of a panel restarted. A second item in the session says so and ends well.
TEST_F(TrayTest, WaitsForWatchersRegistersWithEachAndIsOneASession) {
  startMenu();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(menuRuns()) << "the item must wait for a panel";
  standInWatcher();
  ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no registration with a late watcher";
  EXPECT_EQ(labels().size(), 14u);

  for (int restart = 0; restart < 2; ++restart) {
    watcherGone();
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(menuRuns());
    standInWatcher();
    ASSERT_TRUE(eventually([&] { return !item.empty(); })) << "no registration after a restart";
    EXPECT_EQ(labels().size(), 14u);
  }

  const std::string second = std::string("QT_QPA_PLATFORM=offscreen ") + PELGRIN_MENU_PATH +
                             " --tray --dir '" + listDirectory.string() + "' 2>" +
                             (directory.path() / "err").string();
  const int status = std::system(second.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string said = readText(directory.path() / "err");
  EXPECT_EQ(said, "pelgrin-menu: the panel item already runs in this session\n");
  EXPECT_TRUE(menuRuns());
}

// A file deleted since the last change and a document on a drive that is away are disabled with
// the reason once the menu is about to show; "Remove missing documents" is enabled exactly when
// something is gone; every icon named is one an installed theme has.
TEST_F(TrayTest, ShowsTheDocumentsStatesAndIconsThePanelCanDraw) {
  for (const char* name : {"report.odt", "picture.png", "page.html"}) {
    writeText(documents / name, "x");
  }
  ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", (documents / "report.odt").string(),
                    (documents / "picture.png").string(), (documents / "page.html").string()}),
            0);
  ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", "Web", "https://example.org/a"}), 0);
  ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", "On the stick",
                    "/media/pelgrin-nobody/Stick/report.odt"}),
            0);
  standInWatcher();
  startMenu();
  ASSERT_TRUE(eventually([&] { return !item.empty(); }));
  std::vector<Item> shown = items();
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown[0].label, "_1 On the stick  (drive not connected)");
  EXPECT_FALSE(shown[0].enabled);
  EXPECT_FALSE(shown[11].enabled) << "nothing is gone yet";

  GVariant* iconName = g_dbus_connection_call_sync(
      bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconName"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(iconName, nullptr);
  GVariant* boxed = nullptr;
  g_variant_get(iconName, "(v)", &boxed);
  shown.push_back({"the item", g_variant_get_string(boxed, nullptr), true});
  g_variant_unref(boxed);
  g_variant_unref(iconName);
  for (const Item& each : shown) {
    if (each.icon.empty()) continue;
    const std::string found = "find /usr/share/icons -name '" + each.icon + ".*' | grep -q .";
    EXPECT_EQ(std::system(found.c_str()), 0) << "no installed theme has " << each.icon;
  }

  fs::remove(documents / "page.html");  // the list does not change: only a look tells
  EXPECT_TRUE(aboutToShow());
  shown = items();
  EXPECT_EQ(shown[2].label, "_3 page.html  (not found)");
  EXPECT_FALSE(shown[2].enabled);
  EXPECT_TRUE(shown[3].enabled);
  EXPECT_TRUE(shown[11].enabled) << "Remove missing documents";
  EXPECT_FALSE(aboutToShow()) << "nothing changed since";

  // A click on an entry that cannot open opens nothing: the first opened is the one after.
  click(shown[2].label);
  click(shown[0].label);
  click(shown[3].label);
  EXPECT_EQ(opener.arguments(1), std::vector<std::string>{fileUri(documents / "picture.png")});
}

// However a title is made, its label is one line, written out where it would act or hide, no
// wider than the window menu's, with its underscores doubled as dbusmenu needs.
TEST_F(TrayTest, LabelsHostileTitlesSafely) {
  for (std::size_t index = 0; index < hostileTitles.size(); ++index) {
    ASSERT_EQ(runCli({"--dir", listDirectory.string(), "add", hostileTitles[index],
                      "https://example.org/" + std::to_string(index)}),
              0)
        << hostileTitles[index];
  }
  standInWatcher();
  startMenu();
  ASSERT_TRUE(eventually([&] { return !item.empty(); }));
  const std::vector<std::string> shown = labels();
  ASSERT_GE(shown.size(), hostileTitles.size());
  for (std::size_t index = 0; index < 9; ++index) {
    EXPECT_EQ(unsafeIn(shown[index], 120), "") << shown[index];
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), "_3 snake__case____title__"), shown.end())
      << ::testing::PrintToString(shown);
}

}  // namespace
}  // namespace pelgrin::testing
