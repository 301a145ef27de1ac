// Titles that keep files apart. A file recorded under its own name, while another document holds
// that name as its title, is titled by its name and the shortest end of its folder path that
// differs, as editors name tabs: "README.md — b". Plain functions; no list is involved.
#pragma once

#include <string>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/values.h>

namespace pelgrin::client {

// `newestFirst` with each document that is titled by its file's name given a title that no
// other document holds, among `listed` (the list as it is, its titles and commands as stored)
// and the older of `newestFirst`. A file that the list holds already keeps the title it has
// there. Other documents are left as they are. Titles and commands are compared as stored.
std::vector<Document> withFilesApart(std::vector<Document> newestFirst,
                                     const std::vector<Document>& listed);

}  // namespace pelgrin::client
