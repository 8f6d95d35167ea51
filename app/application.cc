/*
 * Keeps the application's title in one process-wide string and turns messages and exceptions into
 * the words its boxes show. ApplicationTitleFromPath only computes a title; ApplicationTitle
 * returns it once SetApplicationTitle has stored it. MessageOfCurrentException reads the exception
 * from the running handler.
 */
#include "app/application.h"

#include <cerrno>
#include <exception>
#include <new>

#include "platform/errors.h"
#include "platform/file_services.h"

namespace quillgate {
namespace {

std::string& TitleStorage() {
  static std::string title;
  return title;
}

// The length of the UTF-8 character that `text` starts with; a byte that
// starts none counts as a character of its own.
std::size_t FirstCharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  // Continuation bytes, 0x80 to 0xBF, fall in the first case and count as 1; 0xC3 gives 2, so "é"
  // (C3 A9) reaches upper() whole.
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

std::string ApplicationTitleFromPath(std::string_view path, const LetterCase& letter_case) {
  std::string_view name = NameOf(path);
  name = name.substr(0, name.find('.'));
  // FirstCharacterLength reads front(), which needs a non-empty view.
  if (name.empty()) return {};
  const std::size_t first = FirstCharacterLength(name);
  return letter_case.upper(name.substr(0, first)) + letter_case.lower(name.substr(first));
}

const std::string& ApplicationTitle() { return TitleStorage(); }

void SetApplicationTitle(std::string title) { TitleStorage() = std::move(title); }

std::string ErrorBoxText(const std::string& message) {
  // Where char is signed, a UTF-8 byte such as 0xA9 would compare as negative without the cast,
  // and the message would get no ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
    return message + ".";
  }
  return message;
}

std::string WaitingTitle(const std::string& title, const std::string& path) {
  return title + " - waiting for " + std::string(NameOf(path)) + ", held by another program";
}

std::string MessageOfCurrentException() {
  try {
    // Rethrows so that the clauses below sort the exception by type; they are tried in order, so
    // std::bad_alloc must stay above its base std::exception. With no exception in flight this
    // ends the program.
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const EFOpenError& error) {
    if (error.SystemError() != EWOULDBLOCK) return error.what();
    return error.Message() +
           ".\r\rAnother program holds this file locked; convert it once that program has let "
           "go of it";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace quillgate
