// The hzl command line as a function of its words: the forms gzip users type, the errors, the
// output names derived from the input names, and the manual page that describes them.
#include "tools/hzl/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

using hzl::Command;
using hzl::Options;
using hzl::ParseOptions;
using Words = std::vector<std::string>;

// Each row is parsed and compared field by field. A word counts as a command only in first place:
// {"test", "-v", "a"} expects Test, while {"-v", "test"} and {"--", "test"} expect Pack with a
// file called test.
TEST(HzlOptions, TheFormsOfTheCommandLine) {
  struct Case {
    Words args;
    Command command;
    // 6 stands wherever no level applies, for the other commands too. The later of two levels
    // holds, so "-1", "-3" expects 3, and a level beside -d is accepted but leaves 6, as in
    // "-cd9".
    int level;
    // -k and --keep have no field here: their rows only show that the words are accepted and
    // change nothing. "-qv" expects quiet without verbose, and "-tcq" expects toStdout to stay
    // false because the command is Test.
    bool force, quiet, verbose, toStdout, sync;
    const char* output;  // nullptr: none
    // With no file named, pack expects the single entry "-". Help and Version expect an empty
    // list, even for {"list", "a", "-h"}, where a file was given.
    Words files;
  };
  // Rows are filled by position, so a field added to or moved within Case shifts the values of
  // every row. In a cluster, -o takes what is left of the word, or the next word if nothing is
  // left: "-fox" and "-fo", "x" both expect force and output x. After "--" a word such as "-f" is
  // a file.
  const Case cases[] = {
      {{"pack", "a.exe"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"a.exe"}},
      {{"pack", "-9fv", "a", "b"},
       Command::Pack,
       9,
       true,
       false,
       true,
       false,
       false,
       nullptr,
       {"a", "b"}},
      {{"pack", "--best", "--force", "--verbose", "--keep", "a"},
       Command::Pack,
       9,
       true,
       false,
       true,
       false,
       false,
       nullptr,
       {"a"}},
      {{"pack", "--fast", "-k", "a"},
       Command::Pack,
       1,
       false,
       false,
       false,
       false,
       false,
       nullptr,
       {"a"}},
      {{"pack", "-1", "-3", "a"},
       Command::Pack,
       3,
       false,
       false,
       false,
       false,
       false,
       nullptr,
       {"a"}},
      {{"pack", "-o", "x", "a"}, Command::Pack, 6, false, false, false, false, false, "x", {"a"}},
      {{"pack", "-fox", "a"}, Command::Pack, 6, true, false, false, false, false, "x", {"a"}},
      {{"pack", "-fo", "x", "a"}, Command::Pack, 6, true, false, false, false, false, "x", {"a"}},
      {{"pack", "--output=x", "a"},
       Command::Pack,
       6,
       false,
       false,
       false,
       false,
       false,
       "x",
       {"a"}},
      {{"pack", "--output", "x", "a"},
       Command::Pack,
       6,
       false,
       false,
       false,
       false,
       false,
       "x",
       {"a"}},
      {{"pack"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"-"}},
      {{"pack", "-c", "a", "-"},
       Command::Pack,
       6,
       false,
       false,
       false,
       true,
       false,
       nullptr,
       {"a", "-"}},
      {{"pack", "--", "-f", "-"},
       Command::Pack,
       6,
       false,
       false,
       false,
       false,
       false,
       nullptr,
       {"-f", "-"}},
      {{"expand", "--stdout", "--sync", "-qv", "a.ex_"},
       Command::Expand,
       6,
       false,
       true,
       false,
       true,
       true,
       nullptr,
       {"a.ex_"}},
      {{"expand", "--quiet", "a", "b", "c"},
       Command::Expand,
       6,
       false,
       true,
       false,
       false,
       false,
       nullptr,
       {"a", "b", "c"}},
      {{"test", "-v", "a", "b"},
       Command::Test,
       6,
       false,
       false,
       true,
       false,
       false,
       nullptr,
       {"a", "b"}},
      {{"list", "--quiet", "a"},
       Command::List,
       6,
       false,
       true,
       false,
       false,
       false,
       nullptr,
       {"a"}},
      {{"pack", "--help"}, Command::Help, 6, false, false, false, false, false, nullptr, {}},
      {{"list", "a", "-h"}, Command::Help, 6, false, false, false, false, false, nullptr, {}},
      {{"expand", "-V"}, Command::Version, 6, false, false, false, false, false, nullptr, {}},
      {{"--version"}, Command::Version, 6, false, false, false, false, false, nullptr, {}},
      {{"help"}, Command::Help, 6, false, false, false, false, false, nullptr, {}},
      // gzip's command line: no command word first.
      {{}, Command::Pack, 6, false, false, false, false, false, nullptr, {"-"}},
      {{"a", "b"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"a", "b"}},
      {{"-9k", "a"}, Command::Pack, 9, false, false, false, false, false, nullptr, {"a"}},
      {{"-dc", "a"}, Command::Expand, 6, false, false, false, true, false, nullptr, {"a"}},
      {{"-cd9", "a"}, Command::Expand, 6, false, false, false, true, false, nullptr, {"a"}},
      {{"--uncompress", "--to-stdout", "a"},
       Command::Expand,
       6,
       false,
       false,
       false,
       true,
       false,
       nullptr,
       {"a"}},
      {{"--decompress", "-fo", "x", "a"},
       Command::Expand,
       6,
       true,
       false,
       false,
       false,
       false,
       "x",
       {"a"}},
      {{"-tv", "a"}, Command::Test, 6, false, false, true, false, false, nullptr, {"a"}},
      {{"-tcq", "a"}, Command::Test, 6, false, true, false, false, false, nullptr, {"a"}},
      {{"--test", "-d", "a"}, Command::Test, 6, false, false, false, false, false, nullptr, {"a"}},
      {{"-l", "-t", "a"}, Command::List, 6, false, false, false, false, false, nullptr, {"a"}},
      {{"--list", "--verbose", "a"},
       Command::List,
       6,
       false,
       false,
       true,
       false,
       false,
       nullptr,
       {"a"}},
      {{"--", "test"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"test"}},
      {{"./test"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"./test"}},
      {{"-v", "test"}, Command::Pack, 6, false, false, true, false, false, nullptr, {"test"}},
      {{"test", "-v", "a"}, Command::Test, 6, false, false, true, false, false, nullptr, {"a"}},
      {{"--fast", "--quiet", "--force", "a"},
       Command::Pack,
       1,
       true,
       true,
       false,
       false,
       false,
       nullptr,
       {"a"}},
      {{"-"}, Command::Pack, 6, false, false, false, false, false, nullptr, {"-"}},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined words serve only as a label. The checks below don't stop the test, so the label
    // is what tells which row a failure belongs to.
    for (const auto& w : c.args) line += w + " ";
    SCOPED_TRACE(line);
    // Nothing here catches a UsageError, so a row that is wrongly rejected ends this test and the
    // rows after it don't run.
    const Options o = ParseOptions(c.args);
    EXPECT_EQ(o.command, c.command);
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.force, c.force);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.verbose, c.verbose);
    EXPECT_EQ(o.toStdout, c.toStdout);
    EXPECT_EQ(o.sync, c.sync);
    EXPECT_EQ(o.output.has_value(), c.output != nullptr);
    // The check above reports a mismatch but lets the test go on, so both sides are tested again
    // before an empty optional is dereferenced or a null pointer compared.
    if (o.output && c.output) {
      EXPECT_EQ(*o.output, c.output);
    }
    EXPECT_EQ(o.files, c.files);
  }
}

