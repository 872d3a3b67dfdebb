// The rules by which a folder gives the bundle's rows: which file of the folder is each row's, in
// which form, or every reason the folder cannot give them. Pure: it sees only the folder's
// listing, so hzl bundle (reading a real folder) and the tests (a listing written out) share it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"

namespace bundle {

// What a name of the folder is. For a symbolic link, `kind` is what the link leads to.
enum class EntryKind { File, Folder, Other, Missing };

struct FolderEntry {
  std::string name;  // the name in the folder, no path
  EntryKind kind = EntryKind::File;
  bool link = false;  // the name is a symbolic link
};

// How a row's file is given.
enum class GivenAs {
  Plain,     // a plain row, under its own name
  Packed,    // a compressed row, under its own name ("Setup.ex_")
  Unpacked,  // a compressed row as the plain file it is packed from ("Setup.exe")
};

struct PlannedRow {
  std::size_t row = 0;  // index into BundleTable
  std::string file;     // the entry's name in the folder
  GivenAs given = GivenAs::Plain;
};

// A file of the folder, or the name a row's file should have, and what is wrong with it.
struct FolderNote {
  std::string file;
  std::string reason;
};

// The plan is whole when it has no refusals: then `rows` has one entry per row of BundleTable.
// Otherwise `rows` holds the rows that could be planned, so that what is wrong with their files
// can be told in the same run.
struct FolderPlan {
  std::vector<PlannedRow> rows;      // in table order
  std::vector<FolderNote> refusals;  // every fault, in table order
  std::vector<FolderNote> warnings;  // entries that are no row's, left out, in listing order
};

// How names are taken.
struct FolderRules {
  bool followLinks = false;  // a symbolic link counts as what it leads to (hzl's -f)
  bool ignoreCase = false;  // names match in any case of their ASCII letters, as Windows finds them
};

// The plan for a folder whose entries are `listing`.
//
// A plain row is the file of its own name. A compressed row, whose name ends in "_", is either
// that file (packed) or, as the plain file it is packed from, the file whose name is the row's
// with another last character ("Setup.exe" for "Setup.ex_") and is no row's own name. A row given
// in neither form, in both, or by two plain files is refused; so is a row's name that is a
// folder or neither a file nor a folder, and a symbolic link unless `rules.followLinks`. Every
// other entry gets a warning: it is left out. A row's file is named as the listing spells it.
FolderPlan PlanFolder(const std::vector<FolderEntry>& listing, const FolderRules& rules);

// The reason given for a symbolic link when links are not followed.
inline constexpr char LinkRefusal[] = "is a symbolic link (use -f to follow it)";

}  // namespace bundle
