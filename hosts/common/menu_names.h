// The names by which pelgrind finds the one pelgrin-menu window of a session: the window owns
// menuBusName and answers ShowSearch(as terms) at menuObjectPath, which shows and raises it with
// the terms applied.
#pragma once

namespace pelgrin::hosts {

inline constexpr const char* menuBusName = "org.pelgrin.RecentDocuments.Menu";
inline constexpr const char* menuObjectPath = "/org/pelgrin/RecentDocuments/Menu";
inline constexpr const char* menuInterface = "org.pelgrin.RecentDocuments.Menu1";

}  // namespace pelgrin::hosts
