// The one definition of the file expansion's module state.
#include "expand/expansion_state.h"

#include "expand/lzrw1_error.h"

namespace expand {

std::string InFileName;
std::string OutFileName;
platform::FileHandle InHandle = 0;
platform::FileHandle OutHandle = 0;
std::uint8_t* InBuf = nullptr;
std::uint8_t* OutBuf = nullptr;
std::uint16_t InPos = 1;
std::int32_t InFill = 0;
std::uint16_t OutPos = 1;
bool OutputIncomplete = false;
FailedIO IOFailure = FailedIO::None;

platform::Error IOFailureError() {
  switch (IOFailure) {
    case FailedIO::Reading:
      return {ELzrw1Exception, ReadErrorMessage(InFileName)};
    case FailedIO::Writing:
      return {ELzrw1Exception, WritingToMessage(OutFileName)};
    case FailedIO::None:
      break;
  }
  return {};
}

}  // namespace expand
