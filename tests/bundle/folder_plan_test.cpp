// The folder rules on listings written out here: which file gives each row and in which form,
// every refusal of a folder at once, and the entries that are no row's.
#include "bundle/folder_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bundle::EntryKind;
using bundle::FolderEntry;
using bundle::GivenAs;

// A folder that gives every row: the compressed ones as their plain files but Setup.ex_ packed.
std::vector<FolderEntry> GoodFolder() {
  // Listed in the table's order, which the tests rely on when they index rows by number: 5 is
  // ReadMe.txt, 8 is Setup.ex_. An entry with a name alone stands for a regular file that is no
  // link.
  return {{"Zandro.exe"}, {"Archiver.dll"}, {"Zandro.chm"},   {"Mailer.exe"}, {"Actions.exe"},
          {"ReadMe.txt"}, {"Terms.txt"},    {"Shortcut.ico"}, {"Setup.ex_"},  {"Setup.lst"}};
}

// Works on its own copy, so calls can be nested. The name is compared exactly, case included, and
// a name that is not there leaves the listing as it was.
std::vector<FolderEntry> Without(std::vector<FolderEntry> listing, const std::string& name) {
  listing.erase(std::remove_if(listing.begin(), listing.end(),
                               [&](const FolderEntry& e) { return e.name == name; }),
                listing.end());
  return listing;
}

// Replaces an entry of the same name, so the result holds that name once. Adding ReadMe.txt as a
// folder therefore changes the entry, while adding Zandro.ex_ leaves Zandro.exe beside it and
// gives the row two forms.
std::vector<FolderEntry> With(std::vector<FolderEntry> listing, FolderEntry entry) {
  listing = Without(listing, entry.name);
  listing.push_back(entry);
  return listing;
}

// One string per note, "file: reason", so that a whole list is compared at once and a failure
// prints readable text.
std::vector<std::string> Lines(const std::vector<bundle::FolderNote>& notes) {
  std::vector<std::string> lines;
  for (const bundle::FolderNote& n : notes) lines.push_back(n.file + ": " + n.reason);
  return lines;
}

TEST(FolderPlan, EachRowItsFileAndForm) {
  std::vector<FolderEntry> listing = GoodFolder();
  std::reverse(listing.begin(), listing.end());  // the listing's order is the system's
  // The default rules: links are refused and names must match in case.
  const bundle::FolderPlan plan = bundle::PlanFolder(listing, {});
  EXPECT_TRUE(plan.refusals.empty()) << testing::PrintToString(Lines(plan.refusals));
  EXPECT_TRUE(plan.warnings.empty());
  // In table order. A row the table stores compressed is Unpacked when the folder has its plain
  // file and Packed when it has the name ending in an underscore; a row stored as it is counts as
  // Plain.
  const struct {
    const char* file;
    GivenAs given;
  } expected[] = {
      {"Zandro.exe", GivenAs::Unpacked},  {"Archiver.dll", GivenAs::Unpacked},
      {"Zandro.chm", GivenAs::Unpacked},  {"Mailer.exe", GivenAs::Unpacked},
      {"Actions.exe", GivenAs::Unpacked}, {"ReadMe.txt", GivenAs::Plain},
      {"Terms.txt", GivenAs::Plain},      {"Shortcut.ico", GivenAs::Plain},
      {"Setup.ex_", GivenAs::Packed},     {"Setup.lst", GivenAs::Plain},
  };
  // Fatal on a mismatch, since the loop indexes expected by the plan's rows.
  ASSERT_EQ(plan.rows.size(), std::size(expected));
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    // The reversed listing must not show here: each planned row carries its table index, in
    // ascending order.
    EXPECT_EQ(plan.rows[i].row, i);
    EXPECT_EQ(plan.rows[i].file, expected[i].file);
    EXPECT_EQ(plan.rows[i].given, expected[i].given) << expected[i].file;
  }
}

