// The mark as a GLib key file, written with g_file_set_contents_full's durable replace.
#include "hosts/service/mirror_mark.h"

#include <cerrno>

#include "hosts/service/glib_handles.h"

namespace pelgrin::service {
namespace {

constexpr const char* group = "Desktop record";
constexpr const char* key = "MirroredUntil";

Error markError(ErrorKind kind, const std::filesystem::path& file, GError* error) {
  const ErrorHandle owned(error);
  return Error{kind, file.string(), owned ? owned->message : "unknown failure"};
}

}  // namespace

Result<Mark> readMark(const std::filesystem::path& file) {
  const KeyFile keys(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, &error)) {
    if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      g_error_free(error);
      return Mark{};
    }
    return markError(ErrorKind::readFailed, file, error);
  }
  const gint64 mark = g_key_file_get_int64(keys.get(), group, key, &error);
  if (error != nullptr) return markError(ErrorKind::malformed, file, error);
  return Mark{mark};
}

Result<void> writeMark(const std::filesystem::path& file, std::int64_t mirroredUntil) {
  const KeyFile keys(g_key_file_new());
  g_key_file_set_comment(keys.get(), nullptr, nullptr,
                         " pelgrind: the latest visit of the desktop's record of recent files\n"
                         " that is in the list (microseconds since 1970)",
                         nullptr);
  g_key_file_set_int64(keys.get(), group, key, mirroredUntil);
  gsize length = 0;
  const Text text(g_key_file_to_data(keys.get(), &length, nullptr));
  GError* error = nullptr;
  if (!g_file_set_contents_full(file.c_str(), text.get(), static_cast<gssize>(length),
                                static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                   G_FILE_SET_CONTENTS_DURABLE),
                                0600, &error)) {
    return markError(ErrorKind::writeFailed, file, error);
  }
  return {};
}

}  // namespace pelgrin::service
