// PlacesFollower over a FileWatch.
#include "hosts/service/privacy_places.h"

#include <string>
#include <utility>
#include <vector>

#include <pelgrin/documents.h>

namespace pelgrin::service {

PlacesFollower::PlacesFollower(std::optional<std::filesystem::path> file, Log& log,
                               GMainContext* context, std::function<void()> changed)
    : file_(std::move(file)), log_(log), changed_(std::move(changed)) {
  if (!file_) return;
  // People edit the file in place as often as they replace it.
  if (Result<FileWatch> watch = FileWatch::start(*file_, {.writesInPlace = true}); watch) {
    watch_.emplace(std::move(watch).value());
    events_ = readableSource(watch_->fileDescriptor(), context, &PlacesFollower::onEvents, this);
  } else {
    log_.problem("settings watch",
                 "not following changes of " + file_->string() + ": " + watch.error().message());
  }
  load(false);
}

gboolean PlacesFollower::onEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& follower = *static_cast<PlacesFollower*>(self);
  if (follower.watch_->fileChanged()) follower.load(true);
  return G_SOURCE_CONTINUE;
}

void PlacesFollower::load(bool tell) {
  std::vector<std::string> problems;
  places_ = PrivatePlaces::load(*file_, problems);
  if (problems.empty()) {
    log_.solved("settings", "read " + file_->string() + " again");
    log_.detail("private places as " + file_->string() + " sets them");
  } else {
    std::string line;
    for (const std::string& problem : problems) {
      if (!line.empty()) line += "; ";
      line += problem;
    }
    log_.problem("settings", line);
  }
  if (tell && changed_) changed_();
}

}  // namespace pelgrin::service
