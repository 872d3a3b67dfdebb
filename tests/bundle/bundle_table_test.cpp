// The bundle table against the ten rows written out here by hand, as the product must carry them:
// every other test takes its rows from the table, so only this one sees a row changed in it.
#include "bundle/bundle_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ExpectedRow {
  const char* resource;
  const char* file;
  bool compressed;
};

constexpr ExpectedRow kRows[] = {
    {"Test1", "Zandro.ex_", true},  {"Test2", "Archiver.dl_", true},
    {"Test3", "Zandro.ch_", true},  {"Test4", "Mailer.ex_", true},
    {"Test5", "Actions.ex_", true}, {"Test6", "ReadMe.txt", false},
    {"Test7", "Terms.txt", false},  {"Test8", "Shortcut.ico", false},
    {"Test9", "Setup.ex_", true},   {"Test10", "Setup.lst", false},
};

TEST(BundleTable, IsTheTenRowsInTheirOrder) {
  ASSERT_EQ(bundle::BundleTable.size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_STREQ(bundle::BundleTable[i].ResourceName, kRows[i].resource);
    EXPECT_STREQ(bundle::BundleTable[i].FileName, kRows[i].file);
    EXPECT_EQ(bundle::BundleTable[i].Form == bundle::RowForm::Compressed, kRows[i].compressed);
  }
  EXPECT_STREQ(bundle::ResourceType, "FILE");
}

}  // namespace
