// The C++ floor of `pelgrin list` as a whole process: what bench/floor_commands.c does for
// `list`, written as a small C++ program does it (a stream, strings, a vector), linked with
// libstdc++ and nothing of ours. It tells what starting any C++ program costs here, apart from
// what pelgrin adds. The list's directory comes from $PELGRIN_DIR; `pelgrin-floor-cxx list`.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  const char* directory = std::getenv("PELGRIN_DIR");
  if (argc != 2 || std::string(argv[1]) != "list" || directory == nullptr) return 2;
  std::ifstream file(std::string(directory) + "/pelgrn.ini");
  std::vector<std::pair<std::string, std::string>> entries;
  bool inGroup = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with('[')) {
      inGroup = line == "[RecentDocuments]";
    } else if (const auto equals = line.find('='); inGroup && equals != std::string::npos) {
      entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  for (std::size_t i = entries.size(); i-- > 0;) {
    std::cout << entries.size() - 1 - i << "  " << entries[i].first << "  " << entries[i].second
              << '\n';
  }
  return 0;
}
