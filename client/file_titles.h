// Titles that keep files apart. A file recorded under its own name, while another document holds
// that name as its title, is titled by its name and the shortest end of its folder path that
// differs, as editors name tabs: "README.md — b"; when that other document is a file listed
// under its own name too, it is retitled the same way ("README.md — a"), so that neither name
// could be either file. Once one such file is left, it takes its bare name back. Plain
// functions; no list is involved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelgrin/documents.h>
#include <pelgrin/values.h>

namespace pelgrin::client {

// A listed document to be given another title, in its place in the list.
struct Retitling {
  std::string from;  // as stored
  std::string to;
};

struct FilesApart {
  std::vector<Document> newestFirst;
  std::vector<Retitling> retitled;  // of listed documents, in the order they are to be done
};

// `newestFirst` with each document that is titled by its file's name given a title that no
// other document holds, among `listed` (the list as it is, newest first, its titles and
// commands as stored) and the older of `newestFirst`; and the listed files under their own bare
// name that such a document shares it with, retitled by their folders too. A file that the list
// holds already keeps the title it has there. Other documents are left as they are. Titles and
// commands are compared as stored.
FilesApart withFilesApart(std::vector<Document> newestFirst, const std::vector<Document>& listed);

// What `remaining` (the list, as stored, after a document titled `forgotten` left it) retitles:
// when `forgotten` was a file told apart by its folders ("README.md — b") and one file of that
// name is left so told apart, with no document holding the bare name, that one takes the bare
// name back. Nothing otherwise.
std::optional<Retitling> bareNameBack(std::string_view forgotten,
                                      const std::vector<Document>& remaining);

}  // namespace pelgrin::client
