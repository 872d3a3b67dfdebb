// The file expansion's error class and its message texts.
#pragma once

#include <string>

namespace expand {

// Pairs one class name with the texts for failed file expansion: a fixed literal where no file is
// concerned, otherwise a new string built around the caller's file name, which goes in unchanged.
inline constexpr char ELzrw1Exception[] = "ELzrw1Exception";

inline constexpr const char* kNoBufferMemory = "Lzrw1 : no memory for I/O Buffers !!";

inline std::string InputNotFoundMessage(const std::string& name) {
  return "Lzrw1 : Inputfile " + name + " not found !";
}
inline std::string OutputNotOpenedMessage(const std::string& name) {
  return "Lzrw1 : Outputfile " + name + " can not be opened !";
}
// The name precedes the verdict here: "a.lz" gives "Lzrw1 : a.lz : NOT A COMPRESSED FILE !".
inline std::string NotCompressedMessage(const std::string& name) {
  return "Lzrw1 : " + name + " : NOT A COMPRESSED FILE !";
}
inline std::string ReadingFromMessage(const std::string& name) {
  return "Lzrw1 : ERROR READING FROM " + name + " !";
}
// Prefix and wording differ from ReadingFromMessage, so the text alone tells the two read failures
// apart.
inline std::string ReadErrorMessage(const std::string& name) {
  return "Lzrw1/LZH : READ ERROR ON " + name + " !";
}
inline std::string WritingToMessage(const std::string& name) {
  return "Lzrw1 : ERROR WRITING TO " + name + " !";
}

}  // namespace expand
