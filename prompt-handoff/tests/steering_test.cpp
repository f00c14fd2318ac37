// The shared steering routines: searches, the composer test, key posting, paste and submit,
// and the debug dump.
#include "prompt-handoff/steering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "prompt-handoff/tests/relay_bench.h"

namespace handoff::testing {
namespace {

using platform::AttributedText;
using platform::AXValue;
using platform::Number;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace std::string_literals;

// Checks the search, wait, key, paste and dump routines one by one on small fake element trees,
// judging them by their results and also by which attributes they read. The fixture is itself a
// RelayBench, and a new one is made for each test, so logs, output and virtual time start afresh.
// Sleeping only moves the virtual clock, which is why pauses and key times can be compared
// exactly. Read logs grow through a test, so a check that something was not read has to come
// before a later search that does read it.
class SteeringTest : public ::testing::Test, protected RelayBench {
 protected:
  // Only the words differ between tests; the platform and streams are the bench's own, so the
  // effects of a call show up in keys(), steps() and err().
  Relay relayWith(Words words) {
    return Relay{.platform = services, .io = io, .words = words, .web = {ORIGIN, NEW_CHAT}};
  }

  // The predicate captures the fixture by pointer and must not outlive the test.
  ElementPredicate isComposer() {
    return [this](const Element& element) { return composerMatch(desktop, element); };
  }
};

TEST_F(SteeringTest, ComposerTest) {
  struct Case {
    const char* name;
    std::optional<AXValue> role;
    std::optional<AXValue> description;
    bool matches;
    // Whether the description was asked for at all: it is read only once the role has passed, so a
    // wrong role costs a single attribute read.
    bool descriptionRead;
  };
  // The role must equal AXTextArea exactly, while the description only has to contain the phrase,
  // in the same case. "Write your" fails because it holds just part of the phrase. An attributed
  // description fails even with the right text, since only a plain string counts.
  const std::vector<Case> cases = {
      {"the phrase itself", "AXTextArea"s, "Write your prompt"s, true, true},
      {"more text after the phrase", "AXTextArea"s, "Write your prompt to Claude"s, true, true},
      {"text around the phrase", "AXTextArea"s, "Please Write your prompt here"s, true, true},
      {"the phrase in lower case", "AXTextArea"s, "write your prompt to Claude"s, false, true},
      {"a shorter phrase", "AXTextArea"s, "Write your"s, false, true},
      {"no description", "AXTextArea"s, std::nullopt, false, true},
      {"an attributed description", "AXTextArea"s, AttributedText{"Write your prompt"}, false,
       true},
      {"a text field", "AXTextField"s, "Write your prompt"s, false, false},
      {"a role in other case", "axtextarea"s, "Write your prompt"s, false, false},
      {"no role", std::nullopt, "Write your prompt"s, false, false},
      {"a role that is a number", Number{1}, "Write your prompt"s, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementBuilder element = desktop.element();
    // An empty optional leaves the attribute unset, which tests a missing value rather than an
    // empty string.
    if (c.role) element.attribute("AXRole", *c.role);
    if (c.description) element.attribute("AXDescription", *c.description);
    EXPECT_EQ(composerMatch(desktop, element), c.matches);
    EXPECT_EQ(desktop.wasRead(element, "AXDescription"), c.descriptionRead);
  }
}

TEST_F(SteeringTest, AComposerWhoseDescriptionCannotBeReadDoesNotMatch) {
  ElementBuilder element = composer().failRead("AXDescription");
  EXPECT_FALSE(composerMatch(desktop, element));
}

TEST_F(SteeringTest, FindWithDepthZeroTestsTheRootOnly) {
  ElementBuilder child = composer();
  // The child would match, so an empty result shows that the search did not go below the root. The
  // root's children are not even requested at depth zero.
  ElementBuilder root = desktop.element().role("AXGroup").children({child});
  EXPECT_EQ(axFind(desktop, root, 0, isComposer()), std::nullopt);
  EXPECT_THAT(desktop.reads(root), ElementsAre("AXRole"));
  EXPECT_THAT(desktop.reads(child), IsEmpty());

  ElementBuilder lone = composer();
  EXPECT_EQ(axFind(desktop, lone, 0, isComposer()), std::optional<Element>(lone));
  // A negative depth acts like zero: the root is still tested.
  EXPECT_EQ(axFind(desktop, lone, -3, isComposer()), std::optional<Element>(lone));
}

TEST_F(SteeringTest, FindGoesDownExactlyMaxDepthLevels) {
  ElementBuilder grandchild = composer();
  ElementBuilder child = desktop.element().role("AXGroup").children({grandchild});
  ElementBuilder root = desktop.element().role("AXGroup").children({child});
  // The root is level 0, the child 1 and the grandchild 2, so a limit of 1 stops just above the
  // match and a limit of 2 reaches it.
  EXPECT_EQ(axFind(desktop, root, 1, isComposer()), std::nullopt);
  EXPECT_THAT(desktop.reads(grandchild), IsEmpty());
  EXPECT_EQ(axFind(desktop, root, 2, isComposer()), std::optional<Element>(grandchild));
}

TEST_F(SteeringTest, FindGivesTheFirstMatchInDocumentOrder) {
  ElementBuilder deepFirst = composer("deep first");
  ElementBuilder shallowSecond = composer("shallow second");
  // The first match sits three levels down and the second only one. A breadth-first search would
  // return the shallow one; depth-first order returns the deep one, after passing a text area
  // whose description lacks the phrase.
  ElementBuilder root = desktop.element().role("AXGroup").children(
      {desktop.element().role("AXGroup").children(
           {desktop.element().role("AXTextArea").description("Search"),
            desktop.element().role("AXGroup").children({deepFirst})}),
       shallowSecond});
  EXPECT_EQ(axFind(desktop, root, 60, isComposer()), std::optional<Element>(deepFirst));
  // The search stops at the first match: the later sibling is never looked at.
  EXPECT_THAT(desktop.reads(shallowSecond), IsEmpty());
}

TEST_F(SteeringTest, FindTreatsAFailedChildrenReadAsNoChildren) {
  ElementBuilder root =
      desktop.element().role("AXGroup").children({composer()}).failRead("AXChildren");
  EXPECT_EQ(axFind(desktop, root, 60, isComposer()), std::nullopt);
  // The same tree is searched again with the read restored, which proves that the failed read
  // alone hid the composer.
  desktop.edit(root).unfailRead("AXChildren");
  EXPECT_NE(axFind(desktop, root, 60, isComposer()), std::nullopt);
}

TEST_F(SteeringTest, WaitSleepsAfterEveryFailedAttemptTheLastIncluded) {
  ElementBuilder root = desktop.element().role("AXGroup");
  EXPECT_EQ(axWait(desktop, clock, root, 4, 0.15, isComposer()), std::nullopt);
  // Four attempts give four pauses, so giving up takes 0.6 s in all, including the pause after the
  // last search.
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.15, 0.15, 0.15, 0.15));
  EXPECT_EQ(searchesFrom(root), 4u);
}

TEST_F(SteeringTest, WaitGivesTheElementAsSoonAsItShows) {
  ElementBuilder target = composer();
  ElementBuilder root = desktop.element().role("AXGroup");
  // Shows up during the second pause.
  clock.schedule(200, [root, target]() mutable { root.addChild(target); });
  // Searches run at 0, 150 and 300 ms. The element is added at 200 ms, so the third search finds
  // it, and success returns without a further pause.
  EXPECT_EQ(axWait(desktop, clock, root, 30, 0.15, isComposer()), std::optional<Element>(target));
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.15, 0.15));
  EXPECT_EQ(searchesFrom(root), 3u);
}

