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

void AllocTables(DecoderTables& t) {
  t = DecoderTables{};
  try {
    t.RingBuffer = Obtain<std::uint8_t>(RingSize);
    t.Model.FreqTable = Obtain<std::uint16_t>(FreqTableSize);
    t.Model.ParentTable = Obtain<std::uint16_t>(ParentTableSize);
    t.Model.ChildTable = Obtain<std::uint16_t>(ChildTableSize);
  } catch (...) {
    ReleaseAll(t);  // a failed release here changes nothing: the allocation failure is reported
    throw ElzhException(kNoTableMemory);
  }
}

void FreeTables(DecoderTables& t) {
  if (!ReleaseAll(t)) throw ElzhException(kTableFreeError);
}

}  // namespace expand
