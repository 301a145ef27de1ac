// pelgrind follows the sandboxed applications' own records beside the desktop's: those there at
// the start and those that come later, each with its own mark and its own forgetting; items
// carry the application's id; the document portal's paths become the host's files, through a
// stand-in portal on the test's bus (or the system's own where it can run), or are left out.
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <pelgrin/documents.h>

#include "tests/service/service_fixture.h"

namespace pelgrin::testing {
namespace {

using Titles = std::vector<std::string>;

// Adds a visit of `uri` at `hour` to the record at `file`, as a sandboxed application does.
void visitUri(const fs::path& file, const std::string& uri, std::int64_t hour,
              const char* application = "editor") {
  fs::create_directories(file.parent_path());
  const std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(
      g_bookmark_file_new(), &g_bookmark_file_free);
  if (fs::exists(file)) g_bookmark_file_load_from_file(bookmarks.get(), file.c_str(), nullptr);
  GDateTime* when = g_date_time_new_from_unix_utc(1'790'000'000 + hour * 3600);
  g_bookmark_file_set_mime_type(bookmarks.get(), uri.c_str(), "text/plain");
  g_bookmark_file_add_application(bookmarks.get(), uri.c_str(), application, "editor %u");
  g_bookmark_file_set_visited_date_time(bookmarks.get(), uri.c_str(), when);
  g_bookmark_file_set_added_date_time(bookmarks.get(), uri.c_str(), when);
  g_bookmark_file_set_modified_date_time(bookmarks.get(), uri.c_str(), when);
  g_date_time_unref(when);
  const fs::path incoming = file.parent_path() / ".incoming";
  ASSERT_TRUE(g_bookmark_file_to_file(bookmarks.get(), incoming.c_str(), nullptr));
  fs::rename(incoming, file);
}

class SandboxedTest : public ServiceTest {
 protected:
  fs::path appRecord(const std::string& id) const {
    return home / ".var" / "app" / id / "data" / "recently-used.xbel";
  }
  fs::path snapRecord(const std::string& name, const std::string& revision) const {
    return home / "snap" / name / revision / ".local" / "share" / "recently-used.xbel";
  }
  // Points the snap's `current` at `revision`, as a refresh does: a new link renamed over.
  void makeCurrent(const std::string& name, const std::string& revision) {
    const fs::path link = home / "snap" / name / "current.new";
    fs::create_directory_symlink(revision, link);
    fs::rename(link, home / "snap" / name / "current");
  }
  // A visit of the file `name` in the documents' folder, in an application's record.
  void visitIn(const fs::path& record, const std::string& name, int hour) {
    const fs::path file = documents / name;
    if (!fs::exists(file)) writeText(file, name);
    visitUri(record, fileUri(file), hour);
  }
  // Starts again from nothing: no service, no list, no marks, no home.
  void startOver(const std::string& settings) {
    if (service && service->running()) service->stop(SIGTERM);
    fs::remove_all(listDirectory);
    fs::remove_all(home);
    fs::remove_all(record.parent_path());
    fs::create_directories(listDirectory);
    writeText(config / "pelgrin" / "pelgrin.conf",
              "[Privacy]\nexclude-defaults=false\n" + settings);
  }
  std::string commandOf(const std::string& title) {
    for (const auto& [listedTitle, command] : listed()) {
      if (listedTitle == title) return command;
    }
    return {};
  }
};

TEST_F(SandboxedTest, RecordsAreFollowedAsTheyComeAndGoEachForgettingItsOwn) {
  visitIn(appRecord("org.example.Editor"), "a.txt", 1);
  visitIn(snapRecord("viewer", "x1"), "b.txt", 2);
  makeCurrent("viewer", "x1");
  visit("c.txt", 3);
  start();
  ASSERT_TRUE(titlesBecome({"c.txt", "b.txt", "a.txt"})) << service->log();

  // An application used for the first time after the start: its folders come one by one.
  fs::create_directories(home / ".var" / "app" / "org.example.Late");
  std::this_thread::sleep_for(50ms);
  fs::create_directories(appRecord("org.example.Late").parent_path());
  visitIn(appRecord("org.example.Late"), "d.txt", 4);
  ASSERT_TRUE(titlesBecome({"d.txt", "c.txt", "b.txt", "a.txt"})) << service->log();

  // A record deleted while its folder stays is a clear of that record, and of no other.
  fs::remove(appRecord("org.example.Editor"));
  ASSERT_TRUE(titlesBecome({"d.txt", "c.txt", "b.txt"})) << service->log();

  // A snap refreshed: its record is the new revision's.
  visitIn(snapRecord("viewer", "x2"), "b.txt", 2);
  visitIn(snapRecord("viewer", "x2"), "e.txt", 5);
  makeCurrent("viewer", "x2");
  ASSERT_TRUE(titlesBecome({"e.txt", "d.txt", "c.txt", "b.txt"})) << service->log();

  // An application removed with its data: no longer followed, and nothing forgotten.
  fs::remove_all(home / ".var" / "app" / "org.example.Late");
  EXPECT_TRUE(eventually([&] {
    return service->log().find("no longer following " + appRecord("org.example.Late").string()) !=
           std::string::npos;
  })) << service->log();
  EXPECT_EQ(listedTitles(), (Titles{"e.txt", "d.txt", "c.txt", "b.txt"}));

  // Each record's mark outlives a restart: nothing comes twice, nothing forgotten comes back.
  EXPECT_EQ(service->stop(SIGTERM), 0);
  ASSERT_TRUE(forgetDocument(listDirectory, "e.txt"));
  start();
  visitIn(appRecord("org.example.Editor"), "f.txt", 6);
  EXPECT_TRUE(titlesBecome({"f.txt", "d.txt", "c.txt", "b.txt"})) << service->log();
}

TEST_F(SandboxedTest, SettingsNameApplicationsByIdAndTurnTheRecordsOff) {
  const struct {
    const char* settings;
    Titles expected;
  } cases[] = {
      {"", {"c.txt", "b.txt", "a.txt"}},
      {"exclude-applications=org.example.Editor\n", {"c.txt", "b.txt"}},
      {"exclude-applications=VIEWER\n", {"c.txt", "a.txt"}},
      {"follow-sandboxed=false\n", {"c.txt"}},
      {"follow-sandboxed=perhaps\n", {"c.txt"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.settings);
    startOver(test.settings);
    visitIn(appRecord("org.example.Editor"), "a.txt", 1);
    visitIn(snapRecord("viewer", "x1"), "b.txt", 2);
    makeCurrent("viewer", "x1");
    visit("c.txt", 3);
    start();
    EXPECT_TRUE(titlesBecome(test.expected)) << service->log();
  }
  // Turned off while it runs, then on again: what came meanwhile is not recorded later.
  startOver("");
  visitIn(appRecord("org.example.Editor"), "a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"})) << service->log();
  const fs::path settings = config / "pelgrin" / "pelgrin.conf";
  writeText(settings, "[Privacy]\nexclude-defaults=false\nfollow-sandboxed=false\n");
  ASSERT_TRUE(eventually([&] {
    return service->log().find("not following the sandboxed") != std::string::npos;
  })) << service->log();
  visitIn(appRecord("org.example.Editor"), "meanwhile.txt", 2);
  std::this_thread::sleep_for(200ms);
  const std::string following = "following " + appRecord("org.example.Editor").string() + "\n";
  const std::size_t followed = occurrences(service->log(), following);
  writeText(settings, "[Privacy]\nexclude-defaults=false\n");
  ASSERT_TRUE(eventually([&] { return occurrences(service->log(), following) == followed + 1; }))
      << service->log();
  std::this_thread::sleep_for(100ms);
  visitAt("later.txt", g_get_real_time(), appRecord("org.example.Editor"));
  EXPECT_TRUE(titlesBecome({"later.txt", "a.txt"})) << service->log();
}

// A hostile application's record costs what a hostile shared record costs: it is logged, and
// every other record is followed all the same.
TEST_F(SandboxedTest, AHostileApplicationsRecordLeavesTheOthersFollowed) {
  const fs::path pipe = appRecord("org.example.Pipe");
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path huge = appRecord("org.example.Huge");
  fs::create_directories(huge.parent_path());
  writeText(huge, "");
  fs::resize_file(huge, 200u << 20);
  // About 2100: a clock that was wrong, or a record synced from another machine.
  visitIn(appRecord("org.example.Plain"), "a.txt", 1);
  std::this_thread::sleep_for(20ms);  // records are taken in the order they changed
  visitIn(appRecord("org.example.Ahead"), "ahead.txt", 24 * 365 * 73);
  start();
  ASSERT_TRUE(titlesBecome({"ahead.txt", "a.txt"})) << service->log();
  EXPECT_TRUE(eventually([&] {
    return occurrences(service->log(), "cannot read " + pipe.string()) == 1 &&
           occurrences(service->log(), huge.string()) >= 1;
  })) << service->log();

  // The item dated ahead is taken once: forgotten, it stays away, and hides no later visit.
  ASSERT_TRUE(forgetDocument(listDirectory, "ahead.txt"));
  visitIn(appRecord("org.example.Ahead"), "b.txt", 2);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  EXPECT_TRUE(service->running());
}

// The document portal as the test's bus offers it: a version, and each method answering from a
// table of documents, or with an error. It answers on a thread of its own, as a real portal
// answers whatever the test's thread is waiting on (a call of its own to pelgrind, say).
class StandInPortal {
 public:
  StandInPortal(GDBusConnection* bus, std::uint32_t version, bool fails,
                std::map<std::string, fs::path> documents)
      : bus_(bus),
        version_(version),
        fails_(fails),
        documents_(std::move(documents)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    static const char* xml =
        "<node><interface name='org.freedesktop.portal.Documents'>"
        "<method name='Info'><arg type='s' direction='in'/><arg type='ay' direction='out'/>"
        "<arg type='a{sas}' direction='out'/></method>"
        "<method name='GetHostPaths'><arg type='as' direction='in'/>"
        "<arg type='a{say}' direction='out'/></method>"
        "<property name='version' type='u' access='read'/></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable table{
        &StandInPortal::onCall, &StandInPortal::onProperty, nullptr, {}};
    // Calls are dispatched to the context that is the thread's default at registration.
    g_main_context_push_thread_default(context_);
    object_ =
        g_dbus_connection_register_object(bus, "/org/freedesktop/portal/documents",
                                          info_->interfaces[0], &table, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    const Variant owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Documents", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    EXPECT_TRUE(owned);
  }
  ~StandInPortal() {
    const Variant released(g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", "org.freedesktop.portal.Documents"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    g_dbus_connection_unregister_object(bus_, object_);
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(info_);
  }
  std::atomic<int> calls = 0;

 private:
  static GVariant* bytes(const fs::path& path) { return g_variant_new_bytestring(path.c_str()); }
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
    auto& portal = *static_cast<StandInPortal*>(self);
    ++portal.calls;
    if (portal.fails_) {
      return g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.Failed", "the stand-in fails");
    }
    if (std::string(method) == "Info") {
      const gchar* id = nullptr;
      g_variant_get(parameters, "(&s)", &id);
      const auto found = portal.documents_.find(id);
      if (found == portal.documents_.end()) {
        return g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.portal.Error.NotFound", "no such document");
      }
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ay@a{sas})", bytes(found->second),
                                    g_variant_new_array(G_VARIANT_TYPE("{sas}"), nullptr, 0)));
    }
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(as)", &ids);
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("a{say}"));
    const gchar* id = nullptr;
    while (g_variant_iter_next(ids, "&s", &id)) {
      const auto found = portal.documents_.find(id);
      if (found != portal.documents_.end()) {
        g_variant_builder_add(&paths, "{s@ay}", id, bytes(found->second));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{say})", &paths));
  }
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GError**, gpointer self) {
    return g_variant_new_uint32(static_cast<StandInPortal*>(self)->version_);
  }

  GDBusConnection* bus_;
  std::uint32_t version_;
  bool fails_;
  std::map<std::string, fs::path> documents_;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

