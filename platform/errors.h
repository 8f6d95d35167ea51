// The error kinds of the converter. The message is part of the contract:
// callers and tests compare it exactly.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillgate {

// Base of every failure that reading or writing a stream can raise. The
// message is the contract; beside it the error may carry what the system
// said, for the user's eyes ("No space left on device").
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message, int system_error = 0)
      : std::runtime_error(message), message_(message), system_error_(system_error),
        reason_(system_error != 0 ? std::strerror(system_error) : "") {}
  EStreamError(const std::string& message, std::string reason)
      : std::runtime_error(message), message_(message), reason_(std::move(reason)) {}
  // The system's errno-like code with its own words for it (Windows).
  EStreamError(const std::string& message, int system_error, std::string reason)
      : std::runtime_error(message), message_(message), system_error_(system_error),
        reason_(std::move(reason)) {}

  // The whole message: names from a form may hold zero bytes, where what()
  // would end.
  const std::string& Message() const { return message_; }
  // The errno of the call that failed; 0 when the system was not asked or
  // did not say.
  int SystemError() const { return system_error_; }
  // Why, in the system's words; empty when unknown.
  const std::string& Reason() const { return reason_; }
  // The message, then the reason when there is one:
  //   "Cannot open file a.dfm: Permission denied"
  std::string MessageWithReason() const {
    return reason_.empty() ? message_ : message_ + ": " + reason_;
  }
  // Where in its input a damaged stream showed the damage, for a line that
  // names a file; empty when not known. The message stays as it is.
  //   "at byte 1234, in Form1.Panel1, property Caption"
  const std::string& Place() const { return place_; }
  void SetPlace(std::string place) { place_ = std::move(place); }
  // MessageWithReason, then the place in brackets when it is known:
  //   "Stream read error (at byte 1234, in Form1, property Caption)"
  std::string MessageWithPlace() const {
    return place_.empty() ? MessageWithReason() : MessageWithReason() + " (" + place_ + ")";
  }

 private:
  std::string message_;
  int system_error_ = 0;
  std::string reason_;
  std::string place_;
};

// "Cannot open file %s", filled with the path exactly as given.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  static EFOpenError ForPath(const std::string& path, int system_error = 0) {
    return EFOpenError("Cannot open file " + path, system_error);
  }
  static EFOpenError ForPath(const std::string& path, std::string reason) {
    return EFOpenError("Cannot open file " + path, std::move(reason));
  }
  static EFOpenError ForPath(const std::string& path, int system_error, std::string reason) {
    return EFOpenError("Cannot open file " + path, system_error, std::move(reason));
  }
};

// "Cannot create file %s", filled with the path exactly as given.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  static EFCreateError ForPath(const std::string& path, int system_error = 0) {
    return EFCreateError("Cannot create file " + path, system_error);
  }
  static EFCreateError ForPath(const std::string& path, std::string reason) {
    return EFCreateError("Cannot create file " + path, std::move(reason));
  }
};

// What the system says of a path that is there but is not a regular file
// (a pipe, a device, a folder): no errno tells it.
inline constexpr const char kNotARegularFile[] = "not a regular file";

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

// A text form that does not follow the notation: the message names the
// line and the column (both from 1) and what was found wrong there.
//   "Syntax error on line 3, column 12: '=' expected"
class EParserError : public EReadError {
 public:
  EParserError(int line, int column, const std::string& what)
      : EReadError("Syntax error on line " + std::to_string(line) + ", column " +
                   std::to_string(column) + ": " + what),
        line_(line), column_(column) {}
  int Line() const { return line_; }
  int Column() const { return column_; }

 private:
  int line_;
  int column_;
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
