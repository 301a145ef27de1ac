// pelgrind: the recent documents list as a user service of the session bus. It offers the list
// to any program over D-Bus (bus_service.h), tells every change of it, whoever made it, as the
// signal Changed, and follows the desktop's record of recent files (desktop_follower.h) and the
// sandboxed applications' own (application_followers.h), so that what applications open reaches
// the list by itself.
//
// Exit status: 0 when ended by SIGTERM, SIGINT or SIGHUP, or when another instance serves the
// session already; 1 when it cannot start (no bus, no list) or lost its bus connection; 2 for a
// usage error.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/locations.h>
#include <pelgrin/recent_list.h>
#include <pelgrin/standard_streams.h>

#include "hosts/common/near_miss.h"
#include "hosts/common/version.h"
#include "hosts/service/application_followers.h"
#include "hosts/service/bus_service.h"
#include "hosts/service/desktop_follower.h"
#include "hosts/service/document_portal.h"
#include "hosts/service/glib_handles.h"
#include "hosts/service/list_worker.h"
#include "hosts/service/privacy_switch.h"
#include "hosts/service/recording_policy.h"
#include "hosts/service/search_provider.h"
#include "hosts/service/served_list.h"
#include "hosts/service/service_log.h"

namespace {

using namespace pelgrin;
using namespace pelgrin::service;

constexpr int exitUsage = 2;

struct Options {
  std::optional<std::filesystem::path> directory;
  std::optional<std::filesystem::path> record;
  bool follow = true;
  bool verbose = false;
  bool version = false;
};

// Parses the command line with GLib's option parser; nullopt after a usage error, said.
std::optional<Options> parseOptions(int argc, char** argv) {
  gchar* directory = nullptr;
  gchar* record = nullptr;
  gboolean noFollow = FALSE;
  gboolean verbose = FALSE;
  gboolean version = FALSE;
  GOptionEntry entries[] = {
      {"dir", 0, 0, G_OPTION_ARG_FILENAME, &directory,
       "The directory of the list file (else as pelgrin chooses it)", "DIR"},
      {"follow-file", 0, 0, G_OPTION_ARG_FILENAME, &record,
       "The desktop's record of recent files to follow (else recently-used.xbel in "
       "$XDG_DATA_HOME)",
       "FILE"},
      {"no-follow", 0, 0, G_OPTION_ARG_NONE, &noFollow,
       "Do not follow the desktop's record of recent files, nor the sandboxed applications'",
       nullptr},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose, "Log what is mirrored, and more", nullptr},
      {"version", 'V', 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {}};
  std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
      g_option_context_new(nullptr), &g_option_context_free);
  g_option_context_set_summary(
      context.get(),
      "Offers the recent documents list on the session bus, and follows the desktop's record of "
      "recent files into it.");
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &argc, &argv, &error);
  const Text ownedDirectory(directory);
  const Text ownedRecord(record);
  if (!parsed || argc > 1) {
    const ErrorHandle failed(error);
    std::string reason =
        failed ? failed->message : "unexpected argument \"" + std::string(argv[1]) + "\"";
    constexpr std::string_view unknown = "Unknown option ";
    if (failed && g_error_matches(failed.get(), G_OPTION_ERROR, G_OPTION_ERROR_UNKNOWN_OPTION) &&
        reason.starts_with(unknown)) {
      std::vector<std::string> names{"-h", "--help"};
      for (const GOptionEntry& entry : entries) {
        if (entry.long_name != nullptr) names.push_back(std::string("--") + entry.long_name);
        if (entry.short_name != 0) names.push_back(std::string("-") + entry.short_name);
      }
      reason = hosts::unknownWord("unknown option", reason.substr(unknown.size()), names);
    }
    std::fprintf(stderr, "pelgrind: %s (see 'pelgrind --help')\n", reason.c_str());
    return std::nullopt;
  }
  Options options;
  if (directory != nullptr) options.directory = directory;
  if (record != nullptr) options.record = record;
  options.follow = !noFollow;
  options.verbose = verbose;
  options.version = version;
  return options;
}

