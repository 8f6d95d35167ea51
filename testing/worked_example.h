// The worked example: one object with a property of every kind of value,
// a collection with and without item index, and an inherited child with a
// position; and its text form.
#pragma once

#include <string>
#include <string_view>

namespace quillgate::testing {

// The example's stream, from the signature to the root's end marker, with
// no resource header. `more_properties` (records) go after the root's own
// properties and `more_children` (objects) after its child; the fuzz seeds
// add there the kinds of value the example lacks.
std::string WorkedExampleStream(std::string_view more_properties = {},
                                std::string_view more_children = {});

// The text form of WorkedExampleStream(), CR LF line ends.
std::string WorkedExampleText();

}  // namespace quillgate::testing
