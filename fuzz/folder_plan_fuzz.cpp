// Fuzz target: the folder rules on any listing. The input's first byte chooses the rules; the
// rest is the listing, one entry a line: a byte for what the entry is (its kind, and whether it is
// a symbolic link), then its name. The plan must keep its promises: each row planned once, in
// table order, from a file of the listing that may be taken, under a name of the row's form, or
// refused; warnings only for entries that are no row's; and the same
// plan whatever the listing's order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bundle/folder_plan.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (x != y && !(ignoreCase && lower(x) == lower(y))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bundle::FolderRules rules;
  rules.followLinks = data[0] & 1;
  rules.ignoreCase = data[0] & 2;

  // The listing: names unique (as a folder's are; in any case where case is ignored).
  std::vector<bundle::FolderEntry> listing;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start + 1) {
      bundle::FolderEntry entry;
      const auto what = static_cast<unsigned char>(text[start]);
      entry.kind = static_cast<bundle::EntryKind>(what % 4);
      entry.link = what & 4;
      entry.name = text.substr(start + 1, end - start - 1);
      const bool taken = std::any_of(listing.begin(), listing.end(), [&](const auto& e) {
        return SameName(e.name, entry.name, rules.ignoreCase);
      });
      if (!taken) listing.push_back(entry);
    }
    start = end + 1;
  }

  const bundle::FolderPlan plan = bundle::PlanFolder(listing, rules);
  // Each row of the table is planned or refused, once.
  Check(plan.rows.size() + plan.refusals.size() == bundle::BundleTable.size());
  std::set<std::string> files;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const bundle::PlannedRow& row = plan.rows[i];
    Check(row.row < bundle::BundleTable.size());
    if (i > 0) Check(row.row > plan.rows[i - 1].row);
    const auto entry = std::find_if(listing.begin(), listing.end(),
                                    [&](const auto& e) { return e.name == row.file; });
    Check(entry != listing.end());
    Check(entry->kind == bundle::EntryKind::File && (!entry->link || rules.followLinks));
    Check(files.insert(row.file).second);
    const std::string name = bundle::BundleTable[row.row].FileName;
    const bool compressed = bundle::BundleTable[row.row].Form == bundle::RowForm::Compressed;
    switch (row.given) {
      case bundle::GivenAs::Plain:
        Check(!compressed && SameName(row.file, name, rules.ignoreCase));
        break;
      case bundle::GivenAs::Packed:
        Check(compressed && SameName(row.file, name, rules.ignoreCase));
        break;
      case bundle::GivenAs::Unpacked:
        Check(compressed && row.file.size() == name.size() &&
              SameName(row.file.substr(0, name.size() - 1), name.substr(0, name.size() - 1),
                       rules.ignoreCase) &&
              std::none_of(bundle::BundleTable.begin(), bundle::BundleTable.end(),
                           [&](const bundle::BundleRow& r) {
                             return SameName(row.file, r.FileName, rules.ignoreCase);
                           }));
        break;
    }
  }
  for (const bundle::FolderNote& warning : plan.warnings) {
    Check(files.count(warning.file) == 0);
    Check(std::any_of(listing.begin(), listing.end(),
                      [&](const auto& e) { return e.name == warning.file; }));
  }

  // The listing's order is the system's: it changes nothing.
  std::reverse(listing.begin(), listing.end());
  const bundle::FolderPlan again = bundle::PlanFolder(listing, rules);
  Check(again.rows.size() == plan.rows.size() && again.refusals.size() == plan.refusals.size());
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    Check(again.rows[i].file == plan.rows[i].file && again.rows[i].given == plan.rows[i].given);
  }
  for (std::size_t i = 0; i < plan.refusals.size(); ++i) {
    Check(again.refusals[i].file == plan.refusals[i].file &&
          again.refusals[i].reason == plan.refusals[i].reason);
  }
  return 0;
}
