// The error kinds of the converter. The message is part of the contract:
// callers and tests compare it exactly.
#pragma once

#include <stdexcept>
#include <string>

namespace quillgate {

// Base of every failure that reading or writing a stream can raise.
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message)
      : std::runtime_error(message), message_(message) {}

  // The whole message: names from a form may hold zero bytes, where what()
  // would end.
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// "Cannot open file %s", filled with the path exactly as given.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  static EFOpenError ForPath(const std::string& path) {
    return EFOpenError("Cannot open file " + path);
  }
};

// "Cannot create file %s", filled with the path exactly as given.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  static EFCreateError ForPath(const std::string& path) {
    return EFCreateError("Cannot create file " + path);
  }
};

class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EReadError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

class EWriteError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

class EInvalidImage : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

// Not a stream error: a file conversion lets it go on to its caller.
class EInvalidOp : public std::runtime_error {
 public:
  EInvalidOp() : std::runtime_error("Invalid floating point operation") {}
};

inline constexpr const char kStreamReadError[] = "Stream read error";
inline constexpr const char kStreamWriteError[] = "Stream write error";
inline constexpr const char kInvalidStreamFormat[] = "Invalid stream format";
inline constexpr const char kInvalidPropertyValue[] = "Invalid property value";

}  // namespace quillgate
