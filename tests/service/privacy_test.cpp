// pelgrind's privacy: what the desktop's record forgets leaves the list, and only what came from
// it; a record that is cut or whose folder moved away forgets nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pelgrin/recording_pause.h>

#include "tests/service/service_fixture.h"

namespace pelgrin::testing {
namespace {

using Titles = std::vector<std::string>;
using Microseconds = std::int64_t;
using BookmarkFile = std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)>;

Microseconds now() {
  return g_get_real_time();
}

Microseconds micros(std::int64_t seconds) {
  return seconds * G_USEC_PER_SEC;
}

// Waits until the wall clock has passed `at`.
void waitPast(Microseconds at) {
  while (now() <= at) std::this_thread::sleep_for(std::chrono::microseconds(at - now() + 1000));
}

// Rewrites the record as the desktop does (a replace by rename), after `change`.
void rewriteRecord(const fs::path& record, const std::function<void(GBookmarkFile*)>& change) {
  const BookmarkFile bookmarks(g_bookmark_file_new(), &g_bookmark_file_free);
  g_bookmark_file_load_from_file(bookmarks.get(), record.c_str(), nullptr);
  change(bookmarks.get());
  const fs::path next = record.string() + ".new";
  ASSERT_TRUE(g_bookmark_file_to_file(bookmarks.get(), next.c_str(), nullptr));
  fs::rename(next, record);
}

void removeBookmark(const fs::path& record, const fs::path& file) {
  rewriteRecord(record, [&](GBookmarkFile* bookmarks) {
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    EXPECT_TRUE(g_bookmark_file_remove_item(bookmarks, uri, nullptr));
    g_free(uri);
  });
}

// "Clear History": an empty, valid record.
void clearRecord(const fs::path& record) {
  rewriteRecord(record, [](GBookmarkFile* bookmarks) {
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks, &count);
    for (gsize i = 0; i < count; ++i) g_bookmark_file_remove_item(bookmarks, uris[i], nullptr);
    g_strfreev(uris);
  });
}

TEST_F(ServiceTest, WhatTheDesktopForgetsLeavesTheListAndNothingRecordedOtherwise) {
  visit("a.txt", 1);
  const fs::path b = visit("b.txt", 2);
  visit("c.txt", 3);
  start();
  ASSERT_TRUE(titlesBecome({"c.txt", "b.txt", "a.txt"})) << service->log();
  ASSERT_EQ(call("Record", g_variant_new("(ss)", "By call", "/x")).errorName, "");

  removeBookmark(record, b);
  EXPECT_TRUE(titlesBecome({"By call", "c.txt", "a.txt"})) << service->log();

  // Which documents came from the record survives a restart.
  ASSERT_EQ(service->stop(SIGTERM), 0);
  start();
  // A record cut mid-write forgets nothing.
  const std::string whole = readText(record);
  writeText(record, whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(eventually([&] {
    return service->log().find("cannot read " + record.string()) != std::string::npos;
  })) << service->log();
  EXPECT_EQ(listedTitles(), (Titles{"By call", "c.txt", "a.txt"}));

  writeText(record, whole);
  clearRecord(record);
  EXPECT_TRUE(titlesBecome({"By call"})) << service->log();

  // Followed again from there.
  visit("d.txt", 4);
  EXPECT_TRUE(titlesBecome({"d.txt", "By call"})) << service->log();
}

// Deleting the record is a clear; moving its folder away is not.
TEST_F(ServiceTest, ADeletedRecordClearsAndAFolderMovedAwayDoesNot) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();

  const fs::path folder = record.parent_path();
  fs::rename(folder, directory.path() / "moved");
  ASSERT_TRUE(eventually([&] {
    return service->log().find("no " + record.string() + " yet") != std::string::npos;
  })) << service->log();
  EXPECT_EQ(listedTitles(), Titles{"a.txt"});
  fs::rename(directory.path() / "moved", folder);
  visit("b.txt", 2);
  ASSERT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();

  fs::remove(record);
  EXPECT_TRUE(titlesBecome({})) << service->log();
}

