// A pre-installer's own icon and version strings: the images of an .ico file in place of the
// main icon group's, and strings of the version block changed, as resources of a tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundle/containers/container.h"
#include "bundle/containers/pe_resource_tree.h"

namespace bundle::pe {

// Resource types of the format.
inline constexpr std::uint32_t IconType = 3;
inline constexpr std::uint32_t IconGroupType = 14;
inline constexpr std::uint32_t VersionType = 16;

// The version block's strings that may be set.
inline constexpr const char* VersionKeys[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

// A key of VersionKeys and its value in UTF-8.
using VersionString = std::pair<std::string, std::string>;

// Raises BundleError unless `ico` is a whole icon file: its directory, and each image (a PNG or
// a device-independent bitmap) inside the file.
void CheckIcon(const Bytes& ico);
// Raises BundleError unless each key is one of VersionKeys and each value valid UTF-8, and a
// FileVersion or ProductVersion is a version as Windows tools take one: one to four decimal
// numbers up to 65535 between dots, the missing ones 0 (2.1 is 2.1.0.0).
void CheckVersionStrings(const std::vector<VersionString>& strings);

// Changes `entries` (the stub's resources, read from `stub`): the images of the icon group
// MAINICON become those of `ico`, in the group's language. The new bytes are kept in `owned`,
// which the entries point at and which must outlive them.
void ReplaceMainIcon(std::vector<ResourceEntry>& entries, const Bytes& stub, const Bytes& ico,
                     std::vector<std::shared_ptr<const Bytes>>& owned);

// Changes `entries`: the version block becomes the vendor's. Every string table (its language
// and code page stay) holds the strings given and no other: each key once, its last value;
// FileVersion and ProductVersion always, the one not given taking the other's value, or both
// 1.0.0.0. The fixed numbers follow those two. Raises BundleError when the stub has no version
// block or it is damaged.
void SetVersionStrings(std::vector<ResourceEntry>& entries, const Bytes& stub,
                       const std::vector<VersionString>& strings,
                       std::vector<std::shared_ptr<const Bytes>>& owned);

}  // namespace bundle::pe
