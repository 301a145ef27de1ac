// pelgrind as programs meet it: the built service started on a session bus of the test's own
// (each test runs under dbus-run-session), called over D-Bus with GDBus, and the desktop's record
// of recent files written the way applications write it (GBookmarkFile, a replace by rename).
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pelgrin/recent_list.h>

#include "tests/support/files.h"
#include "tests/support/locks.h"

namespace pelgrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* busName = "org.pelgrin.RecentDocuments";
constexpr const char* objectPath = "/org/pelgrin/RecentDocuments";
constexpr const char* interfaceName = "org.pelgrin.RecentDocuments1";

struct UnrefObject {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct UnrefVariant {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, UnrefVariant>;

using Documents = std::vector<std::pair<std::string, std::string>>;

// What a call gave: its reply, or the D-Bus error's name and message.
struct Reply {
  Variant value;
  std::string errorName;
  std::string message;
};

// Runs the loop's events until `done` holds or ten seconds have passed.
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

// The service in a child process, its standard error in a file.
class Service {
 public:
  Service(std::vector<std::string> arguments, fs::path log, std::string busAddress = {})
      : arguments_(std::move(arguments)),
        log_(std::move(log)),
        busAddress_(std::move(busAddress)) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log, STDERR_FILENO);
      if (!busAddress_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(PELGRIND_PATH)};
      for (std::string& argument : arguments_) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(PELGRIND_PATH, argv.data());
      ::_exit(127);
    }
  }
  // The exit status once the service has ended, -1 when it did not end within ten seconds.
  int waitForExit() {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  int stop(int signal = SIGTERM) {
    ::kill(pid_, signal);
    return waitForExit();
  }
  bool running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string log() const { return testing::readText(log_); }

 private:
  std::vector<std::string> arguments_;
  fs::path log_;
  std::string busAddress_;
  pid_t pid_ = -1;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* error = nullptr;
    bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_TRUE(bus) << (error ? error->message : "") << " (run the test under dbus-run-session)";
    fs::create_directories(listDirectory);
    fs::create_directories(documents);
    subscription = g_dbus_connection_signal_subscribe(
        bus.get(), nullptr, interfaceName, "Changed", objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer count) { ++*static_cast<int*>(count); },
        &changes, nullptr);
  }
  void TearDown() override {
    if (bus) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  }

  std::vector<std::string> arguments(std::vector<std::string> more) const {
    std::vector<std::string> all{"--dir", listDirectory.string(), "--follow-file", record.string(),
                                 "--verbose"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }

  // Starts the service and waits until it owns its name.
  Service& start(std::vector<std::string> more = {}) {
    service = std::make_unique<Service>(arguments(std::move(more)), log);
    service->start();
    EXPECT_TRUE(eventually([&] { return nameOwned() || !service->running(); }));
    EXPECT_TRUE(nameOwned()) << service->log();
    return *service;
  }

  bool nameOwned() {
    const Variant owned(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", busName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean has = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has);
    return has;
  }

  Reply call(const char* method, GVariant* parameters = nullptr) {
    GError* error = nullptr;
    Reply reply;
    reply.value.reset(g_dbus_connection_call_sync(
        bus.get(), busName, objectPath, interfaceName, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error));
    if (error != nullptr) {
      char* name = g_dbus_error_get_remote_error(error);
      reply.errorName = name ? name : "";
      g_free(name);
      g_dbus_error_strip_remote_error(error);
      reply.message = error->message;
      g_error_free(error);
    }
    return reply;
  }

  Documents listed() {
    const Reply reply = call("List");
    EXPECT_EQ(reply.errorName, "") << reply.message;
    Documents result;
    if (!reply.value) return result;
    GVariantIter* iterator = nullptr;
    g_variant_get(reply.value.get(), "(a(ss))", &iterator);
    const gchar* title = nullptr;
    const gchar* command = nullptr;
    while (g_variant_iter_next(iterator, "(&s&s)", &title, &command)) {
      result.emplace_back(title, command);
    }
    g_variant_iter_free(iterator);
    return result;
  }
  std::vector<std::string> listedTitles() {
    std::vector<std::string> titles;
    for (const auto& [title, command] : listed()) titles.push_back(title);
    return titles;
  }

  // Records a visit of a new file `name` in the desktop's record, at `hour` hours into a fixed
  // day, as an application does.
  fs::path visit(const std::string& name, int hour) {
    const fs::path file = documents / name;
    if (!fs::exists(file)) testing::writeText(file, name);
    fs::create_directories(record.parent_path());
    const std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(
        g_bookmark_file_new(), &g_bookmark_file_free);
    if (fs::exists(record)) {
      g_bookmark_file_load_from_file(bookmarks.get(), record.c_str(), nullptr);
    }
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    GDateTime* when = g_date_time_new_from_unix_utc(1'790'000'000 + hour * 3600);
    g_bookmark_file_set_mime_type(bookmarks.get(), uri, "text/plain");
    g_bookmark_file_add_application(bookmarks.get(), uri, "editor", "editor %u");
    g_bookmark_file_set_added_date_time(bookmarks.get(), uri, when);
    g_bookmark_file_set_modified_date_time(bookmarks.get(), uri, when);
    g_bookmark_file_set_visited_date_time(bookmarks.get(), uri, when);
    g_date_time_unref(when);
    g_free(uri);
    EXPECT_TRUE(g_bookmark_file_to_file(bookmarks.get(), record.c_str(), nullptr));
    return file;
  }

  bool titlesBecome(const std::vector<std::string>& expected) {
    return eventually([&] { return listedTitles() == expected; });
  }

  testing::TemporaryDirectory directory;
  fs::path listDirectory = directory.path() / "list";
  fs::path documents = directory.path() / "documents";
  fs::path record = directory.path() / "data" / "recently-used.xbel";
  fs::path log = directory.path() / "pelgrind.log";
  std::unique_ptr<GDBusConnection, UnrefObject> bus;
  guint subscription = 0;
  int changes = 0;
  std::unique_ptr<Service> service;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(ServiceTest, RecordsOverTheBusAndTellsEveryChangeOnce) {
  start({"--no-follow"});
  const fs::path notes = documents / "notes.txt";
  testing::writeText(notes, "n");

  EXPECT_EQ(call("Record", g_variant_new("(ss)", "Report", "/r.pdf")).errorName, "");
  EXPECT_EQ(call("RecordFile", g_variant_new("(s)", notes.c_str())).errorName, "");
  const Documents expected{{"notes.txt", "file://" + notes.string()}, {"Report", "/r.pdf"}};
  EXPECT_EQ(listed(), expected);
  EXPECT_TRUE(eventually([&] { return changes == 2; }));

  const std::string tooLong(70000, 'x');
  const struct {
    const char* method;
    GVariant* parameters;
    const char* error;
  } refused[] = {
      {"Record", g_variant_new("(ss)", tooLong.c_str(), "/x"), "TextTooLong"},
      {"Forget", g_variant_new("(s)", "Nobody"), "NoSuchEntry"},
      {"Record", g_variant_new("(ss)", "", "/x"), "InvalidArgument"},
      {"Record", g_variant_new("(ss)", "Dash", "-rf"), "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", "notes.txt"), "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", "file://elsewhere.example/etc/hosts"),
       "InvalidArgument"},
      {"RecordFile", g_variant_new("(s)", (documents / "missing").c_str()), "FileUnusable"},
  };
  for (const auto& call_ : refused) {
    const Reply reply = call(call_.method, call_.parameters);
    EXPECT_EQ(reply.errorName, std::string(interfaceName) + ".Error." + call_.error)
        << call_.method << ": " << reply.message;
    EXPECT_FALSE(reply.message.empty());
  }
  EXPECT_EQ(listed(), expected) << "refusals change nothing";

  // Another process's write, and one that bypasses the service's list.
  changes = 0;
  ASSERT_TRUE(forgetDocument(listDirectory, "Report"));
  EXPECT_TRUE(eventually([&] { return changes == 1; })) << service->log();
  EXPECT_EQ(listed(), (Documents{expected[0]}));
  EXPECT_EQ(call("Clear").errorName, "");
  EXPECT_TRUE(eventually([&] { return changes == 2; }));
  std::this_thread::sleep_for(200ms);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(changes, 2) << "each change is told once";
  EXPECT_EQ(listed(), Documents{});

  EXPECT_EQ(service->stop(SIGTERM), 0) << service->log();
}

TEST_F(ServiceTest, FollowsTheDesktopRecordAndARestartNeitherLosesNorRepeats) {
  visit("a.txt", 1);
  visit("b.txt", 2);
  start();
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << service->log();
  visit("c.txt", 3);
  EXPECT_TRUE(titlesBecome({"c.txt", "b.txt", "a.txt"})) << service->log();
  EXPECT_EQ(service->stop(SIGINT), 0);

  // Forgotten while the service was down, and one more visit meanwhile.
  ASSERT_TRUE(forgetDocument(listDirectory, "b.txt"));
  visit("d.txt", 4);
  start();
  EXPECT_TRUE(titlesBecome({"d.txt", "c.txt", "a.txt"})) << service->log();
  ASSERT_TRUE(forgetDocument(listDirectory, "c.txt"));
  ASSERT_TRUE(titlesBecome({"d.txt", "a.txt"}));
  visit("e.txt", 5);  // the record changes, but c.txt has no newer visit
  EXPECT_TRUE(titlesBecome({"e.txt", "d.txt", "a.txt"})) << "a forgotten document stays away";

  visit("b.txt", 6);  // a newer visit brings it back
  EXPECT_TRUE(titlesBecome({"b.txt", "e.txt", "d.txt", "a.txt"}));
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

// A second instance (an autostart entry beside an enabled unit) leaves quietly, with status 0,
// so that no supervisor starts it again and again; it touches nothing.
TEST_F(ServiceTest, ASecondInstanceLeavesTheSessionToTheFirst) {
  start({"--no-follow"});
  Service second(arguments({}), directory.path() / "second.log");
  second.start();
  EXPECT_EQ(second.waitForExit(), 0);
  EXPECT_EQ(occurrences(second.log(), "\n"), 1u) << second.log();
  EXPECT_NE(second.log().find("another pelgrind serves this session already"), std::string::npos)
      << second.log();
  EXPECT_FALSE(fs::exists(listDirectory / "pelgrind.state")) << "the second one follows nothing";
  EXPECT_TRUE(service->running());
}

TEST_F(ServiceTest, AHostileDesktopRecordLeavesItAliveAndIsLoggedOnce) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"}));
  const fs::path replacement = directory.path() / "data" / "incoming";
  const struct {
    const char* what;
    std::function<void()> make;
  } hostile[] = {
      {"not a bookmark file", [&] { testing::writeText(replacement, "<xbel><bookmark"); }},
      {"a named pipe with no writer", [&] { ASSERT_EQ(::mkfifo(replacement.c_str(), 0600), 0); }},
      {"a directory", [&] { fs::create_directory(replacement); }},
      {"a huge file",
       [&] { testing::writeText(replacement, ""), fs::resize_file(replacement, 1ull << 30); }},
  };
  for (const auto& record_ : hostile) {
    fs::remove_all(record);
    record_.make();
    fs::rename(replacement, record);  // as applications replace it
    EXPECT_EQ(listedTitles(), std::vector<std::string>{"a.txt"}) << record_.what;
    EXPECT_TRUE(service->running()) << record_.what;
  }
  // The same problem again is not news.
  fs::remove_all(record);
  testing::writeText(replacement, "<xbel><bookmark");
  fs::rename(replacement, record);
  testing::writeText(replacement, "<xbel><bookmark");
  fs::rename(replacement, record);
  EXPECT_EQ(listedTitles(), std::vector<std::string>{"a.txt"});

  fs::remove(record);
  visit("b.txt", 2);
  EXPECT_TRUE(titlesBecome({"b.txt", "a.txt"})) << "it recovers";
  // One line for each problem as it became another, the repeated one included once.
  EXPECT_EQ(occurrences(service->log(), "cannot read " + record.string()), 5u) << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

TEST_F(ServiceTest, ALostBusConnectionEndsIt) {
  // A bus of the test's own, which it then takes away.
  FILE* started = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  ASSERT_NE(started, nullptr);
  char address[512] = {};
  char pid[32] = {};
  ASSERT_NE(std::fgets(address, sizeof address, started), nullptr);
  ASSERT_NE(std::fgets(pid, sizeof pid, started), nullptr);
  ::pclose(started);
  std::string busAddress(address);
  busAddress.erase(busAddress.find_last_not_of('\n') + 1);

  Service own(arguments({"--no-follow"}), log, busAddress);
  own.start();
  ASSERT_TRUE(eventually([&] { return own.log().find("serving") != std::string::npos; }))
      << own.log();
  ::kill(std::atoi(pid), SIGTERM);
  EXPECT_EQ(own.waitForExit(), 1);
  EXPECT_NE(own.log().find("lost the connection to the session bus"), std::string::npos)
      << own.log();
}

// A writer that holds the list's lock and makes no progress fails each mirror after the
// writers' patience; that is logged once, and the next change after the lock is let go brings
// in everything that waited.
TEST_F(ServiceTest, AListHeldByAStuckWriterIsLoggedOnceAndCaughtUpWithLater) {
  visit("a.txt", 1);
  start();
  ASSERT_TRUE(titlesBecome({"a.txt"}));
  testing::HeldLock stuck(listDirectory / ".pelgrn.ini.lock");
  visit("b.txt", 2);
  ASSERT_TRUE(eventually([&] { return service->log().find("locked") != std::string::npos; }))
      << service->log();
  visit("c.txt", 3);
  ASSERT_TRUE(eventually([&] { return occurrences(service->log(), "recording") == 3; }))
      << service->log();
  (void)listed();  // answered once that try is over
  EXPECT_EQ(testing::readText(listDirectory / "pelgrn.ini").find("b.txt"), std::string::npos);
  EXPECT_EQ(occurrences(service->log(), "locked"), 1u) << service->log();

  stuck.release();
  visit("d.txt", 4);
  EXPECT_TRUE(titlesBecome({"d.txt", "c.txt", "b.txt", "a.txt"})) << service->log();
  EXPECT_TRUE(service->log().find("again") != std::string::npos) << service->log();
  EXPECT_EQ(service->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace pelgrin
