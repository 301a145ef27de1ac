// PELGRIN_HOST_API marks what libpelgrin-host.so exports. The library is built with hidden
// visibility: it exports what its installed headers declare, and nothing of how it is made. On
// ELF the same mark serves the library and the hosts that link it.
#pragma once

#define PELGRIN_HOST_API __attribute__((visibility("default")))
