// The names by which hosts and the component find each other (service name, folder URL, list
// file and group) and the list's capacity, as the platform's headers define them for both sides.
#pragma once

#include <pelgrin/platform/names.h>
