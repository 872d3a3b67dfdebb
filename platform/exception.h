// The base class of the errors that hzl's own code raises (the packer's EPackError): a message
// text and the name of the concrete class. The product raises nothing: its errors are values
// (platform/errors.h).
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The class name as the error report shows it ("EFCreateError"); every subclass overrides it.
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

}  // namespace platform

// Declares an error class that adds nothing to its base but its own class name.
#define PLATFORM_EXCEPTION_CLASS(Name, Base)                          \
  class Name : public Base {                                          \
    using Inherited = Base;                                           \
                                                                      \
   public:                                                            \
    using Inherited::Inherited;                                       \
    const char* ClassName() const noexcept override { return #Name; } \
  }
