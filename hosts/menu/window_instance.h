// WindowInstance: the one pelgrin-menu window of a session. The first window owns the bus name
// hosts::menuBusName and answers ShowSearch(as terms) there; a later start hands its terms to that
// window and ends, so that the desktop's search (pelgrind's LaunchSearch) and a person starting
// the menu again both find the one window, raised. Without a session bus every start is a window
// of its own. GUI thread only; GIO's calls run on Qt's loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

using GDBusConnection = struct _GDBusConnection;
using GDBusNodeInfo = struct _GDBusNodeInfo;

namespace pelgrin::menu {

class WindowInstance {
 public:
  using ShowSearch = std::function<void(const std::vector<std::string>& terms)>;

  // `show` is called for each ShowSearch the window is asked.
  explicit WindowInstance(ShowSearch show);
  WindowInstance(const WindowInstance&) = delete;
  WindowInstance& operator=(const WindowInstance&) = delete;
  ~WindowInstance();

  enum class Claim { owned, handedOver, noBus };
  // Owns the name and answers at the path; or, when another window owns it, hands `terms` over.
  Claim claim(const std::vector<std::string>& terms);

 private:
  ShowSearch show_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  unsigned registration_ = 0;
};

}  // namespace pelgrin::menu
