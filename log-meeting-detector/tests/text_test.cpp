// Tests of the small text routines: case folding, UTF-8 repair, last path components.
#include <gtest/gtest.h>

#include <string>

#include "log-meeting-detector/text.h"

namespace earshot {
namespace {

TEST(Lowercased, FoldsAsciiAndTheTwoCharactersThatFoldIntoAscii) {
  // Ä and É keep their case: outside ASCII, only the Kelvin sign (to k) and İ (to i and U+0307)
  // are folded in these cases.
  EXPECT_EQ(lowercased("VoiceProcessing ÄÉ"), "voiceprocessing ÄÉ");
  EXPECT_EQ(lowercased("SPEA\u212AER"), "speaker");
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");
  EXPECT_EQ(lowercased(""), "");
}

struct RepairCase {
  std::string bytes;
  std::string repaired;
};

class Utf8Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(repairUtf8(GetParam().bytes), GetParam().repaired);
}

const std::string FFFD = "\xEF\xBF\xBD";

// Bytes that begin a valid sequence but are cut short give one replacement together: E2 82 before
// x gives one. A byte that cannot continue the sequence starts anew: ED allows only 80 to 9F next,
// so ED A0 80 gives three. The literal "a\xFF" "b" is split because a hex escape would take the b
// as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Repair,
    ::testing::Values(RepairCase{"plain", "plain"}, RepairCase{"é€😀", "é€😀"},
                      RepairCase{"a\xFF"
                                 "b",
                                 "a" + FFFD + "b"},
                      RepairCase{"\xC3", FFFD},  // truncated at the end
                      RepairCase{"\xE2\x82"
                                 "x",
                                 FFFD + "x"},                          // one subpart of two bytes
                      RepairCase{"\xC0\xAF", FFFD + FFFD},             // overlong: no subpart
                      RepairCase{"\xED\xA0\x80", FFFD + FFFD + FFFD},  // a surrogate
                      RepairCase{"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
                      RepairCase{"\xF0\x9F\x98", FFFD}));

TEST(LastPathComponent, IsTheTextAfterTheLastSlash) {
  EXPECT_EQ(lastPathComponent("/Applications/zoom.us.app/Contents/MacOS/zoom.us"), "zoom.us");
  // One trailing slash does not make the last component empty, yet a lone "/" stays as it is.
  EXPECT_EQ(lastPathComponent("/Applications/A.app/"), "A.app");
  EXPECT_EQ(lastPathComponent("name"), "name");
  EXPECT_EQ(lastPathComponent("/"), "/");
  EXPECT_EQ(lastPathComponent(""), "");
}

}  // namespace
}  // namespace earshot
