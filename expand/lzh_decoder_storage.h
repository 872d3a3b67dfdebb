// The decoder's working storage for one call: the history ring and the three model tables,
// obtained through the memory manager and released in the reverse order.
#pragma once

#include <cstdint>

#include "expand/lzh_model.h"
#include "platform/errors.h"

namespace expand {

struct DecoderTables {
  std::uint8_t* RingBuffer = nullptr;  // RingSize bytes of the most recent output
  ModelTables Model{nullptr, nullptr, nullptr};
};

// Obtains RingBuffer, FreqTable, ParentTable and ChildTable, in this order. When any of them
// cannot be obtained, releases those it has and fails with ElzhException (kNoTableMemory).
platform::Error AllocTables(DecoderTables& tables);

// Releases the tables in the reverse order, all of them even when one release fails, and then
// fails with ElzhException (kTableFreeError) if any failed. Leaves every pointer null.
platform::Error FreeTables(DecoderTables& tables);

}  // namespace expand
