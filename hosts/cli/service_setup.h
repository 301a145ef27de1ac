// `pelgrin service enable|disable|status`: turns on, off or tells how pelgrind (and, when asked,
// the panel item) starts for the person running it, whatever the install. Where systemd runs the
// session (its user manager's socket is in $XDG_RUNTIME_DIR), pelgrind is its user unit, driven
// with `systemctl --user`; elsewhere it is an entry in the person's autostart folder
// ($XDG_CONFIG_HOME/autostart). The panel item, a graphical program, is always an autostart
// entry. The programs are found beside this one, so that a prefix install names its own.
#pragma once

#include <string>
#include <vector>

#include "hosts/cli/commands.h"

namespace pelgrin::cli {

void serviceCommand(Context& context, const std::vector<std::string>& arguments);

}  // namespace pelgrin::cli
