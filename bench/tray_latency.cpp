// The panel item's latency: from another process's record of a document to the LayoutUpdated
// signal of pelgrin-menu --tray's menu, which a panel waits for before it reads the menu again.
// The benchmark stands in for the panel's StatusNotifierWatcher and records through the client
// library, as pelgrin add does. Run under a session bus of its own: scripts/bench-service.sh.
//
// Usage: pelgrin_tray_latency PELGRIN_MENU ROUNDS
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pelgrin/recent_list.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* watcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

struct State {
  std::string item;
  int updates = 0;
};

// Runs the loop until `done` holds or ten seconds have passed.
template <class Done>
bool runUntil(Done done) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// The process's resident memory now and at its peak, as /proc gives them.
std::string residentMemory(pid_t process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  std::string found;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:") || line.starts_with("VmHWM:")) {
      found += (found.empty() ? "" : ", ") + line.substr(0, 6) + " " +
               line.substr(line.find_first_not_of(" \t", 6));
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pelgrin_tray_latency PELGRIN_MENU ROUNDS\n");
    return 2;
  }
  const char* menu = argv[1];
  const int rounds = std::atoi(argv[2]);
  char pattern[] = "/tmp/pelgrin-tray-latency-XXXXXX";
  const fs::path list = ::mkdtemp(pattern);

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcherXml, nullptr);
  State state;
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        static_cast<State*>(data)->item = service;
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    &state, nullptr, nullptr);
  g_variant_unref(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr));

  pelgrin::RecentList writer = pelgrin::RecentList::open({.directory = list, .module = {}}).value();
  writer.record("first", "/tmp/first").value();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(menu, menu, "--tray", "--dir", list.c_str(), nullptr);
    ::_exit(127);
  }
  if (!runUntil([&] { return !state.item.empty(); })) {
    std::fprintf(stderr, "the panel item did not register\n");
    return 1;
  }
  g_dbus_connection_signal_subscribe(
      bus, state.item.c_str(), "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         gpointer data) { ++static_cast<State*>(data)->updates; },
      &state, nullptr);

  std::vector<double> samples;
  for (int round = 0; round < rounds; ++round) {
    const int before = state.updates;
    const Clock::time_point recorded = Clock::now();
    writer.record("document " + std::to_string(round), "/tmp/document").value();
    if (!runUntil([&] { return state.updates > before; })) {
      std::fprintf(stderr, "round %d: no LayoutUpdated\n", round);
      break;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - recorded).count());
  }
  const std::string memory = residentMemory(child);
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  fs::remove_all(list);
  if (samples.empty()) return 1;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double fraction) {
    return samples[std::min(
        samples.size() - 1,
        static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
  };
  std::printf("%-46s median %7.2f ms  p90 %7.2f  p99 %7.2f  max %7.2f  (%zu rounds)\n",
              "record -> the panel menu's LayoutUpdated", at(0.5), at(0.9), at(0.99),
              samples.back(), samples.size());
  std::printf("%-46s %s\n", "the panel item's resident memory", memory.c_str());
  return 0;
}
