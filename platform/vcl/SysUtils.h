// The class library's exception hierarchy as the program catches it.
// Every event the stand-ins dispatch runs inside a guard that catches these
// (and std::exception) and shows the message; see Application.h.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

// Base of the class library's exceptions; Message() is what the user sees.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A file could not be opened for reading or created.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
// Writing a file failed (also a failed INI write).
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};
// Reading a file failed, or its content is not what was expected.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};
// Image data that cannot be decoded or is not a valid picture.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};
// Memory for an image could not be had.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};
// A drive or folder that cannot be read (no medium, no access).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};
// A list index out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
