// Changes the component has no command for, done by the host itself on the list file through
// the platform's ConfigFile: forgetting one document, or all of them. Only the list's group is
// touched; every other group, comment and line in the file is written back as it was.
//
// No content may be alive meanwhile: contents keep the list they read when the first of them was
// made, and would neither see these changes nor keep from undoing them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pelgrin::cli {

// Removes the document titled `title` (UTF-8, taken as the component takes a title). Throws
// Failure when the list holds no such title, or the file cannot be read or written.
void forgetDocument(const std::filesystem::path& listFile, std::string_view title);

// Removes every document and gives how many there were. A list that is already empty is not
// written. Throws Failure when the file cannot be read or written.
std::uint32_t clearDocuments(const std::filesystem::path& listFile);

}  // namespace pelgrin::cli
