// DesktopSwitch over GSettings and a FileWatch.
#include "hosts/service/privacy_switch.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <pelgrin/key_file.h>
#include <pelgrin/small_file.h>

namespace pelgrin::service {
namespace {

constexpr const char* privacySchema = "org.gnome.desktop.privacy";
constexpr const char* rememberKey = "remember-recent-files";
constexpr const char* maxAgeKey = "recent-files-max-age";
// kdeglobals is a few kilobytes; more is not read.
constexpr std::size_t kdeGlobalsCap = std::size_t{1} << 20;

// The GNOME schema where it is installed with both keys; none elsewhere.
GSettings* privacySettings() {
  // Without a default schema source (no schemas installed) there is no GNOME switch to follow.
  // TRUE lets the lookup search parent sources too.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, privacySchema, TRUE);
  if (schema == nullptr) return nullptr;
  GSettings* settings = nullptr;
  // Both keys are required because update() reads both. A schema that lacks either one leaves only
  // the KDE switch.
  if (g_settings_schema_has_key(schema, rememberKey) &&
      g_settings_schema_has_key(schema, maxAgeKey)) {
    // With no backend and no path given, the default backend and the schema's own path are used.
    settings = g_settings_new_full(schema, nullptr, nullptr);
  }
  // Drops the lookup's reference; the new GSettings holds its own.
  g_settings_schema_unref(schema);
  return settings;
}

}  // namespace

bool kdeRecentOff(std::string_view text) {
  bool off = false;
  // The last matching entry decides. For example, UseRecent=false followed by UseRecent[$i]=true
  // leaves recent documents on, and any value other than the four listed counts as on.
  for (const KeyFileEntry& entry : parseKeyFile(text).entries) {
    // A key may be given for a locale or with flags: UseRecent[$i].
    const std::string_view key = std::string_view(entry.key).substr(0, entry.key.find('['));
    if (entry.group != "RecentDocuments" || key != "UseRecent") continue;
    const std::string_view value = entry.value;
    off = value == "false" || value == "False" || value == "0" || value == "no";
  }
  return off;
}

std::optional<std::filesystem::path> kdeGlobalsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is not absolute is ignored, as the XDG base directory rules require.
  // An empty HOME gives nothing.
  if (config != nullptr && std::filesystem::path(config).is_absolute()) {
    return std::filesystem::path(config) / "kdeglobals";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".config" / "kdeglobals";
}

DesktopSwitch::DesktopSwitch(std::filesystem::path kdeGlobals, Log& log, GMainContext* context,
                             std::function<void()> changed)
    : kdeGlobals_(std::move(kdeGlobals)), log_(log), changed_(std::move(changed)) {
  // settings_ stays null where the GNOME schema is missing, and then no signal is connected.
  settings_.reset(privacySettings());
  if (settings_) {
    settingsHandler_ = g_signal_connect(settings_.get(), "changed",
                                        G_CALLBACK(&DesktopSwitch::onSettingChanged), this);
  }
  if (!kdeGlobals_.empty()) {
    if (Result<FileWatch> watch = FileWatch::start(kdeGlobals_, {.writesInPlace = true}); watch) {
      kdeWatch_.emplace(std::move(watch).value());
      kdeEvents_ =
          readableSource(kdeWatch_->fileDescriptor(), context, &DesktopSwitch::onKdeEvents, this);
    } else {
      log_.problem("switch",
                   "not following " + kdeGlobals_.string() + ": " + watch.error().message());
    }
  }
  // The first reading logs only an off switch (offReason_ starts empty) and does not call
  // `changed`.
  update(false);
}

DesktopSwitch::~DesktopSwitch() {
  // The handler is disconnected before settings_ is released, so no "changed" signal reaches a
  // destroyed object.
  if (settingsHandler_ != 0) g_signal_handler_disconnect(settings_.get(), settingsHandler_);
}

void DesktopSwitch::onSettingChanged(GSettings* /*settings*/, const gchar* /*key*/, gpointer self) {
  static_cast<DesktopSwitch*>(self)->update();
}

gboolean DesktopSwitch::onKdeEvents(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto& desktopSwitch = *static_cast<DesktopSwitch*>(self);
  if (desktopSwitch.kdeWatch_->fileChanged()) desktopSwitch.update();
  return G_SOURCE_CONTINUE;
}

void DesktopSwitch::update(bool tell) {
  std::optional<std::string> reason;
  // GNOME's keys are checked first, and the first reason found is the one kept. kdeglobals is read
  // only while both GNOME keys say on.
  if (settings_ && !g_settings_get_boolean(settings_.get(), rememberKey)) {
    reason = std::string("the desktop's setting ") + privacySchema + " " + rememberKey + " is off";
  } else if (settings_ && g_settings_get_int(settings_.get(), maxAgeKey) == 0) {
    reason = std::string("the desktop's setting ") + privacySchema + " " + maxAgeKey + " is 0";
  } else if (!kdeGlobals_.empty()) {
    // What cannot be read says nothing about the switch.
    if (Result<std::optional<std::string>> text = readSmallFile(kdeGlobals_, kdeGlobalsCap);
        text && *text && kdeRecentOff(**text)) {
      reason = "UseRecent=false in [RecentDocuments] of " + kdeGlobals_.string();
    }
  }
  // Only a change of reason is logged and told. The same reason found again after an event stays
  // silent.
  if (reason == offReason_) return;
  offReason_ = std::move(reason);
  log_.info(offReason_ ? "recording is off: " + *offReason_ : "recording is on again");
  if (tell && changed_) changed_();
}

}  // namespace pelgrin::service
