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

}  // namespace
}  // namespace platform::linux_desktop
