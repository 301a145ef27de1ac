// pelgrin status: the pause from its file, the settings file as this program reads it, and the
// rest from pelgrind's published view (<pelgrin/service_view.h>): this program reads no desktop
// settings and speaks no D-Bus.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pelgrin/locations.h>
#include <pelgrin/private_places.h>
#include <pelgrin/recording_pause.h>
#include <pelgrin/service_view.h>

#include "hosts/cli/commands.h"
#include "hosts/common/pause_end.h"

namespace pelgrin::cli {
namespace {

// Divides by a million, truncating toward zero, so the view's microsecond stamp reaches
// hosts::shownTime in whole seconds; 2'500'000 becomes 2.
std::string shownMicroseconds(std::int64_t microseconds) {
  return hosts::shownTime(microseconds / 1'000'000);
}

}  // namespace

// Builds two reports side by side: `lines` for people and `details` for machine output, both
// handed to printer.doneLines at the end. The verdict is worked out last but put first in both, by
// inserting at the front.
void reportStatus(Context& context) {
  const std::filesystem::path& directory = context.session.directory();
  std::vector<Detail> details;
  std::vector<std::string> lines;

  // pelgrind's view: whether it runs, follows, and what it makes of the desktop's switch.
  const Result<std::optional<ServiceView>> read = readServiceView(directory);
  // A failed read counts as no view, so `running` is false; the failure's message still reaches
  // the pelgrind line through the first branch below.
  const std::optional<ServiceView> view = read ? *read : std::nullopt;
  // Running needs a view and publisherRuns to accept it; a view left by a pelgrind that has
  // stopped gives false here.
  const bool running = view && publisherRuns(*view);
  details.emplace_back("pelgrind", running ? std::string("running") : std::string("stopped"));
  std::string pelgrindLine;
  // The branches are checked in this order: a read error, then no view at all, then a view that is
  // not running, then a running view with or without its following and resting.
  if (!read) {
    pelgrindLine = "pelgrind: cannot read its view: " + read.error().message();
  } else if (!view) {
    pelgrindLine = "pelgrind: not running (it has never run with this list)";
  } else if (!running) {
    pelgrindLine = "pelgrind: not running (last seen " + shownMicroseconds(view->written) + ")";
  } else if (view->following && view->resting) {
    pelgrindLine =
        ("pelgrind: running; following " + *view->following + " rests: " + *view->resting);
  } else if (view->following) {
    pelgrindLine = "pelgrind: running, following " + *view->following;
  } else {
    pelgrindLine = "pelgrind: running, not following the desktop's record of recent files";
  }
  // Following and resting are given as details only while pelgrind runs, matching the lines above,
  // which name them only then.
  if (running && view->following) details.emplace_back("following", *view->following);
  if (running && view->resting) details.emplace_back("resting", *view->resting);

  std::optional<std::string> switchOff;
  // Without a view, including after a failed read, the switch is unknown; with one, its last
  // record is shown even when pelgrind has stopped, marked as seen last.
  if (!view) {
    details.emplace_back("desktopSwitch", std::string("unknown"));
    lines.push_back("the desktop's switch: not known (pelgrind tells it)");
  } else if (view->switchOff) {
    // Kept for the verdict, where it counts only when no pause applies and the settings file does
    // not already stop recording.
    switchOff = *view->switchOff;
    details.emplace_back("desktopSwitch", std::string("off"));
    details.emplace_back("desktopSwitchReason", *view->switchOff);
    lines.push_back("the desktop's switch: off: " + *view->switchOff +
                    (running ? "" : " (as pelgrind saw it last)"));
  } else {
    details.emplace_back("desktopSwitch", std::string("on"));
    lines.push_back(std::string("the desktop's switch: on") +
                    (running ? "" : " (as pelgrind saw it last)"));
  }

  // The settings file, read as pelgrind reads it.
  std::vector<std::string> problems;
  // Why the settings file stops automatic recording, when it cannot be used at all.
  std::optional<std::string> settingsOff;
  // A path that cannot be found is not fatal: its message becomes the first listed problem and the
  // default places are reported.
  const Result<std::filesystem::path> settings = privacySettingsFile();
  if (!settings) {
    problems.push_back(settings.error().message());
    lines.push_back("settings: none can be found; the default private places apply");
  } else {
    const PrivatePlaces places = PrivatePlaces::load(*settings, problems);
    details.emplace_back("settings", settings->string());
    std::error_code error;
    // Only a file known to be missing, with no error from the check, counts as absent; an error
    // from exists() falls through to the branches below.
    if (!std::filesystem::exists(*settings, error) && !error) {
      lines.push_back("settings: no " + settings->string() + "; the default private places apply");
    } else if ((settingsOff = places.unusable())) {
      lines.push_back("settings: " + settings->string() +
                      " cannot be used; automatic recording is off until it is fixed");
    } else if (problems.empty()) {
      lines.push_back("settings: " + settings->string() + " is in force");
    } else {
      lines.push_back("settings: " + settings->string() + " is in force, with these problems:");
    }
  }
  for (const std::string& problem : problems) lines.push_back("  " + problem);
  // Given even when empty, so machine output always carries the key.
  details.emplace_back("settingsProblems", problems);

  // The verdict: the pause by the wall clock, then the switch.
  std::string verdict;
  // The verdict's order: a pause in force by the wall clock wins over the settings file, which
  // wins over the desktop's switch.
  if (const std::optional<RecordingPause> pause = currentPause(directory, hosts::secondsNow())) {
    verdict = "recording is paused " + hosts::pauseEnd(*pause);
    details.emplace(details.begin(), "until", hosts::isoTime(pause->until));
    details.emplace(details.begin(), "recording", std::string("paused"));
  } else if (settingsOff || switchOff) {
    // When both the settings file and the switch stop recording, the settings file's reason is the
    // one given.
    const std::string& reason = settingsOff ? *settingsOff : *switchOff;
    verdict = "recording is off: " + reason;
    details.emplace(details.begin(), "reason", reason);
    details.emplace(details.begin(), "recording", std::string("off"));
  } else {
    verdict = "recording is on";
    details.emplace(details.begin(), "recording", std::string("on"));
  }
  // The lines end up in this order: verdict, the switch, settings with its problems, then
  // pelgrind.
  lines.insert(lines.begin(), verdict);
  lines.push_back(pelgrindLine);
  context.printer.doneLines(lines, details);
}

}  // namespace pelgrin::cli
