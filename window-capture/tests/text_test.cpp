// Tests of the text helpers: trimming, UTF-8 checks and number forms.
#include "window-capture/text.h"

#include <string>

#include <gtest/gtest.h>

namespace winscribe {
namespace {

// Checks the text helpers against literal expected strings, mostly through tables of input and
// result. The inputs are written as raw bytes, so that white space that looks alike and broken
// sequences stay visible in the source. Each test calls the helpers directly and shares no state
// with the others.
struct TextCase {
  std::string input;
  std::string expected;
};

TEST(TrimWhiteSpace, RemovesWhiteSpaceAndLineBreaksAtBothEndsOnly) {
  const TextCase CASES[] = {
      {"", ""},
      {"plain", "plain"},
      {"  two words  ", "two words"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"line one\n\nline two\n", "line one\n\nline two"},  // inner breaks stay
      {"   ", ""},
      {"\xC2\xA0no-break\xC2\xA0", "no-break"},                // U+00A0
      {"\xC2\x85next\xC2\x85", "next"},                        // U+0085
      {"\xE1\x9A\x80ogham", "ogham"},                          // U+1680
      {"\xE2\x80\x80\xE2\x80\x8Aspaces", "spaces"},            // U+2000, U+200A
      {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},                // U+2028, U+2029
      {"\xE2\x80\xAFnarrow\xE2\x81\x9F", "narrow"},            // U+202F, U+205F
      {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"},  // U+3000
      {"\xE2\x80\x8Bzero-width\xE2\x80\x8B", "\xE2\x80\x8Bzero-width\xE2\x80\x8B"},  // U+200B
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
      {" \xFF bad \xFF ", "\xFF bad \xFF"},  // invalid bytes count as text
  };
  // The input is printed on failure because the loop gives all cases the same source line.
  for (const TextCase& c : CASES)
    EXPECT_EQ(trimWhiteSpace(c.input), c.expected) << "input: " << c.input;
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x8E\xA4"));
  EXPECT_FALSE(isValidUtf8("\xC3"));              // cut short
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  // The literals are split because a hex escape takes in as many hex digits as follow, and "b" is
  // one. The single bad byte becomes one U+FFFD, while the valid two-byte letter after it stays as
  // it is.
  EXPECT_EQ(repairUtf8("a\xFF"
                       "b\xC3\xA9"),
            "a\xEF\xBF\xBD"
            "b\xC3\xA9");
}

TEST(NumberText, IntegersPlainOthersShortest) {
  EXPECT_EQ(numberText(1), "1");
  EXPECT_EQ(numberText(0), "0");
  EXPECT_EQ(numberText(-3), "-3");
  EXPECT_EQ(numberText(0.5), "0.5");
  EXPECT_EQ(numberText(0.1), "0.1");
  // A whole number this large takes the exponent form, unlike the small ones above.
  EXPECT_EQ(numberText(1e20), "1e+20");
}

TEST(PointNumberText, ShortestWithAtLeastOneFractionDigit) {
  // The fraction digit is added only where none exists: 25 becomes "25.0", but 0.5 stays. Large
  // values keep plain digits here, so 1e16 has no exponent.
  const std::pair<double, std::string> CASES[] = {
      {0, "0.0"},
      {25, "25.0"},
      {800, "800.0"},
      {0.5, "0.5"},
      {-12.25, "-12.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e16, "10000000000000000.0"},
  };
  for (const auto& [value, text] : CASES)
    EXPECT_EQ(pointNumberText(value), text) << value;
}

}  // namespace
}  // namespace winscribe
