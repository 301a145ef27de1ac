// What the families of commands share: finding the entry a person names, the private places as
// the settings file sets them now, and the commands each family defines (commands_reading.cpp,
// commands_documents.cpp, commands_recording.cpp) for the table in commands.cpp. Internal to the
// command-line host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/private_places.h>
#include <pelgrin/recent_list.h>

#include "hosts/cli/commands.h"

namespace pelgrin::cli::detail {

// A number as `list` prints it: decimal digits, nothing else.
bool isNumber(std::string_view text);
// The entry a person means: with --title, the one of that title; else the one `list` numbers
// `what` (1 is the newest) when `what` is such a number, else the one of that title.
ListEntry entryMeant(Context& context, const std::string& what);
// The argument that names an entry, as the person meant it: with --escaped, what list --plain
// or -0 wrote it from.
std::string entryArgument(const Context& context, const std::string& argument);
// The private places as the settings file sets them now; what is wrong with the file is told.
PrivatePlaces privatePlaces(Context& context);

// The commands, as the table runs them: one argument for each parameter given.
void listCommand(Context& context, const std::vector<std::string>& arguments);
void searchCommand(Context& context, const std::vector<std::string>& arguments);
void showCommand(Context& context, const std::vector<std::string>& arguments);
void catalogCommand(Context& context, const std::vector<std::string>& arguments);
void commandsCommand(Context& context, const std::vector<std::string>& arguments);
void versionCommand(Context& context, const std::vector<std::string>& arguments);
void addCommand(Context& context, const std::vector<std::string>& arguments);
void openCommand(Context& context, const std::vector<std::string>& arguments);
void forgetCommand(Context& context, const std::vector<std::string>& arguments);
void clearCommand(Context& context, const std::vector<std::string>& arguments);
void pauseCommand(Context& context, const std::vector<std::string>& arguments);
void resumeCommand(Context& context, const std::vector<std::string>& arguments);
void statusCommand(Context& context, const std::vector<std::string>& arguments);
void importCommand(Context& context, const std::vector<std::string>& arguments);

}  // namespace pelgrin::cli::detail