// One broken folder at a time: the one line it gets, and no plan.
TEST(FolderPlan, EachFaultIsOneLineNamingTheFile) {
  const struct {
    const char* what;
    std::vector<FolderEntry> listing;
    // The whole line, file and reason. For a missing row the file is the table's name, so taking
    // away Mailer.exe reports Mailer.ex_; for an entry of the wrong kind it is the name in the
    // folder.
    const char* line;
  } cases[] = {
      {"a plain row missing", Without(GoodFolder(), "Terms.txt"), "Terms.txt: is missing"},
      {"a compressed row missing", Without(GoodFolder(), "Mailer.exe"),
       "Mailer.ex_: is missing: give it packed, or as the plain file it is packed from, named "
       "Mailer.ex and one more character"},
      {"both forms", With(GoodFolder(), {"Zandro.ex_"}),
       "Zandro.ex_: is given twice, packed and as the plain file Zandro.exe: keep one of them"},
      {"two plain forms", With(GoodFolder(), {"Actions.exq"}),
       "Actions.exe: and Actions.exq could each be the plain file of Actions.ex_: keep one of "
       "them"},
      {"a folder for a plain row", With(GoodFolder(), {"ReadMe.txt", EntryKind::Folder}),
       "ReadMe.txt: is a folder, not a file"},
      {"a folder for a packed row", With(GoodFolder(), {"Setup.ex_", EntryKind::Folder}),
       "Setup.ex_: is a folder, not a file"},
      {"a device or pipe", With(GoodFolder(), {"Setup.lst", EntryKind::Other}),
       "Setup.lst: is not a regular file"},
      {"a symbolic link", With(GoodFolder(), {"ReadMe.txt", EntryKind::File, true}),
       "ReadMe.txt: is a symbolic link (use -f to follow it)"},
      {"a linked plain file", With(GoodFolder(), {"Zandro.exe", EntryKind::File, true}),
       "Zandro.exe: is a symbolic link (use -f to follow it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bundle::FolderPlan plan = bundle::PlanFolder(c.listing, {});
    // Comparing the whole list also catches a second refusal for the same fault.
    EXPECT_EQ(Lines(plan.refusals), std::vector<std::string>{c.line});
    // A refused row does not stop the planning of the others: of ten rows, nine remain.
    EXPECT_EQ(plan.rows.size(), bundle::BundleTable.size() - 1) << "the other rows planned";
  }
}

TEST(FolderPlan, AnEmptyFolderGetsEveryRowInOneRun) {
  const bundle::FolderPlan plan = bundle::PlanFolder({}, {});
  // Fatal, because refusals[5] is read below without a further check.
  ASSERT_EQ(plan.refusals.size(), bundle::BundleTable.size());
  for (std::size_t i = 0; i < plan.refusals.size(); ++i) {
    EXPECT_EQ(plan.refusals[i].file, bundle::BundleTable[i].FileName);
  }
  // Row 5, ReadMe.txt, is stored as it is, so its reason lacks the hint about packed and plain
  // forms that a compressed row gets.
  EXPECT_EQ(plan.refusals[5].reason, "is missing");
  EXPECT_TRUE(plan.rows.empty());
}

TEST(FolderPlan, SeveralFaultsAllReportedInTableOrder) {
  // Setup.lst is taken out first and Zandro.ex_ added last, so the expected order can come only
  // from the table, not from the order of the changes.
  auto listing = Without(Without(GoodFolder(), "Setup.lst"), "Archiver.dll");
  listing = With(listing, {"Zandro.ex_"});
  const bundle::FolderPlan plan = bundle::PlanFolder(listing, {});
  std::vector<std::string> files;
  for (const auto& r : plan.refusals) files.push_back(r.file);
  // Zandro.ex_ is here for being given twice, the other two for being missing.
  EXPECT_EQ(files, (std::vector<std::string>{"Zandro.ex_", "Archiver.dl_", "Setup.lst"}));
}

TEST(FolderPlan, EntriesOfNoRowAreWarnedAndLeftOut) {
  auto listing = GoodFolder();
  listing.push_back({"notes.txt"});
  listing.push_back({"old", EntryKind::Folder});
  // As a file it would be a second form of Setup.ex_ and refused as given twice. As a folder it
  // only earns a warning, and row 8 stays Packed.
  listing.push_back({"Setup.exe", EntryKind::Folder});  // a folder is no plain file
  const bundle::FolderPlan plan = bundle::PlanFolder(listing, {});
  EXPECT_TRUE(plan.refusals.empty());
  EXPECT_EQ(plan.rows.size(), bundle::BundleTable.size());
  EXPECT_EQ(plan.rows[8].given, GivenAs::Packed);
  // Warnings follow the order of the listing, unlike refusals, as these entries have no place in
  // the table.
  EXPECT_EQ(
      Lines(plan.warnings),
      (std::vector<std::string>{"notes.txt: is no row of the bundle; left out",
                                "old: is a folder that is no row of the bundle; left out",
                                "Setup.exe: is a folder that is no row of the bundle; left out"}));
  // Names that are another row's are that row's, never a plain form of this one: Zandro.ch_ is
  // no plain file of Zandro.ex_, although it differs from it in the last character only.
  auto packed = Without(GoodFolder(), "Zandro.chm");
  // Zandro.exe is still listed, so taking Zandro.ch_ for a form of row 0 would give that row two
  // files and leave row 2 without any.
  packed.push_back({"Zandro.ch_"});
  const bundle::FolderPlan both = bundle::PlanFolder(packed, {});
  EXPECT_TRUE(both.refusals.empty()) << testing::PrintToString(Lines(both.refusals));
  EXPECT_EQ(both.rows[2].given, GivenAs::Packed);
}

// The default rules with only the following of links switched on.
bundle::FolderRules Following() {
  bundle::FolderRules rules;
  rules.followLinks = true;
  return rules;
}

TEST(FolderPlan, LinksAreFollowedWhenAsked) {
  // The third field marks a link; the kind beside it is that of its target.
  auto listing = With(GoodFolder(), {"ReadMe.txt", EntryKind::File, true});
  const bundle::FolderPlan followed = bundle::PlanFolder(listing, Following());
  EXPECT_TRUE(followed.refusals.empty());
  EXPECT_EQ(followed.rows[5].file, "ReadMe.txt");
  // Followed, a link is what it leads to.
  listing = With(GoodFolder(), {"ReadMe.txt", EntryKind::Missing, true});
  // Missing together with the link mark is a link whose target does not exist, and gets a reason
  // of its own instead of "is missing".
  EXPECT_EQ(Lines(bundle::PlanFolder(listing, Following()).refusals),
            std::vector<std::string>{"ReadMe.txt: is a symbolic link to nothing"});
  // Refused in the same words as a real folder of that name: following a link does not loosen what
  // a row accepts.
  listing = With(GoodFolder(), {"ReadMe.txt", EntryKind::Folder, true});
  EXPECT_EQ(Lines(bundle::PlanFolder(listing, Following()).refusals),
            std::vector<std::string>{"ReadMe.txt: is a folder, not a file"});
}

// As Windows finds files: README.TXT is the file ReadMe.txt, SETUP.EXE the plain file of
// Setup.ex_; the plan names each as the folder spells it. Without, they are no rows.
TEST(FolderPlan, NamesInAnyCaseWhereTheSystemIgnoresIt) {
  // The original spellings have to go first, or each row would find two files once case is
  // ignored.
  auto listing = Without(Without(GoodFolder(), "ReadMe.txt"), "Setup.ex_");
  listing.push_back({"README.TXT"});
  listing.push_back({"SETUP.EXE"});
  bundle::FolderRules caseless;
  caseless.ignoreCase = true;
  const bundle::FolderPlan plan = bundle::PlanFolder(listing, caseless);
  EXPECT_TRUE(plan.refusals.empty()) << testing::PrintToString(Lines(plan.refusals));
  EXPECT_TRUE(plan.warnings.empty()) << testing::PrintToString(Lines(plan.warnings));
  ASSERT_EQ(plan.rows.size(), bundle::BundleTable.size());
  EXPECT_EQ(plan.rows[5].file, "README.TXT");
  EXPECT_EQ(plan.rows[8].file, "SETUP.EXE");
  // SETUP.EXE matches Setup.ex and one more character, so the row changes from Packed in
  // GoodFolder to Unpacked.
  EXPECT_EQ(plan.rows[8].given, GivenAs::Unpacked);
  // A row's own name in another case is that row's, never the plain file of it.
  auto packed = Without(GoodFolder(), "Zandro.exe");
  // The underscore would also pass as the "one more character" of a plain file; the row's own name
  // has to be tried without regard to case before that.
  packed.push_back({"ZANDRO.EX_"});
  const bundle::FolderPlan own = bundle::PlanFolder(packed, caseless);
  EXPECT_TRUE(own.refusals.empty()) << testing::PrintToString(Lines(own.refusals));
  EXPECT_EQ(own.rows[0].file, "ZANDRO.EX_");
  EXPECT_EQ(own.rows[0].given, GivenAs::Packed);

  // The same listing under exact case: both rows lose their files, which shows that the match
  // above came from ignoreCase alone.
  const bundle::FolderPlan exact = bundle::PlanFolder(listing, {});
  EXPECT_EQ(
      Lines(exact.refusals),
      (std::vector<std::string>{"ReadMe.txt: is missing",
                                "Setup.ex_: is missing: give it packed, or as the plain file it "
                                "is packed from, named Setup.ex and one more character"}));
}

}  // namespace
