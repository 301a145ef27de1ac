// The habits of command lines that pelgrin keeps: --version, -q, errors as JSON with --json and
// never text mixed in, one shape of "ContentType", listings for pickers that parse back to the
// exact titles, a clear that asks first on a terminal, standard streams that a careless parent
// closed, and a reading command that makes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/opener_stub.h"

namespace pelgrin::cli::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Adds nothing to CliTest: each test gets its fresh directory and environment.
class Conventions : public CliTest {};

// The program's version; the component's build record only when asked for with -v.
TEST_F(Conventions, VersionGivesTheProgramsAndTheComponents) {
  const Outcome result = succeed({"--version"});
  // regex_match has to cover the whole output: exactly one line of three dotted numbers.
  EXPECT_TRUE(std::regex_match(result.out, std::regex("pelgrin [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << result.out;
  // With -v a second line names the component and the date and time of its build.
  EXPECT_TRUE(
      std::regex_match(succeed({"-v", "--version"}).out,
                       std::regex("pelgrin [0-9]+\\.[0-9]+\\.[0-9]+\ncomponent [0-9]+[a-z], build "
                                  "[0-9]+ of [A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}\n")));
  const json asJson = json::parse(succeed({"--json", "--version"}).out);
  // Skips "pelgrin " (8 characters) and keeps up to the newline, the bare version, which must
  // equal the JSON "program".
  EXPECT_EQ(result.out.substr(8, result.out.find('\n') - 8), asJson.at("program"));
  // The "component" of `--json --version` must equal the whole JSON of the version command.
  EXPECT_EQ(asJson.at("component"), json::parse(succeed({"--json", "version"}).out));
  EXPECT_EQ(succeed({"-V"}).out, result.out);
}

// "help" and "help COMMAND" are --help, as in git.
TEST_F(Conventions, HelpIsACommandToo) {
  EXPECT_EQ(succeed({"help"}).out, succeed({"--help"}).out);
  EXPECT_EQ(succeed({"help", "add"}).out, succeed({"add", "--help"}).out);
  EXPECT_NE(succeed({"help", "list"}).out.find("--plain"), std::string::npos)
      << "after --dir DIR, which the test gives";
}

TEST_F(Conventions, QuietSilencesConfirmationsOnly) {
  // Commands that only confirm; -q works before the command, after it, and together with --json.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-q", "add", "a", "/a.txt"},
                                             {"--quiet", "add", "b", "/b.txt"},
                                             {"--json", "-q", "forget", "a"},
                                             {"clear", "--quiet"}}) {
    const Outcome result = succeed(arguments);
    // Both streams must be empty, not just standard output.
    EXPECT_EQ(result.out + result.err, "") << arguments[1];
  }
  add("c", "/c.txt");
  // -q does not silence a listing, which is a result and not a confirmation.
  EXPECT_NE(succeed({"-q", "list"}).out, "");
}

TEST_F(Conventions, WithJsonAnErrorIsOneJsonObjectOnStandardError) {
  // Each case pairs the arguments with the object expected under "error"; the path is the list
  // file that the fixture's --dir leads to.
  const std::vector<std::pair<std::vector<std::string>, json>> cases{
      {{"--json", "open", "3"},
       {{"kind", "noSuchEntry"},
        {"message", "no entry numbered 3 (the list is empty)"},
        {"path", listFile().string()}}},
      {{"show", "nope", "--json"},
       {{"kind", "noSuchEntry"},
        {"message", "no entry titled \"nope\""},
        {"path", listFile().string()}}},
      {{"--json", "lsit"},
       {{"kind", "usage"},
        {"message", "unknown command \"lsit\"; did you mean \"list\"? (see 'pelgrin --help')"}}},
  };
  for (const auto& [arguments, error] : cases) {
    const Outcome result = pelgrin(arguments);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    // Exactly one newline: the whole object is on one line that ends with it.
    ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(json::parse(result.err), (json{{"error", error}}));
  }
}

TEST_F(Conventions, ContentTypeHasOneShapeInListAndShow) {
  add("Report", "/home/u/report.pdf");
  add("Site", "https://example.org/");
  // Each entry listed, looked up by its url with show, must give under "ContentType" the same
  // string that list gives under "contentType".
  for (const json& entry : listJson()) {
    const json shown = json::parse(succeed({"--json", "show", entry.at("url")}).out);
    EXPECT_TRUE(entry.at("contentType").is_string());
    EXPECT_EQ(shown.at("ContentType"), entry.at("contentType"));
  }
}

TEST_F(Conventions, PlainListsAreTitleTabCommandNewestFirst) {
  add("old", "/old.txt");
  // A title with a tab and newlines, a command with a backslash, added after "old" so it lists
  // first.
  add("two\tfields\nand lines", "/odd\\name.txt");
  // --plain escapes tab, newline and backslash, separates the fields with a real tab and gives one
  // entry per line, newest first.
  EXPECT_EQ(succeed({"list", "--plain"}).out,
            "two\\tfields\\nand lines\t/odd\\\\name.txt\nold\t/old.txt\n");
  // With -0 the title comes raw and each field ends with a NUL; the s suffix makes a std::string
  // that keeps the embedded NULs.
  EXPECT_EQ(succeed({"list", "-0"}).out,
            "two\tfields\nand lines\0/odd\\\\name.txt\0old\0/old.txt\0"s);
  succeed({"clear"});
  // An empty list prints nothing with --plain.
  EXPECT_EQ(succeed({"list", "--plain"}).out, "");
}

// Titles that no listing for people or pickers may blur (their commands are no files, which
// open would refuse as gone): control characters, the escape
// character itself and escapes spelt out, a NUL (written into the list file), a leading dash,
// bidirectional controls.
class Listings : public CliTest {
 protected:
  // Written straight into the file, so titles such as one holding a NUL exist without going
  // through add.
  void SetUp() override {
    writeText(listFile(),
              "[RecentDocuments]\n"
              "tab\\there=doc:1\n"
              "line\\nbreak\\n=doc:2\n"
              "back\\\\slash=doc:3\n"
              "literal \\\\t=doc:4\n"
              "-rf=doc:5\n"
              "nul\\x00inside=doc:6\n"
              "evil \u202Etxt.exe=doc:7\n");
  }
  // Title to command, as the list holds them.
  const std::map<std::string, std::string> titles{
      {"tab\there", "doc:1"},          {"line\nbreak\n", "doc:2"}, {"back\\slash", "doc:3"},
      {"literal \\t", "doc:4"},        {"-rf", "doc:5"},           {"nul\0inside"s, "doc:6"},
      {"evil \u202Etxt.exe", "doc:7"},
  };
  // The entry `field` names, given back as it was printed.
  std::pair<std::string, std::string> shown(const std::string& field) const {
    // "--" stops a field that begins with '-', such as "-rf", from being read as an option;
    // --escaped reads the field as list --plain wrote it.
    const json entry = json::parse(succeed({"--json", "show", "--escaped", "--", field}).out);
    return {entry.at("Title"), entry.at("userCommand")};
  }
};

TEST_F(Listings, EveryFormParsesBackToTheExactTitles) {
  std::map<std::string, std::string> fromPlain;
  std::istringstream lines(succeed({"list", "--plain"}).out);
  for (std::string line; std::getline(lines, line);) {
    // Exactly one tab per line: a tab inside a title must have come out escaped.
    ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    // Each title field goes back to show, and the map collects the title and command that show
    // reports for it.
    fromPlain.insert(shown(line.substr(0, line.find('\t'))));
  }
  EXPECT_EQ(fromPlain, titles);

  std::map<std::string, std::string> fromNul;
  const std::string records = succeed({"list", "-0"}).out;
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = records.find('\0', start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(records.substr(start, end - start));
  }
  // Seven titles of two fields each; a last field without its NUL would not be collected, so the
  // count would fall short.
  ASSERT_EQ(fields.size(), 2 * titles.size()) << "every field ends with a NUL";
  for (std::size_t i = 0; i < fields.size(); i += 2) {
    const auto [title, command] = shown(fields[i]);
    EXPECT_EQ(fields[i + 1], command);
    fromNul[title] = command;
  }
  EXPECT_EQ(fromNul, titles);

  // In the escaped form a backslash must begin an escape and "\s" is none, so show refuses it with
  // this message.
  EXPECT_EQ(pelgrin({"show", "--escaped", "back\\slash"}).err,
            "pelgrin: \"back\\\\slash\" is not as list --plain writes a title: a backslash begins "
            "none of its escapes\n");
}

// The README's pickers, with the choice made by sed in place of a person.
TEST_F(Listings, ThePickersOfTheReadmeOpenExactlyThePickedEntry) {
  // The stub and its directory live until the end of the test, past every open and the reading of
  // its arguments.
  const TemporaryDirectory openerDirectory;
  const pelgrin::testing::StubOpener stub(openerDirectory.path());
  environment["PELGRIN_OPENER"] = stub.program().string();
  const std::string program = "'" PELGRIN_CLI_PATH "' --dir '" + directory.path().string() + "'";
  // Each open makes the entry picked the newest: the last line is each time one not yet opened.
  for (int time = 0; time < 7; ++time) {
    // The last line of --plain is the oldest entry; cut keeps its title field, and xargs,
    // splitting only at newlines, hands it to open --escaped, running nothing when no line comes.
    const std::string pipeline = program +
                                 " list --plain | tail -n 1 | cut -f1 | xargs -r -d '\\n' " +
                                 program + " open --escaped --";
    const Outcome result = run(Invocation{
        .arguments = {"-c", pipeline}, .environment = environment, .program = "/bin/sh"});
    EXPECT_EQ(result.status, 0) << result.err;
  }
  // The commands the stub was run with over the seven opens, sorted so that only which entries
  // were opened counts, not their order.
  std::vector<std::string> commands = stub.arguments(7);
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<std::string>{"doc:1", "doc:2", "doc:3", "doc:4", "doc:5",
                                                "doc:6", "doc:7"}));
}

