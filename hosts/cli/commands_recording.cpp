// The commands of recording: pause, resume, status, import.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pelgrin/application_records.h>
#include <pelgrin/desktop_recent.h>
#include <pelgrin/documents.h>
#include <pelgrin/locations.h>
#include <pelgrin/names.h>
#include <pelgrin/private_places.h>
#include <pelgrin/recording_pause.h>
#include <pelgrin/service_view.h>

#include "hosts/cli/command_helpers.h"
#include "hosts/common/pause_end.h"

namespace pelgrin::cli::detail {
namespace {

using hosts::isoTime;
using hosts::pauseEnd;
using hosts::secondsNow;

// The times recording was off, as pelgrind keeps them and the pause file tells: what was visited
// then is not imported either.
std::vector<OffSpan> offSpans(const std::filesystem::path& directory) {
  std::vector<OffSpan> spans;
  if (Result<std::optional<ServiceView>> view = readServiceView(directory); view && *view) {
    spans = (*view)->off;
  }
  if (const std::optional<RecordingPause> pause = recordedPause(directory)) {
    constexpr std::int64_t second = 1'000'000;
    spans.push_back(OffSpan{pause->since * second, pause->end() * second});
  }
  return spans;
}

}  // namespace

void pauseCommand(Context& context, const std::vector<std::string>& arguments) {
  std::optional<std::chrono::seconds> duration;
  if (!arguments.empty()) {
    duration = parseDuration(arguments.front());
    if (!duration) {
      context.printer.error("usage", "not a duration: " + quotedTitle(arguments.front()) +
                                         " (a number and s, m, h or d: 30m, 2h; see "
                                         "'pelgrin pause --help')");
      context.status = exit_codes::usage;
      return;
    }
  }
  const std::int64_t now = secondsNow();
  pauseRecording(context.session.directory(), duration, now).value();
  const RecordingPause pause{duration ? now + duration->count() : 0};
  context.printer.done("recording paused " + pauseEnd(pause), {{"until", isoTime(pause.until)}});
}

void resumeCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const bool paused = currentPause(context.session.directory(), secondsNow()).has_value();
  resumeRecording(context.session.directory()).value();
  context.printer.done(paused ? "recording resumed" : "recording was not paused",
                       {{"wasPaused", std::string(paused ? "yes" : "no")}});
}

void statusCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  reportStatus(context);
}

void importCommand(Context& context, const std::vector<std::string>& /*arguments*/) {
  const bool fromDesktop = context.options.from.empty();
  const std::filesystem::path from =
      fromDesktop ? desktopRecentFile().value() : std::filesystem::path(context.options.from);
  if (std::optional<RecordingPause> pause =
          currentPause(context.session.directory(), secondsNow())) {
    context.printer.error("paused", "recording is paused " + pauseEnd(*pause) +
                                        ": nothing imported ('pelgrin resume' ends the pause)");
    context.status = exit_codes::failure;
    return;
  }
  const PrivatePlaces places = privatePlaces(context);
  if (places.unusable()) {
    // Why is told just above, naming the file.
    context.printer.error("settings",
                          "nothing imported: automatic recording is off until the settings "
                          "file is fixed");
    context.status = exit_codes::failure;
    return;
  }
  std::size_t leftOut = 0;
  bool byDefault = false;
  std::size_t throughPortal = 0;
  std::size_t whileOff = 0;
  const std::vector<OffSpan> off = offSpans(context.session.directory());
  // Items of an application's record carry its id; the portal's paths mean nothing here.
  const auto queryFor = [&](std::string application) {
    return DesktopRecordQuery{
        .wanted =
            [&, application](const DesktopRecentItem& item) {
              const std::optional<std::filesystem::path> file = localFileOf(item.document.command);
              if (!application.empty() && file && portalDocument(*file)) {
                ++throughPortal;
                return false;
              }
              if (std::ranges::any_of(
                      off, [&](const OffSpan& span) { return span.covers(item.visited); })) {
                ++whileOff;
                return false;
              }
              DesktopRecentItem named = item;
              if (!application.empty()) named.applications.push_back(application);
              const std::optional<PrivateMatch> match = places.matchItem(named);
              if (!match) return true;
              ++leftOut;
              if (context.options.verbose) {
                context.printer.notice("left out " +
                                       (file ? file->string() : shortened(item.document.command)) +
                                       ": in a private place, " + match->reason);
                if (!byDefault && match->reason.ends_with("(a default)")) {
                  context.printer.notice(
                      "the default private places are turned off by exclude-defaults=false "
                      "under [Privacy] in ~/.config/pelgrin/pelgrin.conf");
                }
              }
              byDefault = byDefault || match->reason.ends_with("(a default)");
              return false;
            },
        .most = listCapacity,
        // An application's record is a file of its own, never a shell's pipe.
        .pipes = application.empty()};
  };
  std::vector<DesktopRecentItem> items = readDesktopRecentItems(from, queryFor({})).value();
  if (fromDesktop && places.followSandboxed()) {
    for (const ApplicationRecord& record : applicationRecords()) {
      Result<std::vector<DesktopRecentItem>> read =
          readDesktopRecentItems(record.file, queryFor(record.application));
      if (!read) {
        context.printer.notice("passed over " + record.file.string() + ": " +
                               read.error().message());
        continue;
      }
      std::move(read->begin(), read->end(), std::back_inserter(items));
    }
    // Newest first across the records, one for each address.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.visited > b.visited; });
    std::set<std::string> addresses;
    std::erase_if(items, [&](const DesktopRecentItem& item) {
      return !addresses.insert(item.document.command).second;
    });
    if (items.size() > listCapacity) items.resize(listCapacity);
  }
  std::vector<Document> documents;
  for (DesktopRecentItem& item : items) documents.push_back(std::move(item.document));
  if (throughPortal > 0) {
    context.printer.notice("left out " + std::to_string(throughPortal) +
                           (throughPortal == 1 ? " item" : " items") +
                           " given through the document portal (pelgrind finds their files)");
  }
  if (whileOff > 0) {
    context.printer.notice("left out " + std::to_string(whileOff) +
                           (whileOff == 1 ? " item" : " items") +
                           " visited while recording was off");
  }
  if (leftOut > 0) {
    std::string message = "left out ";
    message += std::to_string(leftOut);
    message += leftOut == 1 ? " item of " : " items of ";
    message += from.string();
    message += " in private places";
    if (!context.options.verbose) message += " (pelgrin import -v names them)";
    context.printer.notice(message);
  }
  const RecordReport report = context.session.list().recordAll(documents).value();
  if (!report.skipped.empty() && report.skipped.size() == documents.size()) {
    // Nothing could be recorded: that is a failure, not "nothing new".
    const SkippedDocument& first = report.skipped.front();
    std::string message = "nothing imported from " + from.string() + ": skipped " +
                          shortened(first.document.command) + ": " + first.error.message();
    if (report.skipped.size() > 1) {
      message += " (and " + std::to_string(report.skipped.size() - 1) + " more)";
    }
    context.printer.error(nameOf(first.error.kind), message, from.string());
    context.status = exit_codes::failure;
    return;
  }
  const auto count = static_cast<std::uint32_t>(report.recorded);
  context.printer.done(
      count == 0 ? "nothing new to import"
                 : "imported " + std::to_string(count) + (count == 1 ? " document" : " documents"),
      {{"imported", count}}, report.replaced, report.skipped, report.pushedOut);
}

}  // namespace pelgrin::cli::detail
