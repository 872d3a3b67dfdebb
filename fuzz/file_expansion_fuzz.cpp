// Fuzz target: ExpandFile on real files, with a fault chosen by the input. The result must be 1
// with an output of exactly the stated length that holds what DecodeBuffer makes of the stream, or
// -1 with no output left; in every case no file stays open and no block stays obtained.
//
// The input: byte 0 says how the file is made (0 or 1: a header with the length of bytes 1-2,
// 0-65535; 2: a negative length; 3: the bytes from 5 on are the whole file, any header in them
// with its length bounded to 64 KiB); byte 3 chooses the fault (below); byte 4 is the transfer of
// an injected ReadFile or WriteFile fault (255: the call fails; else it moves that many bytes);
// the bytes from 5 on are the stream.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "platform/fault_injection.h"
#include "tests/support/faulty_memory.h"

namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using testing_support::FaultyMemory;

constexpr std::int32_t MaxLength = 1 << 16;

// A folder of this process's own for the two files, removed at exit.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    std::string name = (fs::temp_directory_path() / "fuzz_file_expansion.XXXXXX").string();
    if (!::mkdtemp(name.data())) std::abort();
    std::atexit([] { fs::remove_all(WorkFolder()); });
    return fs::path(name);
  }();
  return folder;
}

struct Fault {
  enum Kind { None, PlatformCall, MemoryGet, MemoryFree } kind = None;
  Call call = Call::Count;
  int nth = 0;
  std::int64_t transfer = -1;
};

// Byte 3: 0-8 pick the kind (0 none; 1-6 a platform call in the order of faults::Call; 7 the
// nth block obtained; 8 every release), the rest of the byte the nth call (1-8).
Fault ChooseFault(std::uint8_t which, std::uint8_t transfer) {
  Fault f;
  const int kind = which % 9;
  f.nth = 1 + (which / 9) % 8;
  f.transfer = transfer == 255 ? -1 : transfer;
  if (kind >= 1 && kind <= 6) {
    f.kind = Fault::PlatformCall;
    f.call = static_cast<Call>(kind - 1);
    // A read of a regular file that moves nothing is its end, and a file open without sharing
    // cannot grow behind it: a later read could not deliver more. So an injected short read
    // moves at least one byte.
    if (f.call == Call::ReadFile && f.transfer == 0) f.transfer = 1;
  } else if (kind == 7) {
    f.kind = Fault::MemoryGet;
  } else if (kind == 8) {
    f.kind = Fault::MemoryFree;
  }
  return f;
}

std::vector<std::uint8_t> MakeFile(const std::uint8_t* data, std::size_t size) {
  const auto rest = std::span(data + 5, size - 5);
  const std::int32_t length = data[1] | data[2] << 8;
  switch (data[0] % 4) {
    case 0:
    case 1:
      return expand::MakeCompressedFile(length, rest);
    case 2:
      return expand::MakeCompressedFile(-length - 1, rest);
    default: {
      std::vector<std::uint8_t> file(rest.begin(), rest.end());
      if (expand::ParseCompressedFile(file)) {
        const auto stated = static_cast<std::int32_t>(
            expand::HeaderFieldValue(file.data() + expand::HeaderFieldSize));
        if (stated > MaxLength) {
          const auto bounded = expand::MakeHeader(stated % (MaxLength + 1));
          std::copy(bounded.begin(), bounded.end(), file.begin());
        }
      }
      return file;
    }
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::vector<std::uint8_t> file = MakeFile(data, size);
  const fs::path in = WorkFolder() / "Setup.ex_";
  const fs::path out = WorkFolder() / "Setup.exe";
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    Check(static_cast<bool>(f));
  }
  fs::remove(out);

  const Fault fault = ChooseFault(data[3], data[4]);
  std::int32_t result = 0;
  bool deleteFailed = false;
  {
    platform::faults::Reset();
    const int openBefore = platform::faults::OpenFiles();
    const testing_support::ScopedFaultyMemory memory;
    if (fault.kind == Fault::PlatformCall) {
      platform::faults::Inject(fault.call, fault.nth, fault.transfer);
    }
    if (fault.kind == Fault::MemoryGet) FaultyMemory::failGetAt = fault.nth;
    if (fault.kind == Fault::MemoryFree) FaultyMemory::failFree = true;

    expand::InFileName = in.string();
    expand::OutFileName = out.string();
    result = expand::ExpandFile();
    deleteFailed = fault.kind == Fault::PlatformCall && fault.call == Call::DeleteFile &&
                   platform::faults::Calls(Call::DeleteFile) >= fault.nth;
    platform::faults::Reset();
    Check(platform::faults::OpenFiles() == openBefore);  // no file stays open
    Check(FaultyMemory::live == 0);                      // no block stays obtained
  }
  Check(result == 1 || result == -1);
  if (result == 1) {
    const auto parts = expand::ParseCompressedFile(file);
    Check(parts.has_value());
    const std::int32_t length = parts->Length > 0 ? parts->Length : 0;
    Check(fs::exists(out) && fs::file_size(out) == static_cast<std::uintmax_t>(length));
    const expand::DecodedBuffer decoded = expand::DecodeBuffer(parts->Stream, length);
    Check(!decoded.Damage);
    std::ifstream f(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    Check(bytes == decoded.Bytes);
  } else {
    Check(deleteFailed || !fs::exists(out));
  }
  return 0;
}
