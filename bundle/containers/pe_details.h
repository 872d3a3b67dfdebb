// What hzl list -v shows of a Windows pre-installer beside its rows: the strings of its version
// block, the images of its main icon, and the signer its certificate table names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bundle::pe {

// One image of an icon group, as the group's directory entry states it.
struct IconImage {
  unsigned width = 0;  // pixels; the entry's 0 stands for 256
  unsigned height = 0;
  unsigned bitCount = 0;  // bits per pixel
  std::uint64_t bytes = 0;
};

struct Details {
  // Every string of the first version block's string tables, in block order, UTF-8, raw.
  std::vector<std::pair<std::string, std::string>> versionStrings;
  // The images of the icon group MAINICON, or of the first group when none has that name.
  std::vector<IconImage> icon;
  bool isSigned = false;  // a certificate table is there
  // The subject of the certificate that signed it ("CN=Zandro Software, O=Zandro, C=DE"), raw;
  // empty when the table holds no PKCS#7 signature whose signer's certificate it carries.
  std::string signer;
};

// The details of the pre-installer in `file`. Raises BundleError when its image, resource tree,
// version block or icon group is damaged; a certificate table that cannot be read as PKCS#7 only
// leaves the signer empty.
Details ReadDetails(const std::uint8_t* file, std::size_t size);

}  // namespace bundle::pe
