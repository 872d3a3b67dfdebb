// The Linux container's checks as hzl uses them: the reader's damage raised as BundleError.
#include "bundle/containers/linux_container.h"

namespace bundle::linux_container {

void CheckStub(const Bytes& stub) {
  RaiseIf(StubDamage(stub));
}

std::vector<StoredRow> Read(const std::uint8_t* file, std::size_t size) {
  std::vector<StoredRow> rows;
  RaiseIf(ReadRows(file, size, rows));
  return rows;
}

std::uint64_t End(const std::uint8_t* file, std::size_t size) {
  std::uint64_t end = 0;
  RaiseIf(FindEnd(file, size, end));
  return end;
}

}  // namespace bundle::linux_container
