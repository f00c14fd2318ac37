// Tests of the UTF-8 decoder and the two repair policies, side by side.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// A std::string rather than a literal, so that the expected texts below can be joined with +, as
// in FFFD + "x".
const std::string FFFD = "\xEF\xBF\xBD";

// One input with the result expected from each policy. The name becomes part of the test's name,
// so it must be unique and hold only characters GoogleTest accepts there.
struct RepairCase {
  const char* name;
  std::string bytes;
  std::string perMaximalSubpart;
  std::string perByte;
};

class Utf8RepairPolicies : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8RepairPolicies, ReplaceAsDocumented) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(repairUtf8PerMaximalSubpart(c.bytes), c.perMaximalSubpart);
  EXPECT_EQ(repairUtf8PerByte(c.bytes), c.perByte);
  // Validity needs no column of its own: the per-byte policy swaps each bad byte for three bytes,
  // so its output equals the input exactly when nothing was ill-formed.
  EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.perByte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8RepairPolicies,
    ::testing::Values(RepairCase{"plain", "plain", "plain", "plain"},
                      RepairCase{"nulKept", std::string("a\0b", 3), std::string("a\0b", 3),
                                 std::string("a\0b", 3)},
                      RepairCase{"wellFormed", "é€😀", "é€😀", "é€😀"},
                      RepairCase{"strayByte", "a\xFF", "a" + FFFD, "a" + FFFD},
                      RepairCase{"truncatedTwoBytes", "\xE2\x82x", FFFD + "x", FFFD + FFFD + "x"},
                      RepairCase{"truncatedAtEnd", "\xF0\x9F\x98", FFFD, FFFD + FFFD + FFFD},
                      RepairCase{"overlong", "\xC0\xAF", FFFD + FFFD, FFFD + FFFD},
                      RepairCase{"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD,
                                 FFFD + FFFD + FFFD},
                      RepairCase{"pastTheLastScalar", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD,
                                 FFFD + FFFD + FFFD + FFFD}),
    [](const ::testing::TestParamInfo<RepairCase>& param) { return param.param.name; });

// The first step folds 0x2, 0x02 and 0x2C, six bits at a time, into 0x20AC. Its length, 3, is
// where the second step starts; there E2 82 runs out of text after one matching continuation byte,
// giving length 1 + 1 = 2.
TEST(DecodeUtf8, GivesTheScalarOrTheMaximalSubpart) {
  const std::string text = "\xE2\x82\xAC\xE2\x82";
  const Utf8Step euro = decodeUtf8(text, 0);
  EXPECT_TRUE(euro.wellFormed);
  EXPECT_EQ(euro.scalar, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
  const Utf8Step truncated = decodeUtf8(text, 3);
  EXPECT_FALSE(truncated.wellFormed);
  EXPECT_EQ(truncated.length, 2u);
}

}  // namespace
}  // namespace platform
