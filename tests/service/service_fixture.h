// The fixture of pelgrind's tests: the built service started on a session bus of the test's own
// (each test runs under dbus-run-session), called over D-Bus with GDBus, and the desktop's record
// of recent files written the way applications write it (GBookmarkFile, a replace by rename).
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pelgrin/recent_list.h>

#include "tests/support/files.h"
#include "tests/support/locks.h"

namespace pelgrin::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* busName = "org.pelgrin.RecentDocuments";
inline constexpr const char* objectPath = "/org/pelgrin/RecentDocuments";
inline constexpr const char* interfaceName = "org.pelgrin.RecentDocuments1";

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
inline bool eventually(const std::function<bool()>& done) {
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

  // Files the service writes may grow to `bytes` at most (RLIMIT_FSIZE), from its next start.
  void limitFileSize(rlim_t bytes) { fileSizeLimit_ = bytes; }
  // Sets an environment variable for its next start.
  void setEnvironment(std::string name, std::string value) {
    environment_.emplace_back(std::move(name), std::move(value));
  }

  void start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(log, STDERR_FILENO);
      if (fileSizeLimit_ != RLIM_INFINITY) {
        const rlimit limit{fileSizeLimit_, fileSizeLimit_};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (!busAddress_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
      for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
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
  // Sends `signal` without waiting: SIGSTOP and SIGCONT hold the service up as a suspend does.
  void send(int signal) { ::kill(pid_, signal); }
  int stop(int signal = SIGTERM) {
    if (pid_ <= 0) return -1;  // never kill(-1, ...): that would be every process
    ::kill(pid_, signal);
    return waitForExit();
  }
  bool running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string log() const { return pelgrin::testing::readText(log_); }

 private:
  std::vector<std::string> arguments_;
  fs::path log_;
  std::string busAddress_;
  rlim_t fileSizeLimit_ = RLIM_INFINITY;
  std::vector<std::pair<std::string, std::string>> environment_;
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
    // The documents live in a temporary folder, which is private by default.
    fs::create_directories(config / "pelgrin");
    writeText(config / "pelgrin" / "pelgrin.conf", "[Privacy]\nexclude-defaults=false\n");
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
    for (const auto& [name, value] : environment) service->setEnvironment(name, value);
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

  Reply call(const char* method, GVariant* parameters = nullptr,
             const char* interface = interfaceName) {
    GError* error = nullptr;
    Reply reply;
    reply.value.reset(g_dbus_connection_call_sync(
        bus.get(), busName, objectPath, interface, method, parameters, nullptr,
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

  // Starts a call and gives its reply, once it came, through `reply`.
  void callLater(const char* method, GVariant* parameters, std::optional<Reply>& reply) {
    // `reply` must outlive the call's answer.
    g_dbus_connection_call(
        bus.get(), busName, objectPath, interfaceName, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          Reply answer;
          answer.value.reset(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          if (error != nullptr) {
            char* name = g_dbus_error_get_remote_error(error);
            answer.errorName = name ? name : "";
            g_free(name);
            answer.message = error->message;
            g_error_free(error);
          }
          static_cast<std::optional<Reply>*>(data)->emplace(std::move(answer));
        },
        &reply);
  }

  // The name D-Bus gives an error of the interface: "org.pelgrin.RecentDocuments1.Error.WORD".
  static std::string errorNamed(const char* word) {
    return std::string(interfaceName) + ".Error." + word;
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

  // Records a visit of a new file `name` in the desktop's record (or in `into`), at `hour` hours
  // after a fixed moment, as an application does (`application`).
  fs::path visit(const std::string& name, int hour, const fs::path& into = {},
                 const char* application = "editor") {
    return visitAt(name, (1'790'000'000 + std::int64_t{hour} * 3600) * G_USEC_PER_SEC, into,
                   application);
  }
  // The same at `when`, microseconds since the epoch.
  fs::path visitAt(const std::string& name, std::int64_t when, const fs::path& into = {},
                   const char* application = "editor") {
    const fs::path& record = into.empty() ? this->record : into;
    const fs::path file = documents / name;
    if (!fs::exists(file)) pelgrin::testing::writeText(file, name);
    fs::create_directories(record.parent_path());
    const std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(
        g_bookmark_file_new(), &g_bookmark_file_free);
    if (fs::exists(record)) {
      g_bookmark_file_load_from_file(bookmarks.get(), record.c_str(), nullptr);
    }
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    GDateTime* seconds = g_date_time_new_from_unix_utc(when / G_USEC_PER_SEC);
    GDateTime* at = g_date_time_add(seconds, when % G_USEC_PER_SEC);
    g_date_time_unref(seconds);
    g_bookmark_file_set_mime_type(bookmarks.get(), uri, "text/plain");
    g_bookmark_file_add_application(bookmarks.get(), uri, application, "editor %u");
    g_bookmark_file_set_added_date_time(bookmarks.get(), uri, at);
    g_bookmark_file_set_modified_date_time(bookmarks.get(), uri, at);
    g_bookmark_file_set_visited_date_time(bookmarks.get(), uri, at);
    g_date_time_unref(at);
    g_free(uri);
    EXPECT_TRUE(g_bookmark_file_to_file(bookmarks.get(), record.c_str(), nullptr));
    return file;
  }

  bool titlesBecome(const std::vector<std::string>& expected) {
    return eventually([&] { return listedTitles() == expected; });
  }

  pelgrin::testing::TemporaryDirectory directory;
  fs::path listDirectory = directory.path() / "list";
  fs::path documents = directory.path() / "documents";
  fs::path record = directory.path() / "data" / "recently-used.xbel";
  fs::path log = directory.path() / "pelgrind.log";
  fs::path config = directory.path() / "config";  // XDG_CONFIG_HOME, unless a test sets another
  fs::path home = directory.path() / "home";      // HOME: the sandboxed applications' records
  std::unique_ptr<GDBusConnection, UnrefObject> bus;
  guint subscription = 0;
  int changes = 0;
  std::unique_ptr<Service> service;
  // Set in the service's environment at each start.
  std::vector<std::pair<std::string, std::string>> environment{{"XDG_CONFIG_HOME", config.string()},
                                                               {"HOME", home.string()}};
};

inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace pelgrin::testing
