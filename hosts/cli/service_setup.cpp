#include "hosts/cli/service_setup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>

extern char** environ;

namespace pelgrin::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view unitName = "pelgrind.service";

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The folder this program was started from, where the other programs of its install lie.
fs::path programFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

fs::path configHome() {
  const std::string config = environmentValue("XDG_CONFIG_HOME");
  if (!config.empty() && fs::path(config).is_absolute()) return config;
  return fs::path(environmentValue("HOME")) / ".config";
}

fs::path autostartFolder() {
  return configHome() / "autostart";
}

// The autostart folders of the system, below the person's own.
std::vector<fs::path> systemAutostartFolders() {
  std::string dirs = environmentValue("XDG_CONFIG_DIRS");
  if (dirs.empty()) dirs = "/etc/xdg";
  std::vector<fs::path> folders;
  std::istringstream stream(dirs);
  for (std::string dir; std::getline(stream, dir, ':');) {
    if (fs::path(dir).is_absolute()) folders.push_back(fs::path(dir) / "autostart");
  }
  return folders;
}

// Whether systemd's user manager runs this session: its private socket is there.
bool systemdRunsSession() {
  const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
  if (runtime.empty()) return false;
  std::error_code error;
  return fs::exists(fs::path(runtime) / "systemd" / "private", error);
}

struct Ran {
  int status = -1;     // the exit status; -1 when it could not run or was killed
  std::string output;  // its standard output, trimmed of the last line break
};

// Runs `arguments` (found on $PATH) and waits for it, its standard error left as ours.
Ran run(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  Ran ran;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      ran.output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  }
  ::close(pipeEnds[0]);
  while (!ran.output.empty() && ran.output.back() == '\n') ran.output.pop_back();
  return ran;
}

Ran systemctl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"systemctl", "--user"});
  return run(arguments);
}

// A file that could not be written (with its path), or a step that failed (without).
Failure failed(const std::string& why, const std::string& path = {}) {
  return Failure(
      Error{path.empty() ? ErrorKind::componentFailed : ErrorKind::writeFailed, path, why});
}

// One program that may start at login: its autostart entry's name and what the entry runs.
struct Starter {
  std::string entry;  // "pelgrind.desktop"
  std::string name;   // for people: "pelgrind", "the panel item"
  std::string text;   // the entry
};

Starter serviceStarter(const fs::path& folder) {
  const std::string program = (folder / "pelgrind").string();
  return {"pelgrind.desktop", "pelgrind",
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Recent documents service\n"
          "Comment=Keeps the recent documents: follows what applications open\n"
          "TryExec=" +
              program + "\nExec=" + program +
              "\n"
              "NoDisplay=true\n"
              "Terminal=false\n"
              "X-systemd-skip=true\n"
              "X-GNOME-HiddenUnderSystemd=true\n"};
}

Starter panelStarter(const fs::path& folder) {
  const std::string program = (folder / "pelgrin-menu").string();
  return {"pelgrin-menu-tray.desktop", "the panel item",
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Pelgrin Recent Documents in the panel\n"
          "Comment=The recent documents as an item of the panel\n"
          "TryExec=" +
              program + "\nExec=" + program +
              " --tray\n"
              "Icon=pelgrin\n"
              "NoDisplay=true\n"
              "Terminal=false\n"};
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool hiddenEntry(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Hidden=true") return true;
  }
  return false;
}

// Whether an entry of the system (the package's) starts it unless the person hides it.
bool systemEntryStarts(const Starter& starter) {
  for (const fs::path& folder : systemAutostartFolders()) {
    std::error_code error;
    if (fs::exists(folder / starter.entry, error)) {
      return !hiddenEntry(readAll(folder / starter.entry));
    }
  }
  return false;
}

// Where the entry that decides lies: the person's own, else the system's.
bool startsAtLogin(const Starter& starter) {
  const fs::path own = autostartFolder() / starter.entry;
  std::error_code error;
  if (fs::exists(own, error)) return !hiddenEntry(readAll(own));
  return systemEntryStarts(starter);
}

void writeFile(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) throw failed(error.message(), path.parent_path());
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw failed("the write failed", temporary);
  }
  fs::rename(temporary, path, error);
  if (error) throw failed(error.message(), path);
}

// Turns the entry on; returns what was done.
std::string enableAtLogin(const Starter& starter) {
  const fs::path path = autostartFolder() / starter.entry;
  writeFile(path, starter.text);
  return starter.name + " starts at login: wrote " + path.string();
}

// Turns it off: removes the person's entry, or hides the system's with one of the person's.
std::string disableAtLogin(const Starter& starter) {
  const fs::path path = autostartFolder() / starter.entry;
  if (systemEntryStarts(starter)) {
    writeFile(path, "[Desktop Entry]\nType=Application\nName=" + starter.name +
                        "\nExec=true\nHidden=true\n");
    return starter.name + " no longer starts at login: wrote " + path.string() + " (Hidden=true)";
  }
  std::error_code error;
  if (fs::remove(path, error)) {
    return starter.name + " no longer starts at login: removed " + path.string();
  }
  if (error) throw failed(error.message(), path);
  return starter.name + " does not start at login";
}

