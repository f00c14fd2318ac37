// Tests of the repair of text that is not valid UTF-8.
#include "platform/linux/valid_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

// U+FFFD REPLACEMENT CHARACTER.
const std::string R = "\xEF\xBF\xBD";

// The count of replacements follows the bytes, not the broken sequences: "ab" followed by two
// bytes of an unfinished three-byte sequence gives "ab" and two replacements. Rows with a NUL
// inside pass an explicit length, since a plain literal would be cut at the NUL.
TEST(ValidUtf8Test, EveryInvalidByteBecomesOneReplacementCharacter) {
  const struct {
    const char* name;
    std::string text;
    std::string repaired;
  } CASES[] = {
      {"empty", "", ""},
      {"ASCII", "Firefox", "Firefox"},
      {"two, three and four bytes", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA7",
       "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA7"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"NUL bytes stay", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a Latin-1 name", "Caf\xE9", "Caf" + R},
      {"Latin-1 around text", "\xE9t\xE9", R + "t" + R},
      {"a truncated sequence at the end", "ab\xE2\x82", "ab" + R + R},
      {"a truncated sequence inside",
       "\xF0\x9F\x8E"
       "x",
       R + R + R + "x"},
      {"a lone continuation byte", "a\x80z", "a" + R + "z"},
      {"an overlong slash", "\xC0\xAF", R + R},
      {"an overlong three-byte form", "\xE0\x80\xAF", R + R + R},
      {"a surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"bytes above F4",
       "\xF5\xFF"
       "ok",
       R + R + "ok"},
      {"invalid next to a NUL", std::string("\xE9\0\xE9", 3), R + std::string(1, '\0') + R},
  };
  for (const auto& c : CASES) {
    // Names the row in a failure message, since the strings themselves may be unprintable.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validUtf8(c.text), c.repaired);
  }
}

// Covers the three kinds of value that carry text, then kinds that must come back equal. The kind
// itself has to survive as well: an attributed text is repaired in place and does not turn into a
// plain string.
TEST(ValidUtf8Test, AttributeValuesCarryValidText) {
  // One element serves as both input and expected value, so the element rows compare copies of the
  // same object.
  const Element element;
  const struct {
    const char* name;
    AXValue value;
    AXValue repaired;
  } CASES[] = {
      {"a text", std::string("Caf\xE9"), std::string("Caf" + R)},
      {"an attributed text", AttributedText{"\xFFok"}, AttributedText{R + "ok"}},
      {"an address", Url{"https://a.example/\xE9"}, Url{"https://a.example/" + R}},
      {"a valid text", std::string("Caf\xC3\xA9"), std::string("Caf\xC3\xA9")},
      {"a number", Number{1}, Number{1}},
      {"a point", Point{1, 2}, Point{1, 2}},
      {"an element", element, element},
      {"a list of elements", std::vector<Element>{element}, std::vector<Element>{element}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withValidText(c.value), c.repaired);
  }
}

}  // namespace
}  // namespace platform::linux_desktop
