// The Windows container's writer and reader as a command, for the judge scripts, which read its
// output with tools of their own:
//   windows_container_tool write [--icon ICO] [--version KEY=VALUE]... STUB OUTPUT NAME=FILE...
//                                                            rows in the order given
//   windows_container_tool read INSTALLER                    one line per row: name offset size
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/containers/windows_container.h"

namespace {

using bundle::Bytes;

// Takes the whole file into memory, in binary mode so that no byte is translated. The message
// starts with the file's name because main prints only what() behind the tool's own name.
Bytes Load(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error(name + ": cannot be read");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Rows read from their files on each Read, as hzl streams them.
class FileRows : public bundle::RowSource {
 public:
  // Opening at the end makes tellg the file's size without reading it. Size() keeps giving this
  // figure, so the file must stay unchanged until Read has streamed it.
  void Add(const std::string& name, const std::string& file) {
    names_.push_back(name);
    files_.push_back(file);
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    sizes_.push_back(static_cast<std::uint64_t>(in.tellg()));
  }
  std::size_t Count() const override { return names_.size(); }
  std::string ResourceName(std::size_t row) const override { return names_[row]; }
  std::uint64_t Size(std::size_t row) const override { return sizes_[row]; }
  void Read(std::size_t row, const bundle::ByteSink& sink) override {
    std::ifstream in(files_[row], std::ios::binary);
    char chunk[1 << 16];
    // The last read usually falls short and fails the stream, yet gcount still tells what arrived.
    // A file of 70000 bytes reaches the sink as 65536 and then 4464 bytes; the next read gets
    // nothing and ends the loop. An empty file never calls the sink.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      sink(reinterpret_cast<const std::uint8_t*>(chunk), static_cast<std::size_t>(in.gcount()));
    }
  }

 private:
  // Parallel to sizes_: one index is the same row in all three.
  std::vector<std::string> names_, files_;
  std::vector<std::uint64_t> sizes_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "read") {
      const Bytes file = Load(args[1]);
      for (const auto& row : bundle::windows_container::Read(file.data(), file.size())) {
        std::cout << row.name << ' ' << row.offset << ' ' << row.size << '\n';
      }
      return 0;
    }
    if (args.size() >= 3 && args[0] == "write") {
      bundle::Branding branding;
      std::size_t first = 1;
      // Options come in pairs, and the bound keeps args[first + 1] valid. With "write --icon a.ico
      // stub out A=f", first goes from 1 to 3 and stops there, at the stub.
      for (; first + 1 < args.size(); first += 2) {
        if (args[first] == "--icon") {
          branding.icon = Load(args[first + 1]);
        } else if (args[first] == "--version") {
          const std::string& pair = args[first + 1];
          const std::size_t equals = pair.find('=');
          if (equals == std::string::npos) throw std::runtime_error(pair + ": KEY=VALUE expected");
          // Split at the first '=', so "K=a=b" is the key K with the value "a=b". Each --version
          // adds a pair, whereas a second --icon replaces the first.
          branding.versionStrings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else {
          break;
        }
      }
      bundle::windows_container::CheckBranding(branding);
      // The options may have used up the arguments: "write --icon a.ico" passes the size test
      // above, but leaves first at 3 with nothing behind it.
      if (args.size() < first + 2) throw std::runtime_error("STUB and OUTPUT expected");
      const Bytes stub = Load(args[first]);
      const std::string output = args[first + 1];
      FileRows rows;
      for (std::size_t i = first + 2; i < args.size(); ++i) {
        const std::size_t equals = args[i].find('=');
        if (equals == std::string::npos) throw std::runtime_error(args[i] + ": NAME=FILE expected");
        rows.Add(args[i].substr(0, equals), args[i].substr(equals + 1));
      }
      // Made in memory first: a refusal leaves no output.
      Bytes made;
      bundle::windows_container::Write(
          stub, rows,
          [&](const std::uint8_t* b, std::size_t n) { made.insert(made.end(), b, b + n); },
          branding);
      std::ofstream out(output, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(made.data()),
                static_cast<std::streamsize>(made.size()));
      // Closing flushes what is still buffered, so the test below also sees a write that fails
      // only at the end, as well as a failed open.
      out.close();
      if (!out) throw std::runtime_error(output + ": cannot be written");
      return 0;
    }
    std::cerr << "usage: windows_container_tool write [--icon ICO] [--version KEY=VALUE]... STUB "
                 "OUTPUT NAME=FILE... | read FILE\n";
    // 2 is a command line of neither form, 1 a failure while carrying one out.
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "windows_container_tool: " << e.what() << '\n';
    return 1;
  }
}
