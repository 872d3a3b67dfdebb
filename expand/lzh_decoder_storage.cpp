// Obtaining and releasing the decoder's tables through the memory manager.
#include "expand/lzh_decoder_storage.h"

#include "expand/lzh_error.h"
#include "platform/memory.h"

namespace expand {
namespace {

template <class T>
bool Release(T*& block) {
  const bool ok = platform::FreeMem(block);
  block = nullptr;
  return ok;
}

bool ReleaseAll(DecoderTables& t) {
  bool ok = Release(t.Model.ChildTable);
  ok = Release(t.Model.ParentTable) && ok;
  ok = Release(t.Model.FreqTable) && ok;
  ok = Release(t.RingBuffer) && ok;
  return ok;
}

template <class T>
T* Obtain(int count) {
  return static_cast<T*>(platform::GetMem(static_cast<std::size_t>(count) * sizeof(T)));
}

}  // namespace

platform::Error AllocTables(DecoderTables& t) {
  t = DecoderTables{};
  // Each one only after the one before it: the first that fails ends the allocation.
  if ((t.RingBuffer = Obtain<std::uint8_t>(RingSize)) == nullptr ||
      (t.Model.FreqTable = Obtain<std::uint16_t>(FreqTableSize)) == nullptr ||
      (t.Model.ParentTable = Obtain<std::uint16_t>(ParentTableSize)) == nullptr ||
      (t.Model.ChildTable = Obtain<std::uint16_t>(ChildTableSize)) == nullptr) {
    // A failed release here changes nothing: the allocation failure is reported.
    static_cast<void>(ReleaseAll(t));
    return {ElzhException, kNoTableMemory};
  }
  return {};
}

platform::Error FreeTables(DecoderTables& t) {
  if (!ReleaseAll(t)) return {ElzhException, kTableFreeError};
  return {};
}

}  // namespace expand
