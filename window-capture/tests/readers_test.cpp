// Tests of the attribute readers: which value types each accepts and what it makes of them.
#include "window-capture/readers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"

namespace winscribe {
namespace {

using platform::AttributedText;
using platform::AXValue;
using platform::Number;
using platform::Point;
using platform::Size;
using platform::Url;
using platform::fake::FakeDesktop;

// An expected value of nullopt means that the reader refuses this type, as opposed to giving an
// empty text.
struct TextReadCase {
  AXValue value;
  std::optional<std::string> expected;
};

// Whole numbers come out without decimals, so 1 gives "1", while 0.5 keeps its fraction. A boolean
// is not taken for a number: true reads as absent, not as "1".
TEST(AxText, TextAttributedTextAndNumbersOnly) {
  FakeDesktop desktop;
  const std::vector<TextReadCase> CASES = {
      {std::string("plain "), "plain "},  // unchanged, not trimmed
      {AttributedText{"styled"}, "styled"},
      {Number{1}, "1"},
      {Number{0.5}, "0.5"},
      {true, std::nullopt},
      {Url{"https://a.example/"}, std::nullopt},
      {Point{1, 2}, std::nullopt},
      {Size{1, 2}, std::nullopt},
      {std::vector<platform::Element>{}, std::nullopt},
  };
  for (const TextReadCase& c : CASES) {
    const platform::Element element = desktop.element().value(c.value);
    EXPECT_EQ(axText(desktop, element, "AXValue"), c.expected);
  }
}

// The three elements differ in why there is no value: the attribute was not set, the read fails,
// or the read reports success and still brings nothing. Callers get the same nullopt for each.
TEST(AxReaders, FailedReadsAndReadsWithoutValueAreAbsent) {
  FakeDesktop desktop;
  const platform::Element missing = desktop.element();
  const platform::Element failing = desktop.element().value("x").failRead("AXValue");
  // Scripting a failure with the success code gives the third case: the call succeeds, yet the "x"
  // set before does not arrive.
  const platform::Element empty =
      desktop.element().value("x").failRead("AXValue", platform::AX_SUCCESS);
  for (const platform::Element& element : {missing, failing, empty}) {
    EXPECT_EQ(axText(desktop, element, "AXValue"), std::nullopt);
    EXPECT_EQ(axNumber(desktop, element, "AXValue"), std::nullopt);
    EXPECT_EQ(axBool(desktop, element, "AXValue"), std::nullopt);
  }
}

// -2.9 gives -2, where rounding down would give -3. 1e30 does not fit into 64 bits and is held at
// INT64_MAX. Digits in a text are not parsed.
TEST(AxNumber, CutsFractionsTowardsZero) {
  FakeDesktop desktop;
  const std::vector<std::pair<AXValue, std::optional<int64_t>>> CASES = {
      {Number{3}, 3},
      {Number{2.9}, 2},
      {Number{-2.9}, -2},
      {Number{1e30}, INT64_MAX},
      {std::string("3"), std::nullopt},
      {true, std::nullopt},
  };
  for (const auto& [value, expected] : CASES) {
    const platform::Element element = desktop.element().attribute("AXHeadingLevel", value);
    EXPECT_EQ(axNumber(desktop, element, "AXHeadingLevel"), expected);
  }
}

// Just 1 and 0 count as booleans. A 2 is absent instead of true, and so is the word "true".
TEST(AxBool, BooleansAndNumbersThatStandForOne) {
  FakeDesktop desktop;
  const std::vector<std::pair<AXValue, std::optional<bool>>> CASES = {
      {true, true},
      {false, false},
      {Number{1}, true},
      {Number{0}, false},
      {Number{2}, std::nullopt},
      {std::string("true"), std::nullopt},
  };
  for (const auto& [value, expected] : CASES) {
    const platform::Element element = desktop.element().attribute("AXHidden", value);
    EXPECT_EQ(axBool(desktop, element, "AXHidden"), expected);
  }
}

// An attribute that is there with the wrong type reads as zeros, not as nullopt, so axFrame()
// returns an empty rectangle here. A missing attribute gives nullopt instead, as the next test
// shows.
TEST(AxGeometry, OtherKindsOfValueReadAsZeroButPresent) {
  FakeDesktop desktop;
  const platform::Element element =
      desktop.element().attribute("AXPosition", Size{5, 6}).attribute("AXSize", "wide");
  EXPECT_EQ(axPosition(desktop, element), (Point{0, 0}));
  EXPECT_EQ(axSize(desktop, element), (Size{0, 0}));
  EXPECT_EQ(axFrame(desktop, element), (Rect{0, 0, 0, 0}));
}

TEST(AxFrame, SizeIsReadOnlyWhenThePositionIsThere) {
  FakeDesktop desktop;
  const platform::Element framed = desktop.element().frame(10, 20, 300, 400);
  EXPECT_EQ(axFrame(desktop, framed), (Rect{10, 20, 300, 400}));

  const platform::Element sizeOnly = desktop.element().size(300, 400);
  EXPECT_EQ(axFrame(desktop, sizeOnly), std::nullopt);
  // The log shows that the reader stops after the missing position, which saves a call to the
  // application.
  EXPECT_EQ(desktop.reads(sizeOnly), std::vector<std::string>{"AXPosition"});

  const platform::Element positionOnly = desktop.element().position(1, 2);
  EXPECT_EQ(axFrame(desktop, positionOnly), std::nullopt);
  // With a position present both attributes are read, in this order, and the missing size still
  // makes the whole frame absent.
  EXPECT_EQ(desktop.reads(positionOnly), (std::vector<std::string>{"AXPosition", "AXSize"}));
}

// A plain text such as "about:blank" passes unchanged. A number is refused here, although axText()
// would turn it into text.
TEST(AxURLString, AddressesAndPlainTextOnly) {
  FakeDesktop desktop;
  EXPECT_EQ(axURLString(desktop, desktop.element().url("https://a.example/x")),
            "https://a.example/x");
  EXPECT_EQ(axURLString(desktop, desktop.element().attribute("AXURL", "about:blank")),
            "about:blank");
  EXPECT_EQ(axURLString(desktop, desktop.element().attribute("AXURL", Number{1})), std::nullopt);
  EXPECT_EQ(axURLString(desktop, desktop.element()), std::nullopt);
}

}  // namespace
}  // namespace winscribe