// The unit file of this install, for a prefix that systemd does not search.
fs::path installedUnit(const fs::path& folder) {
  for (const char* where : {"../share/systemd/user", "../lib/systemd/user"}) {
    const fs::path unit = (folder / where / unitName).lexically_normal();
    std::error_code error;
    if (fs::exists(unit, error)) return unit;
  }
  return {};
}

std::string enableUnit(const fs::path& folder) {
  systemctl({"daemon-reload"});
  systemctl({"unmask", std::string(unitName)});
  std::string unit(unitName);
  if (systemctl({"show", "--property=LoadState", "--value", unit}).output == "not-found") {
    const fs::path file = installedUnit(folder);
    if (file.empty()) {
      throw Failure(Error{ErrorKind::fileUnusable,
                          {},
                          "systemd knows no pelgrind.service, and none is installed beside "
                          "this program"});
    }
    unit = file.string();
  }
  if (systemctl({"enable", "--now", unit}).status != 0) {
    throw failed("systemctl --user enable --now " + unit + " failed");
  }
  return "pelgrind starts with the session: enabled and started the user unit " +
         std::string(unitName) + " (systemctl --user)";
}

std::string disableUnit() {
  const std::string unit(unitName);
  systemctl({"disable", "--now", unit});
  const std::string state = systemctl({"is-enabled", unit}).output;
  if (state == "disabled" || state == "masked" || state.empty() || state == "not-found") {
    return "pelgrind no longer starts with the session: disabled and stopped the user unit " + unit;
  }
  // Enabled for every user by the package: masked for this one.
  if (systemctl({"mask", "--now", unit}).status != 0) {
    throw failed("systemctl --user mask --now " + unit + " failed");
  }
  return "pelgrind no longer starts with the session: the package enables " + unit +
         " for everyone, so it is masked for you (enable undoes it)";
}

void startNow(const fs::path& folder, std::vector<std::string>& report) {
  if (environmentValue("DBUS_SESSION_BUS_ADDRESS").empty()) return;
  const std::string program = (folder / "pelgrind").string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, environ) == 0) {
    report.push_back("started " + program);
  }
  posix_spawnattr_destroy(&attributes);
}

void printStatus(Context& context, const fs::path& folder, bool systemd) {
  nlohmann::json json;
  std::vector<std::string> lines;
  if (systemd) {
    const std::string enabled = systemctl({"is-enabled", std::string(unitName)}).output;
    const std::string active = systemctl({"is-active", std::string(unitName)}).output;
    json["service"] = {{"manager", "systemd"}, {"enabled", enabled}, {"active", active}};
    lines.push_back("pelgrind: user unit " + std::string(unitName) + " " +
                    (enabled.empty() ? "unknown" : enabled) + ", " +
                    (active.empty() ? "inactive" : active));
  } else {
    const bool on = startsAtLogin(serviceStarter(folder));
    json["service"] = {{"manager", "autostart"}, {"startsAtLogin", on}};
    lines.push_back(std::string("pelgrind: ") +
                    (on ? "starts at login (autostart entry)" : "does not start at login"));
  }
  const bool panel = startsAtLogin(panelStarter(folder));
  json["panel"] = {{"startsAtLogin", panel}};
  lines.push_back(std::string("the panel item: ") +
                  (panel ? "starts at login" : "does not start at login"));
  if (context.options.json) {
    context.out << json.dump() << '\n';
  } else {
    for (const std::string& line : lines) context.out << line << '\n';
  }
}

}  // namespace

void serviceCommand(Context& context, const std::vector<std::string>& arguments) {
  const std::string action = arguments.empty() ? "status" : arguments.front();
  const fs::path folder = programFolder();
  const bool systemd = systemdRunsSession();
  if (action == "status") {
    printStatus(context, folder, systemd);
    return;
  }
  std::vector<std::string> report;
  if (action == "enable") {
    if (systemd) {
      report.push_back(enableUnit(folder));
    } else {
      report.push_back(enableAtLogin(serviceStarter(folder)));
      startNow(folder, report);
    }
    if (context.options.panel) report.push_back(enableAtLogin(panelStarter(folder)));
  } else if (action == "disable") {
    // Everything that starts goes: the unit, and any autostart entry, the panel item's too.
    if (systemd) report.push_back(disableUnit());
    report.push_back(disableAtLogin(serviceStarter(folder)));
    report.push_back(disableAtLogin(panelStarter(folder)));
  } else {
    throw Failure(Error{ErrorKind::componentFailed,
                        {},
                        "service takes enable, disable or status, not \"" + action + "\""});
  }
  if (!context.options.json) {
    for (const std::string& line : report) context.printer.done(line);
    return;
  }
  std::string message;
  for (const std::string& line : report) message += (message.empty() ? "" : "; ") + line;
  context.printer.done(message, {{"action", action},
                                 {"manager", std::string(systemd ? "systemd" : "autostart")},
                                 {"did", message}});
}

}  // namespace pelgrin::cli