struct Loop {
  MainLoop loop{g_main_loop_new(nullptr, FALSE)};
  int status = 0;

  void end(int exitStatus) {
    status = exitStatus;
    g_main_loop_quit(loop.get());
  }
};

gboolean onSignal(gpointer loop) {
  static_cast<Loop*>(loop)->end(0);
  return G_SOURCE_CONTINUE;
}

Source signalSource(int signal, Loop& loop) {
  return Source(g_unix_signal_source_new(signal), nullptr, &onSignal, &loop);
}

std::optional<std::filesystem::path> followedRecord(const Options& options, Log& log) {
  if (!options.follow) return std::nullopt;
  if (options.record) return *options.record;
  Result<std::filesystem::path> record = desktopRecentFile();
  if (!record) {
    log.problem("follow", "not following the desktop's record: " + record.error().message());
    return std::nullopt;
  }
  return *record;
}

int serve(const Options& options, Log& log) {
  const Result<std::filesystem::path> directory = listDirectory(options.directory);
  if (!directory) {
    log.error(directory.error().message());
    return 1;
  }
  Result<RecentList> opened = RecentList::open({.directory = *directory, .module = {}});
  if (!opened) {
    log.error(opened.error().message());
    return 1;
  }

  GError* error = nullptr;
  const Connection connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!connection) {
    const ErrorHandle failed(error);
    log.error(std::string("cannot connect to the session bus: ") + failed->message);
    return 1;
  }
  // A lost connection ends the loop, not the process: the list is closed as it should be.
  g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

  // What lives on the list's thread is made here but used there only; the worker is declared
  // last, so that its thread has ended before anything it uses goes.
  Loop loop;
  ListView view;
  SearchView searchView;
  std::optional<ServedList> served;
  std::optional<RecordingPolicy> policy;
  std::optional<DesktopFollower> follower;
  std::optional<DocumentPortal> portal;
  std::optional<ApplicationFollowers> applications;
  std::optional<BusService> bus;
  std::optional<SearchProvider> searchProvider;
  ListWorker worker;

  served.emplace(std::move(opened).value(), view, log, worker);
  const std::optional<std::filesystem::path> record = followedRecord(options, log);
  if (record) {
    follower.emplace(served->list(), *record, *directory / markFileName, log, worker.context());
  }
  // The sandboxed applications' own records, beside the desktop's.
  if (options.follow) {
    portal.emplace(connection.get(), log, *directory / portalStateFileName);
    applications.emplace(served->list(), *directory / applicationMarksFolder, log, worker.context(),
                         &*portal);
  }
  // A write waits behind what the follower could not write before: that is older.
  bus.emplace(connection.get(), view, worker, [&](const WriteCall& call) -> WriteAnswer {
    if (!policy) {
      // A call to the unique name, before the start: nothing is decided yet.
      return Result<void>(Error{ErrorKind::componentFailed, "", "pelgrind is still starting"});
    }
    if (const auto* pauseCall = std::get_if<PauseCall>(&call)) {
      return policy->pauseFor(pauseCall->duration);
    }
    if (std::holds_alternative<ResumeCall>(call)) return policy->resume();
    if (std::optional<Refusal> refused = policy->refusal(call)) return *refused;
    if (follower && follower->pending()) follower->mirror();
    if (applications) applications->mirrorPending();
    if (const auto* forgetUnder = std::get_if<ForgetUnderCall>(&call)) {
      Result<std::uint32_t> forgotten = served->forgetUnder(forgetUnder->folder);
      served->settle();
      return forgotten;
    }
    Result<void> done = served->write(call);
    const bool recorded =
        std::holds_alternative<RecordCall>(call) || std::holds_alternative<RecordFileCall>(call);
    if (done && follower && recorded) follower->recordedOtherwise();
    if (done && applications && recorded) applications->recordedOtherwise();
    served->settle();
    return done;
  });
  served->alsoPublishTo(searchView);
  searchProvider.emplace(
      connection.get(), searchView, worker,
      [&](const ListEntry& entry) {
        if (follower && follower->pending()) follower->mirror();
        // The search's view may be older than an edit of the list not heard yet: an entry removed
        // meanwhile is not recorded again by opening it.
        Result<std::vector<ListEntry>> now = served->list().entries();
        if (!now) return Result<void>(now.error());
        if (std::ranges::find_if(*now, [&](const ListEntry& listed) {
              return listed.title == entry.title && listed.command == entry.command;
            }) == now->end()) {
          return Result<void>(Error{ErrorKind::noSuchEntry, entry.title, "no longer in the list"});
        }
        // As pelgrin open does: a file that is gone is not handed to the opener.
        if (isMissing(entry.command)) {
          return Result<void>(Error{ErrorKind::fileUnusable, entry.command, "the file is gone"});
        }
        Result<void> opened = served->list().open(entry);
        served->settle();
        return opened;
      },
      *directory);
  if (!claimBusName(connection.get())) {
    // Not a failure: the session is served, and a supervisor must not start it again.
    log.info(std::string("another pelgrind serves this session already (the name ") + busName +
             " is taken)");
    return 0;
  }
  log.detail(std::string("serving ") + busName + " for the list in " + directory->string());

  const auto closed = [](GDBusConnection*, gboolean, GError*, gpointer data) {
    static_cast<Loop*>(data)->end(1);
  };
  g_signal_connect(connection.get(), "closed", G_CALLBACK(+closed), &loop);
  const Source terminate = signalSource(SIGTERM, loop);
  const Source interrupt = signalSource(SIGINT, loop);
  const Source hangUp = signalSource(SIGHUP, loop);

  worker.post([&] {
    served->start([&] { bus->emitChanged(); });
    Result<std::filesystem::path> settings = privacySettingsFile();
    if (!settings) log.problem("settings", settings.error().message());
    policy.emplace(
        RecordingPolicy::Files{.directory = *directory,
                               .kdeGlobals = kdeGlobalsFile().value_or(std::filesystem::path()),
                               .settings = settings ? std::optional(*settings) : std::nullopt,
                               .followed = record},
        log, worker.context(), [&] {
          const std::optional<RecordingPause> pause = policy->pause();
          bus->showPause(pause.has_value(), pause ? pause->until : 0);
          if (follower) follower->recordingChanged();
          if (applications) {
            applications->setFollowing(policy->places().followSandboxed());
            applications->recordingChanged();
          }
        });
    const std::optional<RecordingPause> pause = policy->pause();
    bus->showPause(pause.has_value(), pause ? pause->until : 0);
    // The applications' records first: the desktop's is mostly the one changed last.
    if (applications) {
      applications->obey(*policy);
      applications->setFollowing(policy->places().followSandboxed());
    }
    if (follower) {
      follower->obey(*policy);
      follower->start();
    }
  });

  g_main_loop_run(loop.loop.get());
  worker.stop();
  if (loop.status != 0) log.error("lost the connection to the session bus");
  return loop.status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that no file of ours becomes standard output or error.
  if (!pelgrin::openStandardStreams()) return 1;
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return exitUsage;
  if (options->version) {
    std::printf("pelgrind %.*s\n", static_cast<int>(hosts::programVersion.size()),
                hosts::programVersion.data());
    return 0;
  }
  // A write beyond a file-size limit fails as a write, rather than ending the service.
  std::signal(SIGXFSZ, SIG_IGN);
  Log log(options->verbose);
  try {
    return serve(*options, log);
  } catch (const std::bad_alloc&) {
    log.error("out of memory");
  } catch (const std::exception& failure) {
    log.error(failure.what());
  }
  return 1;
}
