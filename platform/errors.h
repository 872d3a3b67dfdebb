// The errors of the product as values: the class that the error report names and its message,
// with the platform's classes and the German texts of its message table. A step that fails
// returns its error up the calls (none when it succeeded); the top level shows it once.
#pragma once

#include <string>

namespace platform {

// The class names, as the error report shows them.
inline constexpr char EOutOfMemory[] = "EOutOfMemory";
inline constexpr char EResNotFound[] = "EResNotFound";
inline constexpr char EStreamError[] = "EStreamError";
inline constexpr char EFCreateError[] = "EFCreateError";
inline constexpr char EFilerError[] = "EFilerError";
inline constexpr char EWriteError[] = "EWriteError";
inline constexpr char EOSError[] = "EOSError";

// An error: its class (null for none) and its message. A result that must not be dropped: every
// caller looks at it, hands it up or says why it may be left.
struct [[nodiscard]] Error {
  const char* ClassName = nullptr;
  std::string Message;

  explicit operator bool() const noexcept { return ClassName != nullptr; }
};

// The message texts of the platform's message table.
inline constexpr const char* kOutOfMemoryMessage = "Zu wenig Arbeitsspeicher";
inline constexpr const char* kWriteErrorMessage =
    "Stream-Write-Fehler ";  // the blank belongs to it
// The system names no temporary folder (on Windows; POSIX falls back to /tmp).
inline constexpr const char* kNoTempFolderMessage =
    "Kein tempor\xC3\xA4rer Ordner verf\xC3\xBCgbar";

inline Error OutOfMemory() {
  return {EOutOfMemory, kOutOfMemoryMessage};
}

inline std::string ResNotFoundMessage(const std::string& name) {
  return "Ressource " + name + " nicht gefunden";
}

// Why a resource of the own file cannot be used: the file is damaged.
inline std::string DamagedProgramMessage(const std::string& ownFile) {
  return "Die Programmdatei " + ownFile + " ist beschädigt";
}

inline std::string FCreateErrorMessage(const std::string& fileName) {
  return "Kann Datei " + fileName + " nicht erstellen";
}

inline std::string CannotStartMessage(const std::string& program) {
  return "Kann Programm " + program + " nicht starten";
}

}  // namespace platform
