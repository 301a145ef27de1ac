// PlacesFollower over a FileWatch.
#include "hosts/service/privacy_places.h"

#include <string>
#include <utility>
#include <vector>

#include <pelgrin/documents.h>

namespace pelgrin::service {

PlacesFollower::PlacesFollower(std::optional<std::filesystem::path> file, Log& log,
                               GMainContext* context)
    : file_(std::move(file)), log_(log) {
  // Without a file there is no watch and no read: places_ keeps its default-constructed value.
  if (!file_) return;
  // People edit the file in place as often as they replace it.
  if (Result<FileWatch> watch = FileWatch::start(*file_, {.writesInPlace = true}); watch) {
    watch_.emplace(std::move(watch).value());
    events_ = readableSource(watch_->fileDescriptor(), context, &PlacesFollower::onEvents, this);
  } else {
    log_.problem("settings watch",
                 "not following changes of " + file_->string() + ": " + watch.error().message());
  }
  load();
}

gboolean PlacesFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<PlacesFollower*>(self);
  // Only a real change of the file causes a reload. Other events on the descriptor are consumed
  // and ignored.
  if (!follower.watch_->fileChanged()) return G_SOURCE_CONTINUE;
  follower.load();
  // changed_ is empty until onChange() is called. The constructor's load() never calls it.
  if (follower.changed_) follower.changed_();
  return G_SOURCE_CONTINUE;
}

void PlacesFollower::load() {
  std::vector<std::string> problems;
  // places_ is replaced even when problems were found, so whatever PrivatePlaces::load could use
  // applies at once.
  places_ = PrivatePlaces::load(*file_, problems);
  if (problems.empty()) {
    log_.solved("settings", "read " + file_->string() + " again");
    log_.detail("private places as " + file_->string() + " sets them");
    return;
  }
  std::string line;
  // Problems are joined into one log line, for example "a" and "b" become "a; b".
  for (const std::string& problem : problems) {
    if (!line.empty()) line += "; ";
    line += problem;
  }
  log_.problem("settings", line);
}

std::optional<WriteAnswer> answerPrivateCall(const WriteCall& call, const PrivatePlaces& places) {
  std::optional<PrivateMatch> match;
  // Record names the document in its second argument and RecordFile in its first. at() throws
  // std::out_of_range when a call has fewer arguments.
  if (call.method == "Record") {
    match = places.matchCommand(call.arguments.at(1));
  } else if (call.method == "RecordFile") {
    match = places.matchCommand(call.arguments.at(0));
  }
  if (!match) return std::nullopt;
  const std::string& named = call.arguments.at(call.method == "Record" ? 1 : 0);
  return WriteAnswer(Refusal{"PrivatePlace", named + " is in a private place, " + match->reason +
                                                 ", and is not recorded"});
}

}  // namespace pelgrin::service
