// The names by which hosts and the component find each other: the service the component's
// factory is registered under, the URL of its folder (an entry's URL is the folder's, a slash
// and the entry's decimal position, 0 the oldest), and the list file it keeps in the host's
// component data directory with the group that holds the documents, and how many it keeps. The
// component and our hosts take them from here and from nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelgrin {

inline constexpr std::u16string_view serviceName = u"velmora.startmenu.PelgrinComponent";
inline constexpr std::string_view folderUrl = ".component:Pelgrin";
inline constexpr std::string_view listFileName = "pelgrn.ini";
inline constexpr std::string_view listGroupName = "RecentDocuments";
// The most documents the list keeps: writing one more drops the oldest.
inline constexpr std::uint16_t listCapacity = 9;
// The notice a folder's change listeners hear when the list changed and should be read again.
inline constexpr std::u16string_view refreshNoticeName = u"DeleteMe";

}  // namespace pelgrin
