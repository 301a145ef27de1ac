// The component library as a host loads it at run time: dlopen, then its two exports found by
// name. A library once loaded stays loaded until the process ends, so no content, factory or
// descriptor of it can ever outlive its code.
#pragma once

#include <filesystem>

#include "platform/module_exports.h"

namespace pelgrin::client {

// The folder of the modules we load by path (libpelgrin.so, libpelgrin-xbel.so), as installed:
// inside the library folder of libpelgrin-host.so, as a package's private modules go. In the
// build tree they lie beside it instead.
inline constexpr const char* moduleFolderName = "pelgrin";

struct ModuleExports {
  platform::InitFunction init = nullptr;
  platform::VersionFunction version = nullptr;
};

// Loads the shared library at `path` for good, or throws Failure (moduleUnusable) with the
// loader's reason.
void* openLibrary(const std::filesystem::path& path);

// Loads the library at `path` and finds both exports; throws Failure (moduleUnusable) with the
// loader's reason when either step fails.
ModuleExports loadModule(const std::filesystem::path& path);

}  // namespace pelgrin::client
