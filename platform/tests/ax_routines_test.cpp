// Tests of the shared accessibility routines against the fake desktop's call log.
#include "platform/ax_routines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_desktop.h"

namespace platform {
namespace {

using fake::CallKind;
using fake::FakeDesktop;

using Names = std::vector<std::string>;

// One attribute set-up and the text expected from it. Value and failure are independent: with
// both, the element has text but reading it fails; with neither, the attribute is simply not
// there.
struct AxStringCase {
  const char* name;
  std::optional<AXValue> value;  // absent: the attribute is missing
  std::optional<AXError> failure;
  std::optional<std::string> expected;
};

// Text comes back exactly as stored, so empty text is a present "" and differs from absent. Other
// kinds are not converted: the number 1 gives no text, and neither does attributed text, even
// though it carries "Send".
TEST(AxStringTest, GivesOnlyPlainTextOfASuccessfulRead) {
  const std::vector<AxStringCase> cases = {
      {"text", AXValue{std::string("Send")}, std::nullopt, "Send"},
      {"empty text", AXValue{std::string()}, std::nullopt, ""},
      {"text with white space is unchanged", AXValue{std::string(" a \n")}, std::nullopt, " a \n"},
      {"number", AXValue{Number{1}}, std::nullopt, std::nullopt},
      {"attributed text", AXValue{AttributedText{"Send"}}, std::nullopt, std::nullopt},
      {"url", AXValue{Url{"https://example.com/"}}, std::nullopt, std::nullopt},
      {"boolean", AXValue{true}, std::nullopt, std::nullopt},
      {"list of elements", AXValue{std::vector<Element>{}}, std::nullopt, std::nullopt},
      {"missing attribute", std::nullopt, std::nullopt, std::nullopt},
      {"failed read of text", AXValue{std::string("Send")}, AX_CANNOT_COMPLETE, std::nullopt},
      {"success without a value", std::nullopt, AX_SUCCESS, std::nullopt},
  };
  for (const AxStringCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop for each case keeps the call log and the prepared failures of one case out of
    // the next.
    FakeDesktop desktop;
    auto element = desktop.element().role("AXButton");
    if (c.value) element.attribute("AXTitle", *c.value);
    // Set after the value, so the "failed read of text" case has "Send" in place and still expects
    // nothing: the error code decides, not the value.
    if (c.failure) element.failRead("AXTitle", *c.failure);

    EXPECT_EQ(axString(desktop, element, "AXTitle"), c.expected);
    // Exactly one read, of the requested attribute: no retry after a failure and no look at the
    // role first.
    EXPECT_EQ(desktop.reads(element), Names{"AXTitle"});
  }
}

// The attribute is present and its read is not made to fail, so only the kind of the value, an
// element, can make the result absent.
TEST(AxStringTest, AnElementValueIsNotText) {
  FakeDesktop desktop;
  auto window = desktop.element().role("AXWindow");
  auto app = desktop.application(7).attribute("AXFocusedWindow", window.element());

  EXPECT_EQ(axString(desktop, app, "AXFocusedWindow"), std::nullopt);
}

TEST(AxStringTest, WithoutTrustIsAbsent) {
  FakeDesktop desktop;
  auto element = desktop.element().role("AXButton");
  // Trust is withdrawn after the role is set, so the absent result comes from the missing trust
  // and not from a missing attribute.
  desktop.setTrusted(false);

  EXPECT_EQ(axString(desktop, element, "AXRole"), std::nullopt);
}

TEST(AxChildrenTest, GivesTheChildrenInTheServicesOrder) {
  FakeDesktop desktop;
  auto first = desktop.element().role("AXButton").title("first");
  auto second = desktop.element().role("AXButton").title("second");
  auto third = desktop.element().role("AXButton").title("third");
  // Listed in another order than they were made, so sorting by creation would show up as first,
  // second, third.
  auto group = desktop.element().role("AXGroup").children({second, first, third});

  // Elements are compared by identity, not by title. The extra parentheses keep the commas in the
  // braces from splitting the macro's arguments.
  EXPECT_EQ(axChildren(desktop, group),
            (std::vector<Element>{second.element(), first.element(), third.element()}));
  EXPECT_EQ(desktop.reads(group), Names{"AXChildren"});
}

struct AxChildrenCase {
  const char* name;
  std::optional<AXValue> value;
  std::optional<AXError> failure;
};

// Failure and a wrong kind look the same to the caller as an element without children. A single
// element is not wrapped into a list of one.
TEST(AxChildrenTest, AnythingButASuccessfulListIsEmpty) {
  FakeDesktop desktop;
  auto child = desktop.element().role("AXButton");
  const std::vector<AxChildrenCase> cases = {
      {"failed read", AXValue{std::vector<Element>{child.element()}}, AX_CANNOT_COMPLETE},
      {"invalid element", AXValue{std::vector<Element>{child.element()}}, AX_INVALID_ELEMENT},
      {"a single element", AXValue{child.element()}, std::nullopt},
      {"text", AXValue{std::string("child")}, std::nullopt},
      {"missing", std::nullopt, std::nullopt},
      {"success without a value", std::nullopt, AX_SUCCESS},
      {"empty list", AXValue{std::vector<Element>{}}, std::nullopt},
  };
  for (const AxChildrenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The desktop is shared by all cases, but each gets its own group, so the reads counted below
    // belong to that case alone.
    auto group = desktop.element().role("AXGroup");
    if (c.value) group.attribute("AXChildren", *c.value);
    if (c.failure) group.failRead("AXChildren", *c.failure);

    EXPECT_TRUE(axChildren(desktop, group).empty());
    EXPECT_EQ(desktop.reads(group), Names{"AXChildren"});
  }
}

TEST(EnableWebAXTest, AcceptedManualAccessibilityIsTheOnlyWrite) {
  FakeDesktop desktop;
  auto app = desktop.application(42).role("AXApplication");

  enableWebAX(desktop, app);

  EXPECT_EQ(desktop.writes(app), Names{"AXManualAccessibility"});
  // The attribute is not read before or after the write; the result code of the write is enough.
  EXPECT_EQ(desktop.count(CallKind::copyAttribute), 0u);
  // The whole log holds one call, so setting up the application is not logged and nothing else was
  // touched.
  EXPECT_EQ(desktop.calls().size(), 1u) << desktop.callLogText();
}

// The fallback does not depend on which error comes back: an unsupported attribute, a general
// failure and an incomplete call all lead to the second write.
TEST(EnableWebAXTest, RefusedManualAccessibilityFallsBackToEnhancedUserInterface) {
  for (AXError refusal : {AX_ATTRIBUTE_UNSUPPORTED, AX_FAILURE, AX_CANNOT_COMPLETE}) {
    SCOPED_TRACE(refusal);
    FakeDesktop desktop;
    auto app =
        desktop.application(42).role("AXApplication").setResult("AXManualAccessibility", refusal);

    enableWebAX(desktop, app);

    // Both names appear although the first write was refused, so writes() lists attempts and not
    // just accepted values.
    EXPECT_EQ(desktop.writes(app), (Names{"AXManualAccessibility", "AXEnhancedUserInterface"}));
  }
}

// No result is prepared here: the missing trust alone makes the first write fail, which sets off
// the fallback.
TEST(EnableWebAXTest, AnUntrustedProcessWritesBoth) {
  FakeDesktop desktop;
  auto app = desktop.application(42);
  desktop.setTrusted(false);

  enableWebAX(desktop, app);

  EXPECT_EQ(desktop.writes(app), (Names{"AXManualAccessibility", "AXEnhancedUserInterface"}));
}

// Unlike enableWebAX, this routine does not stop at an accepted first write. The "both accepted"
// case shows the difference: two calls here, one there.
TEST(EnableWebAccessibilityTest, WritesBothInOrderWhateverTheCodes) {
  struct Case {
    const char* name;
    AXError manual;
    AXError enhanced;
  };
  const std::vector<Case> cases = {
      {"both accepted", AX_SUCCESS, AX_SUCCESS},
      {"manual refused", AX_ATTRIBUTE_UNSUPPORTED, AX_SUCCESS},
      {"both refused", AX_FAILURE, AX_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    auto app = desktop.application(42)
                   .setResult("AXManualAccessibility", c.manual)
                   .setResult("AXEnhancedUserInterface", c.enhanced);

    enableWebAccessibility(desktop, app);

    const std::vector<fake::DesktopCall> calls = desktop.calls();
    // ASSERT rather than EXPECT, because the lines below index calls[0] and calls[1] and must not
    // run on a shorter log.
    ASSERT_EQ(calls.size(), 2u) << desktop.callLogText();
    EXPECT_EQ(calls[0].kind, CallKind::setAttribute);
    EXPECT_EQ(calls[0].name, "AXManualAccessibility");
    EXPECT_EQ(calls[1].kind, CallKind::setAttribute);
    EXPECT_EQ(calls[1].name, "AXEnhancedUserInterface");
    // Both writes must go to the application element itself.
    EXPECT_TRUE(calls[0].element == app.element() && calls[1].element == app.element());
  }
}

}  // namespace
}  // namespace platform