// The wording is part of what is checked. An unknown option names the command only when a command
// word came first: "pack", "-x" expects "unknown option -x for pack", a bare "-x" expects "unknown
// option -x". Digits are read together, so "-v19" complains about -19 and not about a 9 after -1.
// An empty value counts as a missing one, for "--output=" as for "-S", "".
TEST(HzlOptions, WhatDoesNotFitTheUsage) {
  struct Case {
    Words args;
    const char* message;
  };
  const Case cases[] = {
      {{"-x", "a"}, "unknown option -x"},
      {{"-d9", "-10", "a"}, "unknown option -10"},
      {{"-l", "-o", "x", "a"}, "-o names an output; list writes none"},
      {{"pack", "-d", "a"}, "unknown option -d for pack"},
      {{"expand", "--test", "a"}, "unknown option --test for expand"},
      {{"pack", "-x", "a"}, "unknown option -x for pack"},
      {{"pack", "--level=3", "a"}, "unknown option --level for pack"},
      {{"expand", "-9", "a"}, "unknown option -9 for expand"},
      {{"test", "-f", "a"}, "unknown option -f for test"},
      {{"list", "-o", "x", "a"}, "unknown option -o for list"},
      {{"pack", "-o"}, "option -o needs a file name"},
      {{"pack", "--output="}, "option --output needs a file name"},
      {{"pack", "--force=yes", "a"}, "option --force takes no value"},
      {{"pack", "-o", "x", "a", "b"}, "-o names the output of a single input, not of 2"},
      {{"expand", "-c", "-o", "x", "a"}, "-o and -c do not go together"},
      {{"--help", "pack"}, "unexpected argument 'pack'"},
      {{"pack", "-10", "a"}, "unknown option -10 for pack"},
      {{"pack", "-v19", "a"}, "unknown option -19 for pack"},
      {{"pack", "-S"}, "option -S needs a suffix"},
      {{"pack", "-S", "", "a"}, "option -S needs a suffix"},
      {{"expand", "--suffix=a/b", "x"}, "option --suffix takes a suffix, not a path: 'a/b'"},
      {{"test", "-S", ".x", "a"}, "unknown option -S for test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // The result is dropped because only the exception matters. An exception of another type
      // passes the handler below and ends the test.
      ParseOptions(c.args);
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const hzl::UsageError& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Throughout these tables an empty expected string means that the rule yields no name for that
// input.
TEST(HzlOptions, OutputNamesFromInputNames) {
  // The last character becomes an underscore, so a one-letter name turns into "_" alone. A name
  // already ending in an underscore gives nothing, and neither does a path with nothing after its
  // last slash.
  const std::pair<const char*, const char*> packed[] = {
      {"Setup.exe", "Setup.ex_"},
      {"dir/a.txt", "dir/a.tx_"},
      {"x", "_"},
      {"Setup.ex_", ""},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& [in, out] : packed) EXPECT_EQ(hzl::PackedName(in), out) << in;

  // The lost letter is worked out from the two that remain, and its case follows theirs: "ex_"
  // gives "exe", "EX_" gives "EXE". An ending with no known completion, such as "zi_", gives
  // nothing. The .hzl ending is cut off in either case, but not when no name would be left before
  // it, as in "dir/.hzl".
  const std::pair<const char*, const char*> expanded[] = {
      {"Setup.ex_", "Setup.exe"},
      {"Archiver.dl_", "Archiver.dll"},
      {"Zandro.ch_", "Zandro.chm"},
      {"ReadMe.tx_", "ReadMe.txt"},
      {"Help.hl_", "Help.hlp"},
      {"Driver.sy_", "Driver.sys"},
      {"Setup.in_", "Setup.inf"},
      {"Main.ic_", "Main.ico"},
      {"SETUP.EX_", "SETUP.EXE"},
      {"dir/Tool.DL_", "dir/Tool.DLL"},
      {"data.bin.hzl", "data.bin"},
      {"A.HZL", "A"},
      {"dir/.hzl", ""},
      {".ex_", ""},
      {"data.bin", ""},
      {"Setup.ex", ""},
      {"file.zi_", ""},
      {"-", ""},
  };
  for (const auto& [in, out] : expanded) EXPECT_EQ(hzl::ExpandedName(in), out) << in;

  // With -S: added by pack, taken away by expand; no name where the rule does not apply.
  const std::pair<const char*, const char*> added[] = {
      {"notes.md", "notes.md.hz"}, {"dir/a", "dir/a.hz"}, {"a.hz", ""}, {"dir/", ""}};
  for (const auto& [in, out] : added) EXPECT_EQ(hzl::SuffixAdded(in, ".hz"), out) << in;
  // Unlike .hzl, a suffix given with -S must match in case, so "a.HZ" gives nothing for ".hz".
  const std::pair<const char*, const char*> removed[] = {{"notes.md.hz", "notes.md"},
                                                         {"dir/a.hz", "dir/a"},
                                                         {"a.HZ", ""},
                                                         {".hz", ""},
                                                         {"dir/.hz", ""},
                                                         {"a.txt", ""}};
  for (const auto& [in, out] : removed) EXPECT_EQ(hzl::SuffixRemoved(in, ".hz"), out) << in;

  // True where packing and then expanding gives back the same name. "a.exf" packs to "a.ex_",
  // which expands to "a.exe", so it expects false; "Setup.ex_" has no packed name to begin with.
  const std::pair<const char*, bool> roundTrips[] = {
      {"Setup.exe", true}, {"README.TXT", true}, {"a.dll", true},  {"notes.md", false},
      {"a.exf", false},    {"a", false},         {"a.hzl", false}, {"Setup.ex_", false}};
  for (const auto& [in, back] : roundTrips) EXPECT_EQ(hzl::PackedNameRoundTrips(in), back) << in;
}

}  // namespace

namespace {

// The manual page describes every long option that the usage text lists, and every command.
TEST(HzlOptions, TheManualPageCoversTheUsage) {
  const std::string manual = testing_support::ReadFileText(HZL_MANUAL_PAGE);
  // Stops here if the page could not be read or is empty; otherwise every search below would fail
  // and hide the cause.
  ASSERT_FALSE(manual.empty());
  const std::string usage = hzl::UsageText;
  int options = 0;
  // The search resumes just past the two hyphens. Single hyphens inside a name, as in to-stdout,
  // don't start a new match.
  for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    std::size_t end = at + 2;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    while (end < usage.size() &&
           (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) {
      ++end;
    }
    // With "--sync" found at 10, end stops at 16 and the length is 16 - 10 - 2 = 4, which leaves
    // "sync".
    const std::string name = usage.substr(at + 2, end - at - 2);
    // The page is roff source, where the leading hyphens are written as \-\-. Hyphens inside the
    // name are searched for as plain ones, so the page has to write them that way.
    EXPECT_NE(manual.find("\\-\\-" + name), std::string::npos) << "--" << name;
    ++options;
  }
  // Without a lower bound the test would pass on a usage text in which the loop found nothing. The
  // count is of occurrences, so an option mentioned twice counts twice.
  EXPECT_GE(options, 12);
  // This list is kept by hand and not taken from the usage text, so a new command has to be added
  // here to be checked.
  for (const char* command : {"pack", "expand", "test", "list", "bundle"}) {
    // The newline makes the command the last thing on its bold line, so a longer word that merely
    // begins with it does not count.
    EXPECT_NE(manual.find(".B " + std::string(command) + "\n"), std::string::npos) << command;
  }
}

}  // namespace