TEST_F(SteeringTest, WaitWithNoAttemptsSearchesNothing) {
  // The root itself would match, so an empty result means that not even one search was made.
  ElementBuilder root = composer();
  EXPECT_EQ(axWait(desktop, clock, root, 0, 0.15, isComposer()), std::nullopt);
  EXPECT_EQ(axWait(desktop, clock, root, -1, 0.15, isComposer()), std::nullopt);
  EXPECT_THAT(desktop.reads(root), IsEmpty());
  EXPECT_THAT(clock.sleeps(), IsEmpty());
}

TEST_F(SteeringTest, RoleWithTextReadsTheSecondAttributeOnlyForTheRole) {
  const ElementPredicate newButton = roleWithText(desktop, "AXButton", "AXTitle", "New");
  struct Case {
    ElementBuilder element;
    bool matches;
    bool titleRead;
  };
  // The title must equal "New" as a whole, with no extra text, other case or trailing space. The
  // radio button has the right title but the wrong role, so its title is never read.
  const std::vector<Case> cases = {
      {button("New"), true, true},
      {button("New chat"), false, true},
      {button("new"), false, true},
      {button("New "), false, true},
      {desktop.element().role("AXButton"), false, true},
      {desktop.element().role("AXButton").attribute("AXTitle", AttributedText{"New"}), false, true},
      {radio("New"), false, false},
      {desktop.element().title("New"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(desktop.labelOf(c.element));
    EXPECT_EQ(newButton(c.element), c.matches);
    EXPECT_EQ(desktop.wasRead(c.element, "AXTitle"), c.titleRead);
  }
}

TEST_F(SteeringTest, PostKeyPostsDownThenUpWithExactlyTheFlags) {
  postKey(input, VK_V, platform::EVENT_FLAG_COMMAND);
  postKey(input, VK_RETURN);
  // Command is set on both the down and the up event of V. Return, posted without a flags
  // argument, carries zero, so nothing is left over from the key before. No time passes between
  // the events.
  EXPECT_THAT(keys(), ElementsAre(Key{VK_V, true, 0x100000, 0}, Key{VK_V, false, 0x100000, 0},
                                  Key{VK_RETURN, true, 0, 0}, Key{VK_RETURN, false, 0, 0}));
}

TEST_F(SteeringTest, PostKeySkipsEventsThatCannotBeMade) {
  input.setCanMakeKeyEvents(false);
  postKey(input, VK_RETURN, 0);
  EXPECT_THAT(input.posted(), IsEmpty());
  // Both the down and the up event are still attempted after the first cannot be made; neither
  // gets posted.
  EXPECT_EQ(input.calls().size(), 2u);
}

TEST_F(SteeringTest, FocusPasteSubmitFocusesPressesPastesAndSubmits) {
  ElementBuilder target = composer();
  Relay relay = relayWith({});
  focusPasteSubmit(relay, target);
  EXPECT_THAT(steps(), ElementsAre("set AXFocused on composer", "AXPress on composer"));
  // The paste comes 250 ms after the press, giving the focus time to settle, and Return follows
  // 350 ms later, at 600 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(250)));
  // No pause follows Return.
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.25, 0.35));
}

