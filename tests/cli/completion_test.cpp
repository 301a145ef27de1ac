// The bash completion and the man page that are installed with pelgrin: the completion offers
// commands, options and the list's titles, each as the shell reads it back exactly, and both
// know every command the program has.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace pelgrin::cli::testing {
namespace {

// Splits at '\n'; a last line without one still counts, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The commands `pelgrin --help` lists.
std::vector<std::string> commandsOfTheProgram() {
  // No --dir is given; the child still gets the test home and config from run.
  const Outcome help = run(Invocation{.arguments = {"--help"}});
  std::vector<std::string> names;
  bool inList = false;
  for (const std::string& line : lines(help.out)) {
    if (line.starts_with("Subcommands:")) {
      inList = true;
    } else if (inList && line.starts_with("  ")) {
      // Takes the word between the two-space indent and the next space: "  list   show the
      // entries" gives "list"; with no later space, the rest of the line.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inList) {
      // The first unindented line after the list ends the scan, so indented lines of later
      // sections are not taken as commands.
      break;
    }
  }
  return names;
}

class Completion : public CliTest {
 protected:
  // What the completion offers for the words typed, the last being the one completed.
  std::vector<std::string> complete(std::vector<std::string> words) const {
    // Sources the completion into bash, sets COMP_WORDS and COMP_CWORD as bash would for the typed
    // line, calls _pelgrin and prints COMPREPLY one word per line; each word is wrapped in single
    // quotes, so none may contain one.
    std::string script = "source '" PELGRIN_COMPLETION_PATH "'\nCOMP_WORDS=(";
    for (const std::string& word : words) script += "'" + word + "' ";
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
              "\n_pelgrin\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const Outcome result = run(Invocation{.arguments = {"-c", script}, .program = "/bin/bash"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> offered = lines(result.out);
    // printf with an empty COMPREPLY still prints one empty line, so a lone empty string means
    // nothing was offered.
    if (offered == std::vector<std::string>{""}) offered.clear();
    return offered;
  }
};

TEST_F(Completion, OffersCommandsOptionsAndTitles) {
  add("My Notes", "/notes.txt");
  add("b", "/b.txt");
  const std::string dir = directory.path().string();
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases{
      {{PELGRIN_CLI_PATH, "li"}, {"list"}},
      {{PELGRIN_CLI_PATH, "c"}, {"clear", "catalog", "commands"}},
      {{PELGRIN_CLI_PATH, "list", "--p"}, {"--plain"}},
      {{PELGRIN_CLI_PATH, "clear", "--y"}, {"--yes"}},
      {{PELGRIN_CLI_PATH, "import", "--f"}, {"--from"}},
      {{PELGRIN_CLI_PATH, "--dir", dir, "open", ""}, {"b", "My\\ Notes"}},
      {{PELGRIN_CLI_PATH, "--dir", dir, "forget", "M"}, {"My\\ Notes"}},
  };
  for (const auto& [words, offered] : cases) {
    EXPECT_EQ(complete(words), offered) << words.back();
  }
}

// Whatever a title holds, the word offered is read back by the shell as exactly that title; one
// that begins with '-' comes after "--"; one with a NUL, which no argument can hold, is not
// offered.
TEST_F(Completion, EachTitleOfferedIsReadBackExactly) {
  // Written straight into the list file in its own escapes, giving titles with a tab, newlines, a
  // backslash, a literal backslash-t, a leading dash and a NUL.
  writeText(listFile(),
            "[RecentDocuments]\ntab\\there=/1\nline\\nbreak\\n=/2\nback\\\\slash=/3\n"
            "literal \\\\t=/4\n-rf=/5\nnul\\x00inside=/6\nplain=/7\n");
  // Each offered word is eval'd as the shell would read it back, then its argument count and each
  // argument are printed, every field ending in a NUL, so tabs and newlines inside titles survive.
  const std::string script = "source '" PELGRIN_COMPLETION_PATH "'\nCOMP_WORDS=('" PELGRIN_CLI_PATH
                             "' --dir '" +
                             directory.path().string() +
                             "' open '')\nCOMP_CWORD=4\n_pelgrin\n"
                             "for word in \"${COMPREPLY[@]}\"; do eval \"set -- $word\"; "
                             "printf '%s\\0' \"$#\" \"$@\"; done\n";
  const Outcome result = run(Invocation{.arguments = {"-c", script}, .program = "/bin/bash"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = result.out.find('\0', start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(result.out.substr(start, end - start));
  }
  std::set<std::vector<std::string>> words;
  // The fields come in groups, a count then that many arguments: "2", "--", "-rf" is one group.
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t count = std::stoul(fields[i++]);
    words.insert(std::vector<std::string>(fields.begin() + i, fields.begin() + i + count));
    i += count;
  }
  // A set, so the order of the offers does not count; the title with a NUL has no group at all.
  EXPECT_EQ(words, (std::set<std::vector<std::string>>{{"tab\there"},
                                                       {"line\nbreak\n"},
                                                       {"back\\slash"},
                                                       {"literal \\t"},
                                                       {"--", "-rf"},
                                                       {"plain"}}));
}

// Every option that a command's help lists is offered after that command.
TEST_F(Completion, OffersEveryOptionOfEveryCommand) {
  // Matches an option after the two-space indent or after a comma, so "  -q, --quiet" yields both
  // -q and --quiet.
  const std::regex option("(?:^  |, ?)(--?[A-Za-z0-9][A-Za-z0-9-]*)");
  for (const std::string& command : commandsOfTheProgram()) {
    const Outcome help = run(Invocation{.arguments = {command, "--help"}});
    const std::vector<std::string> offered = complete({PELGRIN_CLI_PATH, command, "-"});
    const std::set<std::string> offeredSet(offered.begin(), offered.end());
    for (const std::string& line : lines(help.out)) {
      // Only lines that start with an indented dash are taken as option lines.
      if (!line.starts_with("  -")) continue;
      for (std::sregex_iterator match(line.begin(), line.end(), option), end; match != end;
           ++match) {
        EXPECT_TRUE(offeredSet.contains((*match)[1].str())) << command << " " << (*match)[1];
      }
    }
  }
  EXPECT_EQ(complete({PELGRIN_CLI_PATH, "service", ""}),
            (std::vector<std::string>{"enable", "disable", "status"}));
}

TEST_F(Completion, TheCompletionAndTheManPageKnowEveryCommand) {
  const std::vector<std::string> commands = commandsOfTheProgram();
  // Keeps a misparsed or empty help from making the checks below pass with nothing to check.
  ASSERT_GE(commands.size(), 10u);
  EXPECT_EQ(complete({PELGRIN_CLI_PATH, ""}), commands);
  const std::string manual = readText(PELGRIN_MANUAL_PATH);
  for (const std::string& command : commands) {
    // The man page must set each command in bold, with .B, .BI or .BR or an inline \fB, and the
    // name must end at a word boundary.
    EXPECT_TRUE(std::regex_search(manual, std::regex("(\\.B[IR]? |\\\\fB)" + command + "\\b")))
        << command;
  }
}

}  // namespace
}  // namespace pelgrin::cli::testing
