// Loading the component library.
#include "client/module.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

#include <pelgrin/error.h>

namespace pelgrin::client {
namespace {

// The loader's reason, without the path it opens with when that is the library's own.
std::string loaderReason(const std::filesystem::path& path) {
  // dlerror returns the loader's last error and clears it, so each call here reads the message
  // left by the dlopen or dlsym that just failed; it is null when there is none.
  const char* reason = ::dlerror();
  if (reason == nullptr) return "unknown reason";
  std::string_view text(reason);
  // For path "/opt/c.so" and the message "/opt/c.so: cannot open shared object file", the reason
  // becomes "cannot open shared object file". A message that starts with another library's path
  // keeps it.
  const std::string prefix = path.string() + ": ";
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}

Failure unusable(const std::filesystem::path& path, const std::string& reason) {
  return Failure(Error{ErrorKind::moduleUnusable, path.string(), reason});
}

}  // namespace

void* openLibrary(const std::filesystem::path& path) {
  // Deliberately never closed: see the header.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // With RTLD_NOW, symbols that cannot be resolved make dlopen fail here, not at a later call.
  if (handle == nullptr) throw unusable(path, loaderReason(path));
  return handle;
}

ModuleExports loadModule(const std::filesystem::path& path) {
  void* handle = openLibrary(path);
  ModuleExports exports;
  // A missing symbol makes dlsym return null, so loaderReason then reports that lookup's message.
  exports.init =
      reinterpret_cast<platform::InitFunction>(::dlsym(handle, platform::initFunctionName));
  if (exports.init == nullptr) {
    throw unusable(path, "not a component library (" + loaderReason(path) + ")");
  }
  exports.version =
      reinterpret_cast<platform::VersionFunction>(::dlsym(handle, platform::versionFunctionName));
  if (exports.version == nullptr) {
    throw unusable(path, "not a component library (" + loaderReason(path) + ")");
  }
  return exports;
}

}  // namespace pelgrin::client
