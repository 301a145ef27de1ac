// Document kinds: what sort of document a command opens, judged from its URL scheme or file name
// (through the desktop's shared MIME database where there is one), and the MIME type name of
// each kind. A kind is meant to be turned into its name soon: kinds beyond a fixed set are
// numbered as their types are met, and a number is given again once some two hundred other new
// types have been met since. Safe to call from several threads.
#pragma once

#include <cstdint>

#include "byte_string.h"
#include "export.h"

namespace platform {

using DocumentKind = std::uint8_t;

// The kind of the document that `command` opens; an empty or unrecognised command gives the
// unknown kind.
PELGRIN_PLATFORM_API DocumentKind documentKindOfUrl(const ByteString& command);

// The MIME type name of a kind; "application/octet-stream" for the unknown kind and for any
// value that names no kind.
PELGRIN_PLATFORM_API ByteString typeNameOfKind(DocumentKind kind);

}  // namespace platform