// The desktop's switch: GNOME's two settings through GSettings (a key-file backend), KDE's
// kdeglobals. While off, other programs' records are refused and the record is not followed;
// what was visited meanwhile stays unrecorded when it comes back on, and what is visited after
// is recorded.
TEST_F(ServiceTest, TheDesktopsSwitchStopsRecordingAndVisitsWhileOffStayUnrecorded) {
  const fs::path gsettings = config / "glib-2.0" / "settings" / "keyfile";
  const fs::path kdeGlobals = config / "kdeglobals";
  environment = {{"XDG_CONFIG_HOME", config.string()}, {"GSETTINGS_BACKEND", "keyfile"}};
  const auto replace = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    writeText(file.string() + ".new", text);
    fs::rename(file.string() + ".new", file);
  };
  const struct {
    const char* what;
    std::function<void()> off;
    std::function<void()> on;
  } switches[] = {
      {"remember-recent-files",
       [&] { replace(gsettings, "[org/gnome/desktop/privacy]\nremember-recent-files=false\n"); },
       [&] { replace(gsettings, "[org/gnome/desktop/privacy]\nremember-recent-files=true\n"); }},
      {"recent-files-max-age",
       [&] { replace(gsettings, "[org/gnome/desktop/privacy]\nrecent-files-max-age=0\n"); },
       [&] { replace(gsettings, "[org/gnome/desktop/privacy]\nrecent-files-max-age=30\n"); }},
      {"kdeglobals",
       [&] {
         replace(kdeGlobals, "[General]\nUseRecent=false\n[RecentDocuments]\nUseRecent=false\n");
       },
       [&] { fs::remove(kdeGlobals); }},
  };
  const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                      "org.gnome.desktop.privacy", TRUE),
      &g_settings_schema_unref);
  std::size_t round = 0;
  for (const auto& desktopSwitch : switches) {
    ++round;
    const int hour = static_cast<int>(round) * 3;
    SCOPED_TRACE(desktopSwitch.what);
    if (!schema && std::string(desktopSwitch.what) != "kdeglobals") {
      ADD_FAILURE() << "the schema org.gnome.desktop.privacy is not installed";
      continue;
    }
    fs::remove_all(config / "glib-2.0");
    fs::remove(kdeGlobals);
    const std::string before = "before-" + std::to_string(hour) + ".txt";
    visitAt(before, now());
    start();
    ASSERT_TRUE(eventually([&] {
      const Titles titles = listedTitles();
      return !titles.empty() && titles.front() == before;
    })) << service->log();

    desktopSwitch.off();
    ASSERT_TRUE(eventually([&] {
      return occurrences(service->log(), "recording is off") == round;
    })) << service->log();
    const Reply refused = call("Record", g_variant_new("(ss)", "X", "/x"));
    EXPECT_EQ(refused.errorName, errorNamed("RecordingOff"));
    EXPECT_NE(refused.message.find(desktopSwitch.what), std::string::npos) << refused.message;
    visitAt("while-off-" + std::to_string(hour) + ".txt", now());

    desktopSwitch.on();
    ASSERT_TRUE(eventually([&] {
      return occurrences(service->log(), "recording is on again") == round;
    })) << service->log();
    const std::string after = "after-" + std::to_string(hour) + ".txt";
    visitAt(after, now());
    ASSERT_TRUE(eventually([&] {
      const Titles titles = listedTitles();
      return titles.size() >= 2 && titles[0] == after && titles[1] == before;
    })) << service->log();
    ASSERT_EQ(service->stop(SIGTERM), 0);
  }
}

