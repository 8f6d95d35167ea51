// Helpers shared by the core tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Checks that `statement` throws `kind` with exactly `message`.
#define EXPECT_THROW_MSG(statement, kind, message)                        \
  do {                                                                    \
    try {                                                                 \
      statement;                                                          \
      ADD_FAILURE() << "expected " #kind " \"" << (message) << "\"";      \
    } catch (const kind& error) {                                         \
      EXPECT_EQ(std::string(message), std::string(error.what()));         \
    }                                                                     \
  } while (false)

namespace quillgate::testing {

// Bytes from a string of hexadecimal pairs, blanks ignored: "FF 0A 00".
std::string Hex(std::string_view pairs);

// A text with "\n" line ends turned into CR LF.
std::string Crlf(std::string_view text);

}  // namespace quillgate::testing
