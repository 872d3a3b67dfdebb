// The platform's error classes with their German messages: resources, streams and memory.
#pragma once

#include <string>

#include "platform/exception.h"

namespace platform {

PLATFORM_EXCEPTION_CLASS(EOutOfMemory, Exception);
PLATFORM_EXCEPTION_CLASS(EResNotFound, Exception);
PLATFORM_EXCEPTION_CLASS(EStreamError, Exception);
PLATFORM_EXCEPTION_CLASS(EFCreateError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFilerError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EWriteError, EFilerError);
PLATFORM_EXCEPTION_CLASS(EOSError, Exception);

// The message texts of the platform's message table.
inline constexpr const char* kOutOfMemoryMessage = "Zu wenig Arbeitsspeicher";
inline constexpr const char* kWriteErrorMessage =
    "Stream-Write-Fehler ";  // the blank belongs to it

inline std::string ResNotFoundMessage(const std::string& name) {
  return "Ressource " + name + " nicht gefunden";
}

inline std::string FCreateErrorMessage(const std::string& fileName) {
  return "Kann Datei " + fileName + " nicht erstellen";
}

inline std::string CannotStartMessage(const std::string& program) {
  return "Kann Programm " + program + " nicht starten";
}

}  // namespace platform