// A pause from the bus: shown as Paused with PropertiesChanged, other programs' records refused,
// kept through a restart; what was visited meanwhile stays unrecorded after Resume.
TEST_F(ServiceTest, APauseOutlivesARestartAndWhatWasVisitedMeanwhileStaysUnrecorded) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  int propertyChanges = 0;
  const guint subscribed = g_dbus_connection_signal_subscribe(
      bus.get(), nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", objectPath,
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer count) { ++*static_cast<int*>(count); },
      &propertyChanges, nullptr);
  const auto paused = [&] {
    const Variant reply(g_dbus_connection_call_sync(
        bus.get(), busName, objectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interfaceName, "Paused"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const bool isPaused = g_variant_get_boolean(value);
    g_variant_unref(value);
    return isPaused;
  };
  EXPECT_FALSE(paused());
  ASSERT_EQ(call("Pause", g_variant_new("(u)", 0u)).errorName, "");
  EXPECT_TRUE(eventually([&] { return propertyChanges >= 1; }));
  EXPECT_TRUE(paused());
  EXPECT_EQ(call("Record", g_variant_new("(ss)", "X", "/x")).errorName,
            errorNamed("RecordingPaused"));
  visitAt("while-paused.txt", now());

  ASSERT_EQ(service->stop(SIGTERM), 0);
  start();
  ASSERT_TRUE(eventually([&] {
    return service->log().find("recording is paused, as it was") != std::string::npos;
  })) << service->log();
  EXPECT_EQ(call("RecordFile", g_variant_new("(s)", (documents / "a.txt").c_str())).errorName,
            errorNamed("RecordingPaused"));
  EXPECT_TRUE(paused());
  ASSERT_EQ(call("Resume").errorName, "");
  EXPECT_FALSE(paused());
  visitAt("after.txt", micros(recordedPause(listDirectory)->ended));
  EXPECT_TRUE(titlesBecome({"after.txt", "a.txt"})) << service->log();
  g_dbus_connection_signal_unsubscribe(bus.get(), subscribed);
}

// A pause ends at its time by the wall clock: what was visited inside it stays unrecorded, and
// what was visited after its end is recorded, however late pelgrind learns of the end: a pause
// already over when it is read (a suspend through all of it), an alarm held up (the process
// stopped through the end, as in a suspend), a pause that ended while pelgrind was stopped.
TEST_F(ServiceTest, APauseLeavesOutWhatWasVisitedInsideItAndNothingAfterItsEnd) {
  const Microseconds started = now();
  visitAt("a.txt", started - micros(100));
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  const auto paused = [&] {
    const Variant reply(g_dbus_connection_call_sync(
        bus.get(), busName, objectPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", interfaceName), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr));
    gboolean isPaused = TRUE;
    guint64 until = 1;
    if (reply) {
      GVariant* properties = g_variant_get_child_value(reply.get(), 0);
      g_variant_lookup(properties, "Paused", "b", &isPaused);
      g_variant_lookup(properties, "PausedUntil", "t", &until);
      g_variant_unref(properties);
    }
    return isPaused || until != 0;
  };

  // Over before it is read: from 60 to 40 seconds ago.
  const std::int64_t since = started / G_USEC_PER_SEC - 60;
  writeText(listDirectory / "pelgrin.pause.new",
            "until=" + std::to_string(since + 20) + "\nsince=" + std::to_string(since) + "\n");
  fs::rename(listDirectory / "pelgrin.pause.new", listDirectory / "pelgrin.pause");
  visitAt("inside-read-late.txt", micros(since + 10));
  visitAt("after-read-late.txt", micros(since + 20) + 300'000);
  ASSERT_TRUE(titlesBecome({"after-read-late.txt", "a.txt"})) << service->log();

  // Held up through its end.
  ASSERT_TRUE(pauseRecording(listDirectory, std::chrono::seconds(2), std::time(nullptr)));
  ASSERT_TRUE(eventually([&] {
    return service->log().find("recording is paused until") != std::string::npos;
  })) << service->log();
  const RecordingPause pause = recordedPause(listDirectory).value();
  service->send(SIGSTOP);
  waitPast(micros(pause.until) + 500'000);
  visitAt("inside-held-up.txt", micros(pause.since) + 1);
  visitAt("after-held-up.txt", micros(pause.until) + 300'000);
  service->send(SIGCONT);
  ASSERT_TRUE(titlesBecome({"after-held-up.txt", "after-read-late.txt", "a.txt"}))
      << service->log();
  EXPECT_FALSE(paused());

  // Ended while pelgrind was stopped.
  ASSERT_TRUE(call("Pause", g_variant_new("(u)", 3600u)).errorName.empty());
  ASSERT_EQ(service->stop(SIGTERM), 0);
  visitAt("inside-stopped.txt", now());
  ASSERT_TRUE(resumeRecording(listDirectory));
  const std::int64_t ended = recordedPause(listDirectory).value().ended;
  visitAt("after-stopped.txt", micros(ended) + 300'000);
  start();
  EXPECT_TRUE(
      titlesBecome({"after-stopped.txt", "after-held-up.txt", "after-read-late.txt", "a.txt"}))
      << service->log();
  EXPECT_FALSE(paused());
}

// `pelgrin status` tells what pelgrind publishes: the desktop's switch off (GSettings, which the
// command does not read itself), pelgrind running and following, and once it stopped, that it
// does not run and what it saw last.
TEST_F(ServiceTest, StatusTellsTheDesktopsSwitchAndWhetherPelgrindRuns) {
  const std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
                                      "org.gnome.desktop.privacy", TRUE),
      &g_settings_schema_unref);
  if (!schema) {
    ADD_FAILURE() << "the schema org.gnome.desktop.privacy is not installed";
    return;
  }
  const fs::path gsettings = config / "glib-2.0" / "settings" / "keyfile";
  environment = {{"XDG_CONFIG_HOME", config.string()}, {"GSETTINGS_BACKEND", "keyfile"}};
  fs::create_directories(gsettings.parent_path());
  writeText(gsettings, "[org/gnome/desktop/privacy]\nremember-recent-files=false\n");
  const auto status = [&](const char* format = nullptr) {
    std::vector<const char*> argv{PELGRIN_CLI_PATH, "--dir", listDirectory.c_str(), "status"};
    if (format != nullptr) argv.push_back(format);
    argv.push_back(nullptr);
    gchar** environ = g_environ_setenv(g_get_environ(), "XDG_CONFIG_HOME", config.c_str(), TRUE);
    gchar* out = nullptr;
    gint exitStatus = -1;
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), environ,
                             G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                             &exitStatus, nullptr));
    g_strfreev(environ);
    EXPECT_EQ(exitStatus, 0);
    std::string told = out != nullptr ? out : "";
    g_free(out);
    return told;
  };
  const std::string off =
      "recording is off: the desktop's setting org.gnome.desktop.privacy remember-recent-files "
      "is off\n";

  start();
  ASSERT_TRUE(eventually([&] {
    return service->log().find("recording is off") != std::string::npos;
  })) << service->log();
  // Published once the following rests.
  const std::string following = "pelgrind: running; following " + record.string() + " rests";
  std::string told;
  EXPECT_TRUE(eventually([&] {
    told = status();
    return told.find(following) != std::string::npos;
  })) << told;
  EXPECT_TRUE(told.starts_with(off)) << told;
  const std::string json = status("--json");
  for (const char* field :
       {R"("recording": "off")", R"("desktopSwitch": "off")", R"("pelgrind": "running")"}) {
    EXPECT_NE(json.find(field), std::string::npos) << json;
  }

  ASSERT_EQ(service->stop(SIGTERM), 0);
  told = status();
  EXPECT_TRUE(told.starts_with(off)) << told;
  EXPECT_NE(told.find("(as pelgrind saw it last)"), std::string::npos) << told;
  EXPECT_NE(told.find("pelgrind: not running (last seen "), std::string::npos) << told;
}

// Private places: left out of the following, refused to other programs, and an edit of the
// settings takes effect without a restart.
TEST_F(ServiceTest, PrivatePlacesAreNeitherFollowedNorTakenFromOtherPrograms) {
  const fs::path settings = config / "pelgrin" / "pelgrin.conf";
  const fs::path secret = documents / "secret";
  fs::create_directories(secret);
  writeText(settings, "[Privacy]\nexclude=" + secret.string() +
                          "\nexclude-applications=Vault\nexclude-defaults=false\n");
  start();
  visit("secret/plan.txt", 1);
  visit("vaulted.txt", 2, {}, "vault");
  visit("public.txt", 3);
  ASSERT_TRUE(titlesBecome({"public.txt"})) << service->log();
  EXPECT_NE(service->log().find(" in private places"), std::string::npos) << service->log();

  const fs::path plan = secret / "plan.txt";
  const Reply refused = call("RecordFile", g_variant_new("(s)", plan.c_str()));
  EXPECT_EQ(refused.errorName, std::string(interfaceName) + ".Error.PrivatePlace");
  EXPECT_NE(refused.message.find("pelgrin.conf, line 2"), std::string::npos) << refused.message;
  EXPECT_EQ(
      call("Record", g_variant_new("(ss)", "Plan", ("file://" + plan.string()).c_str())).errorName,
      std::string(interfaceName) + ".Error.PrivatePlace");

  // Edited in place: the folder is no longer private, and one file is.
  {
    std::ofstream edit(settings, std::ios::trunc);
    edit << "[Privacy]\nexclude-defaults=false\nexclude=.hidden.txt\n";
  }
  EXPECT_TRUE(eventually([&] {
    return call("RecordFile", g_variant_new("(s)", plan.c_str())).errorName.empty();
  })) << service->log();
  const fs::path hidden = documents / ".hidden.txt";
  writeText(hidden, "");
  EXPECT_EQ(call("RecordFile", g_variant_new("(s)", hidden.c_str())).errorName,
            std::string(interfaceName) + ".Error.PrivatePlace");
  EXPECT_EQ(listedTitles(), (Titles{"plan.txt", "public.txt"}));
}

// A settings file that cannot be used stops automatic recording until it is fixed: other
// programs' records are refused naming the file, the following rests, and what was visited
// meanwhile is not recorded later. A bad line is told and the rest applies.
TEST_F(ServiceTest, ASettingsFileThatCannotBeUsedStopsRecordingUntilItIsFixed) {
  const fs::path settings = config / "pelgrin" / "pelgrin.conf";
  visit("a.txt", 1);
  fs::remove(settings);
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  start();
  const Reply refused = call("RecordFile", g_variant_new("(s)", (documents / "a.txt").c_str()));
  EXPECT_EQ(refused.errorName, errorNamed("SettingsUnusable"));
  EXPECT_NE(refused.message.find(settings.string()), std::string::npos) << refused.message;
  EXPECT_EQ(call("Record", g_variant_new("(ss)", "W", "https://example.org/")).errorName,
            errorNamed("SettingsUnusable"));
  EXPECT_EQ(occurrences(service->log(), "automatic recording is off until it is fixed"), 1u)
      << service->log();
  visitAt("while-unusable.txt", now());

  fs::remove(settings);
  const fs::path hidden = documents / ".hidden.txt";
  writeText(hidden, "");
  writeText(settings.string() + ".new",
            "; mine\n[Privacy]\nexclude-defaults=false\nexlude=.hidden.txt\nexclude=[\n");
  fs::rename(settings.string() + ".new", settings);
  EXPECT_TRUE(eventually([&] {
    return call("RecordFile", g_variant_new("(s)", hidden.c_str())).errorName.empty();
  })) << service->log();
  for (const char* told : {"pelgrin.conf:4: unknown key \"exlude\" in [Privacy]; did you mean "
                           "\"exclude\"?",
                           "pelgrin.conf:5: the pattern \"[\" can never match"}) {
    EXPECT_NE(service->log().find(told), std::string::npos) << service->log();
  }
  visitAt("after.txt", now());
  EXPECT_TRUE(titlesBecome({"after.txt", ".hidden.txt"})) << service->log();
  EXPECT_TRUE(service->running());
}

// Every spelling of a private file is refused alike by Record and RecordFile, and found alike
// by ForgetUnder.
TEST_F(ServiceTest, EverySpellingOfAPrivateFileIsRefusedAndForgottenAlike) {
  const fs::path settings = config / "pelgrin" / "pelgrin.conf";
  const std::string d = documents.string();
  fs::create_directories(documents / "secret");
  writeText(documents / "secret" / "plan.txt", "");
  fs::create_directory_symlink("secret", documents / "link");
  writeText(settings, "[Privacy]\nexclude-defaults=false\nexclude=" + d + "/secret\n");
  start({"--no-follow"});
  const std::vector<std::string> spellings = {
      "file://" + d + "/secret/plan.txt#page=2",     "file://" + d + "/secret/plan.txt?x",
      "file://localhost" + d + "/s%65cret/plan.txt", "FILE://" + d + "//secret/./plan.txt",
      "file://" + d + "/other/../secret/plan.txt",   d + "/link/plan.txt",
  };
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(call("Record", g_variant_new("(ss)", "Plan", spelling.c_str())).errorName,
              errorNamed("PrivatePlace"))
        << spelling;
    EXPECT_EQ(call("RecordFile", g_variant_new("(s)", spelling.c_str())).errorName,
              errorNamed("PrivatePlace"))
        << spelling;
  }

  // Recorded while nothing was private, then forgotten by the folder, spelt as a URI.
  writeText(settings.string() + ".new", "[Privacy]\nexclude-defaults=false\n");
  fs::rename(settings.string() + ".new", settings);
  ASSERT_TRUE(eventually([&] {
    return call("Record", g_variant_new("(ss)", "0", spellings[0].c_str())).errorName.empty();
  })) << service->log();
  for (std::size_t i = 1; i < spellings.size(); ++i) {
    ASSERT_EQ(call("Record", g_variant_new("(ss)", std::to_string(i).c_str(), spellings[i].c_str()))
                  .errorName,
              "");
  }
  const Reply forgotten =
      call("ForgetUnder", g_variant_new("(s)", ("file://localhost" + d + "/secret/#x").c_str()));
  ASSERT_EQ(forgotten.errorName, "") << forgotten.message;
  guint32 removed = 0;
  g_variant_get(forgotten.value.get(), "(u)", &removed);
  EXPECT_EQ(removed, spellings.size());
  EXPECT_EQ(listedTitles(), (Titles{}));
}

TEST_F(ServiceTest, ForgetUnderForgetsWhatLiesInAFolder) {
  start({"--no-follow"});
  fs::create_directories(documents / "old" / "deeper");
  for (const fs::path& file : {documents / "old" / "a.txt", documents / "old" / "deeper" / "b.txt",
                               documents / "older.txt"}) {
    writeText(file, "");
    ASSERT_EQ(call("RecordFile", g_variant_new("(s)", file.c_str())).errorName, "");
  }
  const Reply forgotten =
      call("ForgetUnder", g_variant_new("(s)", (documents / "old").string().c_str()));
  ASSERT_EQ(forgotten.errorName, "") << forgotten.message;
  guint32 removed = 0;
  g_variant_get(forgotten.value.get(), "(u)", &removed);
  EXPECT_EQ(removed, 2u);
  EXPECT_EQ(listedTitles(), Titles{"older.txt"});
  EXPECT_EQ(call("ForgetUnder", g_variant_new("(s)", "old")).errorName,
            std::string(interfaceName) + ".Error.InvalidArgument");
}

}  // namespace
}  // namespace pelgrin::testing
