// Test helper: makes a test program a pre-installer of the given rows, through the Linux
// container's writer, as hzl bundle makes one of its stub. The program must carry the stub mark
// and no bundle yet (as it is right after its link).
//   append_resources PROGRAM NAME FILE [NAME FILE ...]
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bundle/containers/linux_container.h"
#include "tests/support/test_files.h"

namespace {

class FileRows : public bundle::RowSource {
 public:
  void Add(std::string name, std::string file) {
    names_.push_back(std::move(name));
    data_.push_back(testing_support::ReadFileBytes(file));
  }
  std::size_t Count() const override { return names_.size(); }
  std::string ResourceName(std::size_t row) const override { return names_[row]; }
  std::uint64_t Size(std::size_t row) const override { return data_[row].size(); }
  void Read(std::size_t row, const bundle::ByteSink& sink) override {
    sink(data_[row].data(), data_[row].size());
  }

 private:
  std::vector<std::string> names_;
  std::vector<testing_support::Bytes> data_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 2 != 0) {
    std::fputs("usage: append_resources PROGRAM [NAME FILE]...\n", stderr);
    return 2;
  }
  try {
    const testing_support::Bytes stub = testing_support::ReadFileBytes(argv[1]);
    FileRows rows;
    for (int i = 2; i < argc; i += 2) rows.Add(argv[i], argv[i + 1]);
    testing_support::Bytes made;
    bundle::linux_container::Write(stub, rows, [&made](const std::uint8_t* b, std::size_t n) {
      made.insert(made.end(), b, b + n);
    });
    testing_support::WriteFileBytes(argv[1], made);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "append_resources: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
