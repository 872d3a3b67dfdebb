// The folder rules, over a listing.
#include "bundle/folder_plan.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace bundle {
namespace {

// Whether the first `length` characters of `a` and `b` are the same name under `rules`.
bool SameStart(const std::string& a, const std::string& b, std::size_t length,
               const FolderRules& rules) {
  if (a.size() < length || b.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(rules.ignoreCase && std::tolower(x) == std::tolower(y))) return false;
  }
  return true;
}

bool Same(const std::string& a, const std::string& b, const FolderRules& rules) {
  return a.size() == b.size() && SameStart(a, b, a.size(), rules);
}

bool IsRowName(const std::string& name, const FolderRules& rules) {
  return std::any_of(BundleTable.begin(), BundleTable.end(),
                     [&](const BundleRow& row) { return Same(name, row.FileName, rules); });
}

// The name with its last character left out: "Setup.ex" for "Setup.ex_".
std::string Stem(const std::string& name) {
  return name.substr(0, name.size() - 1);
}

// Whether `entry` could be the plain file that the compressed row `name` is packed from.
bool IsPlainFormOf(const FolderEntry& entry, const std::string& name, const FolderRules& rules) {
  return entry.name.size() == name.size() && SameStart(entry.name, name, name.size() - 1, rules) &&
         !IsRowName(entry.name, rules);
}

// What is wrong with `entry` as a row's file, or nothing.
std::string Fault(const FolderEntry& entry, bool followLinks) {
  if (entry.link && !followLinks) return LinkRefusal;
  switch (entry.kind) {
    case EntryKind::File:
      return "";
    case EntryKind::Folder:
      return "is a folder, not a file";
    case EntryKind::Missing:
      return "is a symbolic link to nothing";
    case EntryKind::Other:
      break;
  }
  return "is not a regular file";
}

}  // namespace

FolderPlan PlanFolder(const std::vector<FolderEntry>& listing, const FolderRules& rules) {
  const bool followLinks = rules.followLinks;
  FolderPlan plan;
  std::set<std::string> used;  // the entries that are some row's, in either form
  for (std::size_t index = 0; index < BundleTable.size(); ++index) {
    const BundleRow& row = BundleTable[index];
    const std::string name = row.FileName;
    const auto own = std::find_if(listing.begin(), listing.end(),
                                  [&](const FolderEntry& e) { return Same(e.name, name, rules); });
    const bool hasOwn = own != listing.end();
    // The row's own file, as the folder spells it.
    const std::string ownName = hasOwn ? own->name : name;
    if (hasOwn) used.insert(ownName);
    auto refuse = [&](const std::string& file, const std::string& reason) {
      plan.refusals.push_back({file, reason});
    };

    if (row.Form == RowForm::Plain) {
      if (!hasOwn) {
        refuse(name, "is missing");
      } else if (const std::string fault = Fault(*own, followLinks); !fault.empty()) {
        refuse(ownName, fault);
      } else {
        plan.rows.push_back({index, ownName, GivenAs::Plain});
      }
      continue;
    }

    // A folder of a plain form's name is no plain form: it is left out with a warning.
    std::vector<const FolderEntry*> plain;
    for (const FolderEntry& entry : listing) {
      if (IsPlainFormOf(entry, name, rules) && entry.kind != EntryKind::Folder) {
        plain.push_back(&entry);
      }
    }
    // In the order of their names, whatever order the listing has.
    std::sort(plain.begin(), plain.end(),
              [](const FolderEntry* a, const FolderEntry* b) { return a->name < b->name; });
    for (const FolderEntry* entry : plain) used.insert(entry->name);
    if (hasOwn && !plain.empty()) {
      refuse(ownName, "is given twice, packed and as the plain file " + plain.front()->name +
                          ": keep one of them");
    } else if (plain.size() > 1) {
      refuse(plain[0]->name, "and " + plain[1]->name + " could each be the plain file of " + name +
                                 ": keep one of them");
    } else if (plain.size() == 1) {
      if (const std::string fault = Fault(*plain.front(), followLinks); !fault.empty()) {
        refuse(plain.front()->name, fault);
      } else {
        plan.rows.push_back({index, plain.front()->name, GivenAs::Unpacked});
      }
    } else if (!hasOwn) {
      refuse(name, "is missing: give it packed, or as the plain file it is packed from, named " +
                       Stem(name) + " and one more character");
    } else if (const std::string fault = Fault(*own, followLinks); !fault.empty()) {
      refuse(ownName, fault);
    } else {
      plan.rows.push_back({index, ownName, GivenAs::Packed});
    }
  }
  for (const FolderEntry& entry : listing) {
    if (used.count(entry.name) == 0) {
      plan.warnings.push_back(
          {entry.name, entry.kind == EntryKind::Folder
                           ? "is a folder that is no row of the bundle; left out"
                           : "is no row of the bundle; left out"});
    }
  }
  return plan;
}

}  // namespace bundle
