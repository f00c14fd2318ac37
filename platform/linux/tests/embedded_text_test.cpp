// Tests of splicing embedded objects' texts into their parent's text.
#include "platform/linux/embedded_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

constexpr const char* OBJECT = "\xEF\xBF\xBC";

TEST(EmbeddedTextTest, ObjectsAreReplacedByTheirTextAtTheirCharacterOffsets) {
  std::vector<int> asked;
  const std::map<int, std::string> objects{{22, "link"}, {36, "other"}};
  const auto objectText = [&](int offset) -> std::optional<std::string> {
    asked.push_back(offset);
    const auto found = objects.find(offset);
    if (found == objects.end()) return std::nullopt;
    return found->second;
  };
  const std::string text =
      std::string("Some paragraph with a ") + OBJECT + " inside. Ünï " + OBJECT;
  EXPECT_EQ(spliceEmbeddedObjects(text, objectText),
            "Some paragraph with a link inside. Ünï other");
  EXPECT_EQ(asked, (std::vector<int>{22, 36}));
}

TEST(EmbeddedTextTest, ObjectsWithoutTextAreDropped) {
  const auto none = [](int) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(spliceEmbeddedObjects(std::string(OBJECT) + "a" + OBJECT + OBJECT + "b", none), "ab");
  EXPECT_EQ(spliceEmbeddedObjects(OBJECT, none), "");
}

TEST(EmbeddedTextTest, TextWithoutObjectsIsLeftAlone) {
  int calls = 0;
  const auto count = [&](int) -> std::optional<std::string> {
    ++calls;
    return "x";
  };
  EXPECT_EQ(spliceEmbeddedObjects("plain \xC3\xA9 text\n", count), "plain \xC3\xA9 text\n");
  EXPECT_EQ(spliceEmbeddedObjects("", count), "");
  // A malformed sequence is kept byte for byte and still counts as characters.
  EXPECT_EQ(spliceEmbeddedObjects(std::string("\xFF\xE2") + OBJECT, count), "\xFF\xE2x");
  EXPECT_EQ(calls, 1);
}

// Pieces by offset: a block piece stands on lines of its own.
std::string splicePieces(const std::string& text, const std::map<int, EmbeddedPiece>& pieces) {
  return spliceEmbeddedPieces(text, [&](int offset) -> std::optional<EmbeddedPiece> {
    const auto found = pieces.find(offset);
    if (found == pieces.end()) return std::nullopt;
    return found->second;
  });
}

TEST(EmbeddedTextTest, BlockObjectsStandOnLinesOfTheirOwn) {
  const std::string o = OBJECT;
  struct Case {
    std::string text;
    std::map<int, EmbeddedPiece> pieces;
    std::string spliced;
  };
  const Case cases[] = {
      // Inline objects stay inside the line.
      {"a " + o + " b", {{2, {"link", false}}}, "a link b"},
      // Two paragraphs of a list item are not glued together.
      {o + o, {{0, {"One", true}}, {1, {"Two", true}}}, "One\nTwo"},
      {"Text" + o + "tail", {{4, {"block", true}}}, "Text\nblock\ntail"},
      // A block shown elsewhere leaves one break between the texts around it.
      {"Text" + o + "tail", {{4, {"", true}}}, "Text\ntail"},
      {"Outer" + o, {{5, {"", true}}}, "Outer"},
      // Breaks already in the text are not doubled.
      {"Text\n" + o + "\ntail", {{5, {"block", true}}}, "Text\nblock\ntail"},
      {o + "x", {{0, {"", true}}}, "x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(splicePieces(c.text, c.pieces), c.spliced) << c.text;
}

TEST(EmbeddedTextTest, ListMarkersAreNotText) {
  struct Case {
    std::string text;
    std::optional<std::string_view> marker;
    std::string kept;
  };
  const Case cases[] = {
      {"\xE2\x80\xA2 Outer one", std::nullopt, "Outer one"},
      {"\xE2\x97\xA6 Inner one", std::nullopt, "Inner one"},
      {"\xE2\x96\xAA\xC2\xA0Square", std::nullopt, "Square"},
      {"\xE2\x80\xA2 ", std::nullopt, ""},
      // A number is a marker only when the toolkit says so.
      {"1. Numbered", "1. ", "Numbered"},
      {"1990. A year", std::nullopt, "1990. A year"},
      {"iv. Fourth", "iv. ", "Fourth"},
      // A bullet glued to a word belongs to the word; a marker the text lacks is no marker.
      {"\xE2\x80\xA2word", std::nullopt, "\xE2\x80\xA2word"},
      {"Plain", "\xE2\x80\xA2 ", "Plain"},
      {"- dash", std::nullopt, "- dash"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withoutListMarker(c.text, c.marker), c.kept) << c.text;
}

TEST(EmbeddedTextTest, TextRunsAroundTheObjects) {
  using Runs = std::vector<std::string>;
  const std::string o = OBJECT;
  EXPECT_EQ(textRunsAround("plain"), Runs{"plain"});
  EXPECT_EQ(textRunsAround(""), Runs{""});
  EXPECT_EQ(textRunsAround("Text before" + o + "text after"), (Runs{"Text before", "text after"}));
  EXPECT_EQ(textRunsAround(o + o), (Runs{"", "", ""}));
  EXPECT_EQ(textRunsAround("\xC3\xA9" + o), (Runs{"\xC3\xA9", ""}));
}

TEST(EmbeddedTextTest, OrdinalsThatAnOrderedListDraws) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> ordinal;
  };
  const Case cases[] = {
      {"1. Numbered", "1. "},
      {"12.\xC2\xA0Twelfth", "12.\xC2\xA0"},
      {"iv. Fourth", "iv. "},
      {"b) Second", "b) "},
      {"XII. Twelve", "XII. "},
      {"1.5 is a number", std::nullopt},
      {"Mr. Smith", std::nullopt},
      {"1.", std::nullopt},
      {"1. ", "1. "},
      {"e.g. this", std::nullopt},
      {"", std::nullopt},
      {"Plain text", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(leadingOrdinal(c.text), c.ordinal) << c.text;
}

}  // namespace
}  // namespace platform::linux_desktop
