// Tests of the answer file encoder.
#include "neighbour-search/answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace vecscan {
namespace {

// The encoded file as the sink received it, piece after piece; absent when encoding failed.
std::optional<std::vector<std::byte>> encodeAnswer(std::span<const int64_t> queryRows,
                                                   std::span<const Lists> lists,
                                                   std::span<const Splice> splices) {
  std::vector<std::byte> file;
  // The qualified name reaches the encoder itself; the unqualified one would find this helper
  // first.
  const bool encoded =
      vecscan::encodeAnswer(queryRows, lists, splices, [&](std::span<const std::byte> piece) {
        file.insert(file.end(), piece.begin(), piece.end());
        // True asks the encoder to go on; a sink that returns false ends the encoding, as a later
        // test checks.
        return true;
      });
  if (!encoded) return std::nullopt;
  return file;
}

// Turns std::byte into plain numbers, so that expected files can be written as integer lists.
std::vector<uint8_t> asBytes(const std::vector<std::byte>& bytes) {
  std::vector<uint8_t> result;
  for (const std::byte b : bytes)
    result.push_back(std::to_integer<uint8_t>(b));
  return result;
}

// Four bytes of signature, a four-byte query count of 0 and a four-byte splice count of 0.
TEST(AnswerTest, EmptyAnswerIsTwelveBytes) {
  const auto answer = encodeAnswer({}, {}, {});
  ASSERT_TRUE(answer);
  EXPECT_EQ(asBytes(*answer), (std::vector<uint8_t>{'V', 'S', 'A', '1', 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AnswerTest, WritesRecordsFieldByFieldLittleEndian) {
  Lists first;
  // The four bytes of this row number all differ, so any wrong byte order shows in the comparison.
  first.rows[0] = {0x01020304, 5};
  first.dists[0] = {1.0f, 2.5f};
  first.rows[2] = {7};
  // Negative zero equals zero as a number but not in its bits, so this checks that the sign bit
  // reaches the file.
  first.dists[2] = {-0.0f};
  const Lists second;  // three empty lists
  const std::vector<int64_t> rows = {9, 0x0A0B0C0D};
  const std::vector<Lists> lists = {first, second};
  // A splice is written as old row 3, list 2, row 9 and distance 0.5, whose bits are 0x3F000000:
  // sixteen bytes, with the list widened to four.
  const std::vector<Splice> splices = {{3, 2, 9, 0.5f}};
  const auto answer = encodeAnswer(rows, lists, splices);
  ASSERT_TRUE(answer);
  const std::vector<uint8_t> expected = {
      'V',  'S',  'A',  '1',  2,    0,    0,    0,     // Q = 2
      9,    0,    0,    0,    2,    0,    1,    0,     // row 9, counts 2 0 1, zero
      0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,  // (0x01020304, 1.0)
      5,    0,    0,    0,    0x00, 0x00, 0x20, 0x40,  // (5, 2.5)
      7,    0,    0,    0,    0x00, 0x00, 0x00, 0x80,  // (7, -0.0)
      0x0D, 0x0C, 0x0B, 0x0A, 0,    0,    0,    0,     // row 0x0A0B0C0D, no entries
      1,    0,    0,    0,                             // S = 1
      3,    0,    0,    0,    2,    0,    0,    0,    9, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F,
  };
  EXPECT_EQ(asBytes(*answer), expected);
}

TEST(AnswerTest, ALargeFileComesWholeAcrossPiecesAndStopsAtAFailingSink) {
  const std::vector<int64_t> rows = {4};
  const std::vector<Lists> lists(1);
  std::vector<Splice> splices;
  // These splices take 320000 bytes, enough for the encoder to call its sink more than once, which
  // the second half of the test depends on.
  for (int64_t s = 0; s < 20000; ++s)
    splices.push_back({s, s % 3, 4, static_cast<float>(s)});
  const auto answer = encodeAnswer(rows, lists, splices);
  ASSERT_TRUE(answer);
  // Signature 4, query count 4, one row record without entries 8, splice count 4, then 16 bytes
  // per splice: 320020 in total.
  ASSERT_EQ(answer->size(), size_t{4 + 4 + 8 + 4 + 16 * 20000});
  for (const int64_t s : {int64_t{0}, int64_t{4093}, int64_t{19999}}) {
    uint32_t fields[3];
    float dist = 0.0f;
    // The splices start at byte 20, after the fixed parts counted above; splice 4093 therefore
    // starts at byte 65508.
    const auto at = static_cast<size_t>(20 + 16 * s);
    std::memcpy(fields, answer->data() + at, sizeof fields);
    std::memcpy(&dist, answer->data() + at + 12, sizeof dist);
    EXPECT_EQ(fields[0], s);
    EXPECT_EQ(fields[1], s % 3);
    EXPECT_EQ(fields[2], 4u);
    EXPECT_EQ(dist, static_cast<float>(s));
  }
  int pieces = 0;
  // Accepts the first piece and refuses the second, so a count of 2 shows that the encoder stopped
  // right at the refusal.
  const auto failing = [&pieces](std::span<const std::byte>) { return ++pieces == 1; };
  EXPECT_FALSE(vecscan::encodeAnswer(rows, lists, splices, failing));
  EXPECT_EQ(pieces, 2);  // nothing more is handed on after the failure
}

TEST(AnswerTest, RefusesCountsThatDoNotFitTheirFields) {
  // Each list's length is stored in a single byte: 256 entries must be refused, while 255, the
  // largest value that fits, must still be encoded.
  Lists tooLong;
  tooLong.rows[1].assign(256, 1);
  tooLong.dists[1].assign(256, 1.0f);
  const std::vector<int64_t> rows = {0};
  EXPECT_FALSE(encodeAnswer(rows, std::vector<Lists>{tooLong}, {}));
  // Rows and distances are shortened together, since they are parallel arrays of one list.
  tooLong.rows[1].resize(255);
  tooLong.dists[1].resize(255);
  EXPECT_TRUE(encodeAnswer(rows, std::vector<Lists>{tooLong}, {}));
}

}  // namespace
}  // namespace vecscan
