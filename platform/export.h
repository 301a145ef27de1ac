// PELGRIN_PLATFORM_API marks what libpelgrin-platform.so exports. The library is built with
// hidden visibility: it exports what its installed headers declare, and nothing of how it is
// made. On ELF the same mark serves the library and those who link it.
#pragma once

#define PELGRIN_PLATFORM_API __attribute__((visibility("default")))