TEST_F(SteeringTest, FocusPasteSubmitWithNosendPastesWithoutReturn) {
  ElementBuilder target = composer();
  Relay relay = relayWith({.nosend = true});
  focusPasteSubmit(relay, target);
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(250, false)));
  // The pause after the paste is kept even though no Return follows it.
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.25, 0.35));
}

TEST_F(SteeringTest, FocusPasteSubmitIgnoresFailedWritesAndPresses) {
  // Focusing and pressing are both best effort: with each of them failing, the keys and their
  // times are the same as in a run where they succeed.
  ElementBuilder target = composer()
                              .setResult("AXFocused", platform::AX_CANNOT_COMPLETE)
                              .action("AXPress", {}, platform::AX_ACTION_UNSUPPORTED);
  Relay relay = relayWith({});
  focusPasteSubmit(relay, target);
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(250)));
}

TEST_F(SteeringTest, DumpListsEveryElementIndentedByDepth) {
  ElementBuilder root =
      desktop.element()
          .role("AXApplication")
          .title("Claude")
          .children({desktop.element()
                         .role("AXWindow")
                         .title("Claude")
                         .children({button("New"),
                                    desktop.element()
                                        .role("AXGroup")
                                        .description("Chat \xE2\x80\x94 list")
                                        .children({desktop.element()}),
                                    desktop.element()
                                        .role("AXButton")
                                        .attribute("AXTitle", AttributedText{"x"})}),
                     desktop.element().role("AXMenuBar")});
  Relay relay = relayWith({.debug = true});
  dumpTreeIfDebug(relay, root);
  // Children follow their parent with two more spaces per level. A missing role prints as "?",
  // while a missing title or description leaves the value blank, as does an attributed title.
  EXPECT_EQ(err(),
            "AXApplication title=Claude desc=\n"
            "  AXWindow title=Claude desc=\n"
            "    AXButton title=New desc=\n"
            "    AXGroup title= desc=Chat \xE2\x80\x94 list\n"
            "      ? title= desc=\n"
            "    AXButton title= desc=\n"
            "  AXMenuBar title= desc=\n");
  EXPECT_EQ(out(), "");
}

TEST_F(SteeringTest, DumpListsChildrenOnlyOfElementsAtDepthFortyOrLess) {
  // A chain of 45 elements: lines for depths 0 to 41, and the element at depth 41 is not asked
  // for its children.
  std::vector<ElementBuilder> chain;
  // Each title is the element's depth, so a wrong cut-off shows in the output. The chain runs past
  // the limit to leave elements that must stay untouched.
  for (int depth = 0; depth < 45; ++depth) {
    chain.push_back(desktop.element().role("AXGroup").title(std::to_string(depth)));
  }
  // The last element has no child to link, so the loop ends one short. The links are made after
  // the chain is built because each needs the element that follows.
  for (size_t depth = 0; depth + 1 < chain.size(); ++depth) {
    chain[depth].children({chain[depth + 1]});
  }
  Relay relay = relayWith({.debug = true});
  dumpTreeIfDebug(relay, chain[0]);
  std::string expected;
  for (int depth = 0; depth <= 41; ++depth) {
    expected += std::string(static_cast<size_t>(depth) * 2, ' ') +
                "AXGroup title=" + std::to_string(depth) + " desc=\n";
  }
  EXPECT_EQ(err(), expected);
  EXPECT_TRUE(desktop.wasRead(chain[40], "AXChildren"));
  // Depth 41 is printed because its parent at depth 40 was still asked for children; the element
  // at depth 42 is never reached.
  EXPECT_FALSE(desktop.wasRead(chain[41], "AXChildren"));
  EXPECT_THAT(desktop.reads(chain[42]), IsEmpty());
}

TEST_F(SteeringTest, DumpWithoutTheWordDebugReadsAndWritesNothing) {
  ElementBuilder root = desktop.element().role("AXApplication").children({button("New")});
  Relay relay = relayWith({});
  dumpTreeIfDebug(relay, root);
  EXPECT_EQ(err(), "");
  // An empty call log shows that the tree is not walked at all, so a normal run pays nothing for
  // the dump.
  EXPECT_THAT(desktop.calls(), IsEmpty());
}

}  // namespace
}  // namespace handoff::testing
