// Owners for what GLib hands out, so that GKeyFile benchmarks free everything on every path.
#pragma once

#include <glib.h>

#include <memory>

namespace bench {

struct KeyFileFree {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
struct StringVectorFree {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct GFree {
  void operator()(void* block) const noexcept { g_free(block); }
};

using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;
using StringVector = std::unique_ptr<gchar*, StringVectorFree>;
using OwnedText = std::unique_ptr<gchar, GFree>;

}  // namespace bench
