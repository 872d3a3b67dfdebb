// The main sequence through the recording fake: the order of its calls, what it passes to each,
// and where an error stops it.
#include "app/main_sequence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "expand/hzl_format.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "tests/app/fake_platform.h"
#include "tests/support/literal_stream.h"

namespace {

// A path with '|' standing for the platform's delimiter.
std::string P(std::string path) {
  for (char& c : path) c = c == '|' ? platform::PathDelimiter : c;
  return path;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

fake_platform::State& FakeWithBundle(bool withTest3 = true) {
  fake_platform::State& fake = fake_platform::Reset();
  fake.tempFolder = P("|home|u|tmp|");
  fake.folders = {P("|home"), P("|home|u")};
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    if (!withTest3 && std::string(row.ResourceName) == "Test3") continue;
    // Stored in upper case, as a resource directory holds the names.
    fake.resources[Upper(row.ResourceName)] = std::string("content of ") + row.FileName;
  }
  fake.resources["TEST8"].clear();  // a resource of size zero: no write call
  return fake;
}

TEST(MainSequence, StepsInOrderWithTheirArguments) {
  fake_platform::State& fake = FakeWithBundle();
  const platform::Error e = app::RunMainSequence();
  EXPECT_STREQ(e.ClassName, "EOSError") << "a launch without Setup.exe must be reported";
  EXPECT_EQ(e.Message,
            "Kann Programm " + P("|home|u|tmp|Inst-Setup_Zandro|Setup.exe") + " nicht starten");
  const std::string work = P("|home|u|tmp|Inst-Setup_Zandro");
  EXPECT_EQ(app::WorkFolder, work);
  EXPECT_EQ(app::SetupPath, work + P("|Setup.exe"));

  // Every file is opened without sharing; an output is created or emptied.
  const std::string kCreated = " read|write share 0 create-always";
  std::vector<std::string> expected = {
      "SetApplicationTitle Setup_Zandro",
      "GetTempFolderPath",
      "UseWorkFolder " + work,
      "GetFileAttributes " + work,
      "GetFileAttributes " + P("|home|u|tmp"),
      "GetFileAttributes " + P("|home|u"),
      "CreateDirectory " + P("|home|u|tmp"),
      "CreateDirectory " + work,
      "LockWorkFolder " + work,
  };
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    const std::string name = row.ResourceName;
    expected.push_back("FindResource " + name + " FILE");
    expected.push_back("CreateFile " + work + P("|") + row.FileName + kCreated);
    if (name != "Test8") {
      expected.push_back("WriteFile " + std::to_string(fake.resources[Upper(name)].size()));
    }
    expected.push_back("CloseHandle");
  }
  // The expansion: the input opened, the output created and marked for deletion by a signal that
  // ends the run; "content of Setup.ex_" is no compressed file, so the output is closed and
  // deleted again, and only then unmarked; the launch is tried and fails.
  expected.push_back("CreateFile " + work + P("|Setup.ex_") + " read share 0 open-existing");
  expected.push_back("CreateFile " + work + P("|Setup.exe") + kCreated);
  expected.push_back("DeleteOnInterruption " + work + P("|Setup.exe"));
  expected.push_back("CloseHandle");
  expected.push_back("DeleteFile " + work + P("|Setup.exe"));
  expected.push_back("KeepOnInterruption");
  expected.push_back("CloseHandle");
  expected.push_back("ShellExecute open|" + work + P("|") + "Setup.exe||" + work + "|5");
  EXPECT_EQ(fake.log, expected);
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    const std::string name = row.ResourceName;
    const std::string stored = name == "Test8" ? "" : std::string("content of ") + row.FileName;
    EXPECT_EQ(fake.files[work + P("|") + row.FileName], stored) << row.FileName;
  }
}

TEST(MainSequence, ExpandedSetupIsLaunchedWithoutError) {
  fake_platform::State& fake = FakeWithBundle();
  const std::string program = "the second stage";
  const std::vector<std::uint8_t> packed = expand::MakeCompressedFile(
      static_cast<std::int32_t>(program.size()),
      testing_support::LiteralStream(std::vector<std::uint8_t>(program.begin(), program.end())));
  fake.resources["TEST9"].assign(packed.begin(), packed.end());
  EXPECT_FALSE(app::RunMainSequence());
  const std::string work = P("|home|u|tmp|Inst-Setup_Zandro");
  EXPECT_EQ(fake.files[work + P("|Setup.exe")], program);
  EXPECT_EQ(fake_platform::Lines("ShellExecute").size(), 1u);
}