std::string portalUri(const std::string& id, const std::string& name) {
  return "file:///run/user/" + std::to_string(::getuid()) + "/doc/" + id + "/" + name;
}

TEST_F(SandboxedTest, ThePortalsPathsBecomeTheHostsFilesOrAreLeftOut) {
  const struct {
    const char* what;
    std::optional<std::uint32_t> version;  // none: no portal
    bool fails;
    const char* settings;
    bool resolved;
  } cases[] = {
      {"GetHostPaths", 5, false, "", true},
      {"Info", 4, false, "", true},
      {"a portal that fails", 5, true, "", false},
      {"no portal", std::nullopt, false, "", false},
      // The file on the host by its path, which the portal's path does not show.
      {"a host path in a private place", 5, false, "exclude=DOCUMENTS\n", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::string settings = test.settings;
    if (const std::size_t at = settings.find("DOCUMENTS"); at != std::string::npos) {
      settings.replace(at, 9, (documents / "report.odt").string());
    }
    startOver(settings);
    writeText(documents / "report.odt", "report");
    std::optional<StandInPortal> portal;
    if (test.version) {
      portal.emplace(bus.get(), *test.version, test.fails,
                     std::map<std::string, fs::path>{{"a1b2c3", documents / "report.odt"}});
    }
    const fs::path file = appRecord("org.example.Office");
    visitIn(file, "plain.txt", 1);
    visitUri(file, portalUri("a1b2c3", "report.odt"), 2);
    visitUri(file, portalUri("unknown9", "gone.odt"), 3);
    const std::string leftOut = "left out " + portalUri("unknown9", "gone.odt");
    const std::size_t earlier = fs::exists(log) ? occurrences(readText(log), leftOut) : 0;
    start();
    const Titles expected = test.resolved ? Titles{"report.odt", "plain.txt"} : Titles{"plain.txt"};
    ASSERT_TRUE(titlesBecome(expected)) << service->log();
    if (test.resolved) {
      EXPECT_EQ(commandOf("report.odt"), fileUri(documents / "report.odt"));
    }
    // Another visit: the portal is not asked again for what it was asked before.
    const int asked = portal ? portal->calls.load() : 0;
    visitIn(file, "more.txt", 4);
    Titles more = expected;
    more.insert(more.begin(), "more.txt");
    ASSERT_TRUE(titlesBecome(more)) << service->log();
    EXPECT_EQ(portal ? portal->calls.load() : 0, asked);
    EXPECT_EQ(occurrences(service->log(), leftOut), earlier + 1) << service->log();
    service->stop(SIGTERM);
  }
}

// The system's own document portal, where it can run: a document added to it, named by the path
// of its file system, is recorded as its file. The portal mounts under $XDG_RUNTIME_DIR/doc.
TEST_F(SandboxedTest, TheSystemsDocumentPortalIsAskedWhereItRuns) {
  const fs::path program = "/usr/libexec/xdg-document-portal";
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: the portal cannot mount its files";
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not installed (xdg-desktop-portal)";
  const fs::path runtime = directory.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const char* argv[] = {program.c_str(), nullptr};
  gchar** envp = g_environ_setenv(g_get_environ(), "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  GPid pid = 0;
  const bool spawned = g_spawn_async(nullptr, const_cast<char**>(argv), envp,
                                     G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &pid, nullptr);
  g_strfreev(envp);
  ASSERT_TRUE(spawned);
  struct Stop {
    GPid pid;
    ~Stop() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{pid};
  const fs::path mount = runtime / "doc";
  const auto mounted = [&] {
    struct stat inner {
    }, outer{};
    return ::stat(mount.c_str(), &inner) == 0 && ::stat(runtime.c_str(), &outer) == 0 &&
           inner.st_dev != outer.st_dev;
  };
  if (!eventually(mounted)) GTEST_SKIP() << "the document portal could not mount " << mount;

  const fs::path file = documents / "report.odt";
  writeText(file, "report");
  const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  GError* error = nullptr;
  const Variant added(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.portal.Documents", "/org/freedesktop/portal/documents",
      "org.freedesktop.portal.Documents", "Add", g_variant_new("(hbb)", 0, TRUE, FALSE),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr, nullptr, &error));
  g_object_unref(fds);
  ASSERT_TRUE(added) << (error ? error->message : "");
  const gchar* id = nullptr;
  g_variant_get(added.get(), "(&s)", &id);

  const fs::path record = appRecord("org.example.Office");
  visitUri(record, fileUri(mount / id / "report.odt"), 1);
  visitUri(record, fileUri(mount / "nosuchdoc" / "gone.odt"), 2);
  environment.emplace_back("XDG_RUNTIME_DIR", runtime.string());
  start();
  ASSERT_TRUE(titlesBecome({"report.odt"})) << service->log();
  EXPECT_EQ(commandOf("report.odt"), fileUri(file));
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pelgrin::testing
