// What a reader of the product's own file reports: a read outside the file is damage, named by
// what was being read.
#include "bundle/containers/byte_view.h"

#include <string>

#include "bundle/containers/container.h"

namespace bundle {

Damage Outside(const char* what) {
  return {std::string(what) + " lies outside the file"};
}

}  // namespace bundle