TEST(MainSequence, AnUnfinishedSetupThatCannotBeDeletedIsNeverLaunched) {
  // "content of Setup.ex_" is no compressed file; the deletion of the started output fails.
  fake_platform::State& fake = FakeWithBundle();
  fake.fault = {fake_platform::Call::DeleteFile, 1};
  EXPECT_STREQ(app::RunMainSequence().ClassName, "EOSError");
  EXPECT_EQ(fake.files.count(P("|home|u|tmp|Inst-Setup_Zandro|Setup.exe")), 1u);
  EXPECT_TRUE(fake_platform::Lines("ShellExecute").empty());
}

TEST(MainSequence, NoTemporaryFolderIsAnEOSErrorBeforeAnyFile) {
  fake_platform::State& fake = FakeWithBundle();
  fake.tempFolder = "";
  const platform::Error e = app::RunMainSequence();
  EXPECT_STREQ(e.ClassName, "EOSError");
  EXPECT_EQ(e.Message, "Kein tempor\xC3\xA4rer Ordner verf\xC3\xBCgbar");
  EXPECT_TRUE(fake_platform::Lines("CreateDirectory").empty());
  EXPECT_TRUE(fake_platform::Lines("CreateFile").empty());
}

// A row whose bytes do not give the digest stored for them, each of the ten in turn: its file is
// never created, no later row is looked up, and nothing is expanded or launched.
TEST(MainSequence, ADamagedRowEndsTheSequenceBeforeItsFile) {
  for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
    const bundle::BundleRow& row = bundle::BundleTable[i];
    SCOPED_TRACE(row.ResourceName);
    fake_platform::State& fake = FakeWithBundle();
    fake.moduleFileName = P("|opt|Setup_Zandro.exe");
    fake.damagedRows = {Upper(row.ResourceName)};
    const platform::Error e = app::RunMainSequence();
    EXPECT_STREQ(e.ClassName, "EResNotFound");
    EXPECT_EQ(e.Message, std::string("Ressource ") + row.ResourceName +
                             " nicht gefunden. Die Programmdatei " + P("|opt|Setup_Zandro.exe") +
                             " ist beschädigt");
    EXPECT_EQ(fake_platform::Lines("CreateFile ").size(), i) << "the rows before it only";
    EXPECT_EQ(fake_platform::Lines("FindResource ").back(),
              std::string("FindResource ") + row.ResourceName + " FILE");
    EXPECT_EQ(fake.files.count(P("|home|u|tmp|Inst-Setup_Zandro|Setup.exe")), 0u);
    EXPECT_TRUE(fake_platform::Lines("ShellExecute").empty());
  }
}

TEST(MainSequence, FirstErrorEndsTheSequence) {
  FakeWithBundle(false);
  const platform::Error missing = app::RunMainSequence();
  EXPECT_STREQ(missing.ClassName, "EResNotFound");
  EXPECT_EQ(missing.Message, "Ressource Test3 nicht gefunden");
  EXPECT_EQ(fake_platform::Lines("CreateFile ").size(), 2u) << "rows 1 and 2 only";
  EXPECT_EQ(fake_platform::Lines("FindResource ").back(), "FindResource Test3 FILE");
  EXPECT_TRUE(fake_platform::Lines("ShellExecute").empty()) << "no launch after an error";

  fake_platform::State& failing = FakeWithBundle();
  failing.failCreateFile = true;
  failing.workFolderRefusal = "Der Arbeitsordner ist ein symbolischer Link";
  const platform::Error refused = app::RunMainSequence();
  EXPECT_STREQ(refused.ClassName, "EFCreateError");
  EXPECT_EQ(refused.Message, "Kann Datei " + P("|home|u|tmp|Inst-Setup_Zandro|Zandro.ex_") +
                                 " nicht erstellen. Der Arbeitsordner ist ein symbolischer Link");
  EXPECT_EQ(fake_platform::Lines("CreateFile ").size(), 1u);
  EXPECT_TRUE(fake_platform::Lines("ShellExecute").empty());
}

}  // namespace
