// The type under which both containers store every row of the bundle, and under which the
// product asks for its rows: the one place it is written.
#pragma once

namespace bundle {

inline constexpr char ResourceType[] = "FILE";

}  // namespace bundle