TEST_F(Listings, BidirectionalControlsAreEscapedForPeople) {
  const std::string escaped = "evil \\u202Etxt.exe";
  EXPECT_NE(succeed({"list"}).out.find(escaped), std::string::npos);
  EXPECT_NE(succeed({"list", "--plain"}).out.find(escaped + "\tdoc:7\n"), std::string::npos);
  // The confirmation of add escapes the isolates U+2066 and U+2069 in the same way.
  EXPECT_EQ(succeed({"add", "\u2066isolated\u2069", "/8"}).out,
            "recorded \"\\u2066isolated\\u2069\"\n");
}

// --json gives JSON and nothing else: options that ask for text with it are a usage error, clear
// asks nothing and needs --yes.
TEST_F(Conventions, JsonNeverMixesWithText) {
  add("a", "/a.txt");
  const std::vector<std::pair<std::vector<std::string>, std::string>> conflicts{
      {{"--json", "list", "--plain"}, "--json and --plain cannot be used together"},
      {{"list", "-0", "--json"}, "--json and -0 cannot be used together"},
      {{"--json", "clear"}, "with --json, clear asks nothing: give --yes"},
  };
  for (const auto& [arguments, reason] : conflicts) {
    std::vector<std::string> all{"--dir", directory.path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // terminalInput makes standard input a terminal, so only --json keeps clear from asking; each
    // conflict ends with status 2.
    const Outcome result = run(Invocation{.arguments = all, .terminalInput = true});
    EXPECT_EQ(result.status, 2) << reason;
    EXPECT_EQ(result.out, "");
    // The help named in the message is that of the command given as the second argument.
    const std::string help = arguments[1] == "clear" ? "clear" : "list";
    EXPECT_EQ(
        json::parse(result.err),
        (json{{"error",
               {{"kind", "usage"}, {"message", reason + " (see 'pelgrin " + help + " --help')"}}}}))
        << result.err;
  }
  // Without --json the same kind of conflict is one line of text on standard error, prefixed
  // "pelgrin: ".
  const Outcome both = pelgrin({"list", "--plain", "-0"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err,
            "pelgrin: --plain and -0 cannot be used together (see 'pelgrin list --help')\n");
  // The refused commands changed nothing: the one entry is still listed.
  EXPECT_EQ(listJson().size(), 1u);
  const Outcome cleared =
      run(Invocation{.arguments = {"--dir", directory.path().string(), "--json", "clear", "--yes"},
                     .terminalInput = true});
  EXPECT_EQ(cleared.status, 0);
  EXPECT_EQ(cleared.err, "");
  EXPECT_EQ(json::parse(cleared.out), (json{{"ok", true}, {"removed", 1}}));
}

// Started with its standard streams closed, pelgrin writes into none of the files it opens.
TEST_F(Conventions, ClosedStandardStreamsAreOpenedOnDevNull) {
  // The child starts with 0, 1 and 2 closed, so each file it opens next gets the lowest free
  // number, one of those three.
  const Outcome result =
      run(Invocation{.arguments = {"--dir", directory.path().string(), "add", "a", "/a.txt"},
                     .closedStreams = true});
  EXPECT_EQ(result.status, 0);
  ASSERT_TRUE(fs::exists(directory.path() / ".pelgrn.ini.lock"));
  // The lock file stays empty: nothing meant for standard output or error went into it.
  EXPECT_EQ(readText(directory.path() / ".pelgrn.ini.lock"), "");
  EXPECT_EQ(listJson().at(0).at("title"), "a");
}

// A command that only reads makes no directory, not even the default one it reads.
TEST_F(Conventions, ReadingMakesNoDirectory) {
  // A home inside the fixture's directory that does not exist yet; XDG_CONFIG_HOME is removed so
  // that the default under this HOME is the one used.
  const fs::path home = directory.path() / "home";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"list"},
                                             {"list", "--plain"},
                                             {"catalog"},
                                             {"show", ".component:Pelgrin"},
                                             {"forget", "a"},
                                             {"clear"}}) {
    // No --dir here, so each command works on the default place under this home.
    const Outcome result = run(
        Invocation{.arguments = arguments,
                   .environment = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}}});
    // A status below 2 allows an ordinary failure such as a missing entry, but no usage error.
    EXPECT_LT(result.status, 2) << arguments[0] << result.err;
    EXPECT_FALSE(fs::exists(home)) << arguments[0];
  }
  // With no list file, list reports an empty list instead of failing.
  EXPECT_EQ(
      run(Invocation{.arguments = {"list"},
                     .environment = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}}})
          .out,
      "no recent documents\n");
  run(Invocation{.arguments = {"add", "a", "/a.txt"},
                 .environment = {{"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}}});
  // The first add creates .config/pelgrin under the home and the list file in it.
  EXPECT_TRUE(fs::exists(home / ".config" / "pelgrin" / "pelgrn.ini")) << "a record makes it";
}

TEST_F(Conventions, ClearAsksOnATerminal) {
  // Each call first adds an entry, so every clear has exactly one to forget.
  const auto clear = [&](std::vector<std::string> options, std::string answer) {
    add("a", "/a.txt");
    std::vector<std::string> arguments{"--dir", directory.path().string(), "clear"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run(Invocation{.arguments = arguments, .input = answer, .terminalInput = true});
  };
  const std::string question = "forget every recent document? [y/N] ";

  const Outcome declined = clear({}, "n\n");
  EXPECT_EQ(declined.status, 1);
  // The question goes to standard error without a newline; refusing exits 1 and keeps the entry.
  EXPECT_EQ(declined.err, question + "pelgrin: nothing forgotten\n");
  EXPECT_EQ(listJson().size(), 1u);

  const Outcome agreed = clear({}, "y\n");
  EXPECT_EQ(agreed.status, 0);
  EXPECT_EQ(agreed.err, question);
  // One entry forgotten is reported as "1 document", in the singular.
  EXPECT_EQ(agreed.out, "forgot 1 document\n");

  // With --yes nothing is asked, even on a terminal, and nothing is typed.
  const Outcome unasked = clear({"--yes"}, "");
  EXPECT_EQ(unasked.status, 0);
  EXPECT_EQ(unasked.err, "");
  EXPECT_EQ(listJson().size(), 0u);

  add("b", "/b.txt");
  // Through succeed standard input is a pipe, so clear forgets without asking.
  EXPECT_EQ(succeed({"clear"}).err, "") << "no terminal, no question";
}

}  // namespace
}  // namespace pelgrin::cli::testing
