// Tests of the walk: blocks by role, the reads made per element, visibility, and the limits.
#include "window-capture/walk.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/endless_tree.h"
#include "platform/fake/fake_desktop.h"
#include "window-capture/tests/test_support.h"

namespace winscribe {
namespace {

using platform::Element;
using platform::Number;
using platform::fake::ElementBuilder;
using platform::fake::FakeDesktop;
using testing::walkWindow;
using Reads = std::vector<std::string>;

// Builds small element graphs on a fake desktop, walks them, and compares the resulting blocks,
// the number of elements entered and the attributes read. The fake logs reads for each element, so
// a test can prove that something was left alone and not merely that it gave no output. Most tests
// go through the fixture, whose desktop and state are new for each test but are shared by the
// walks within one. The later tests cover the bounds on depth, blocks and entered elements, and
// graphs with loops or shared children.
const Reads SHOWN_PREFIX = {"AXRole", "AXHidden", "AXPosition", "AXSize", "AXSubrole"};
// The walk reads all five even when the first one already gives the text, as the static text case
// below shows. The order counts, because the read logs are compared as sequences.
const Reads TEXT_READS = {"AXValue", "AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"};

// Keeps the parts in the order given, which is the order in which the reads are expected.
Reads concat(std::initializer_list<Reads> parts) {
  Reads all;
  for (const Reads& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Walks within one test add to the same state, so a test that walks repeatedly and checks the
// visited count must reset it or use a state of its own.
class WalkTest : public ::testing::Test {
 public:  // the case table below builds its elements through the fixture
  // A fresh element with a frame well inside the default window frame.
  ElementBuilder node(std::string role) {
    // Having both position and size makes the walk read both attributes, and 100 by 20 is too
    // large to be dropped as a speck. A test that needs another frame sets it again on the
    // builder.
    return desktop.element().role(std::move(role)).frame(10, 10, 100, 20);
  }
  // Walks the elements as the window's children.
  std::vector<Block> walkChildren(std::vector<Element> children) {
    // The window is only the starting point: it is not counted as visited and gives no block, so a
    // walk over one childless element counts 1.
    const Element window = desktop.element().role("AXWindow").children(std::move(children));
    return walkWindow(desktop, state, window);
  }

  FakeDesktop desktop;
  State state;
};

// One element of each kind of role: the exact reads made on it and the block it gives.
struct ReadCase {
  std::string name;
  std::function<ElementBuilder(WalkTest&, FakeDesktop&)> make;
  // In the order made, with nothing left out: an additional read fails the case just as a missing
  // one does.
  Reads reads;
  std::vector<Block> blocks;
};

TEST_F(WalkTest, ReadsExactlyWhatEachRoleNeeds) {
  // The differences between the lists are the rules under test. A heading's level is read only
  // once it has text to show, and a button's children only when it has none. An element without a
  // position is not asked for its size. A hidden one skips both frame reads, yet its subrole and
  // texts are still read. A group's title is read but gives no block.
  const std::vector<ReadCase> CASES = {
      {"dead end",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXScrollBar").title("x"); },
       {"AXRole"},
       {}},
      {"static text",
       [](WalkTest& t, FakeDesktop& d) {
         // The child is there to show that a static text does not ask for its children: AXChildren
         // is missing from the expected reads although there is one to find.
         return t.node("AXStaticText").value("Hello").children({d.element().role("AXStaticText")});
       },
       concat({SHOWN_PREFIX, TEXT_READS}),
       {Block(Paragraph{}, "Hello")}},
      {"text field without text",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXTextField"); },
       concat({SHOWN_PREFIX, TEXT_READS}),
       {}},
      {"heading with text",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXHeading").title("Top").headingLevel(3); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXHeadingLevel", "AXChildren"}}),
       {Block(Heading{3}, "Top")}},
      {"heading without text",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXHeading").headingLevel(3); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXChildren"}}),
       {}},
      {"captioned button",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXButton").title("Save"); },
       concat({SHOWN_PREFIX, TEXT_READS}),
       {Block(Label{}, "Save")}},
      {"icon button",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXButton"); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXChildren"}}),
       {}},
      {"list",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXList").description("Files"); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXChildren"}}),
       {}},
      {"list item",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXRow").value("One"); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXChildren"}}),
       {Block(ListItem{0}, "One")}},
      {"group",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXGroup").title("Side"); },
       concat({SHOWN_PREFIX, TEXT_READS, {"AXChildren"}}),
       {}},
      {"no role",
       [](WalkTest&, FakeDesktop& d) { return d.element().title("Lost"); },
       concat({{"AXRole", "AXHidden", "AXPosition", "AXSubrole"}, TEXT_READS, {"AXChildren"}}),
       {}},
      {"hidden static text",
       [](WalkTest& t, FakeDesktop&) { return t.node("AXStaticText").hidden(true).value("x"); },
       concat({{"AXRole", "AXHidden", "AXSubrole"}, TEXT_READS}),
       {}},
      {"secure field",
       [](WalkTest& t, FakeDesktop&) {
         // The subrole settles this case, so the reads end with it. The block holds fixed words
         // instead of the field's value.
         return t.node("AXTextField").subrole("AXSecureTextField").value("hunter2");
       },
       SHOWN_PREFIX,
       {Block(Paragraph{},
              "\xC2\xAB"
              "secure field"
              "\xC2\xBB")}},
  };
  for (const ReadCase& c : CASES) {
    SCOPED_TRACE(c.name);
    const Element element = c.make(*this, desktop);
    EXPECT_EQ(walkChildren({element}), c.blocks);
    // This must follow the walk, which is what fills the log. Each case makes a new element, so no
    // reads from earlier cases are mixed in.
    EXPECT_EQ(desktop.reads(element), c.reads);
    EXPECT_EQ(state.visited, 1);
    // The count would otherwise add up over the cases and the second one would see 2.
    state.visited = 0;
  }
}

TEST_F(WalkTest, TheSecureFieldsValueIsNeverRead) {
  const Element field = node("AXTextField").subrole("AXSecureTextField").value("hunter2");
  // The fake reports a forbidden read as a violation, so the test also catches a value that is
  // read and then thrown away, which the blocks alone would not reveal.
  for (const char* attribute :
       {"AXValue", "AXTitle", "AXDescription", "AXPlaceholderValue", "AXHelp"})
    desktop.forbidRead(field, attribute);
  EXPECT_EQ(walkChildren({field}), std::vector<Block>{Block(Paragraph{},
                                                            "\xC2\xAB"
                                                            "secure field"
                                                            "\xC2\xBB")});
  EXPECT_TRUE(desktop.violations().empty()) << desktop.callLogText();
}

TEST_F(WalkTest, TextPrefersValueThenTitleDescriptionPlaceholderHelp) {
  // Text is trimmed before it is judged: " \n " becomes empty, so the search falls through to the
  // placeholder. In the third case value and description are both empty, and the help text is
  // used, without its outer spaces.
  const std::vector<std::pair<Element, std::string>> CASES = {
      // A check box's number value comes before its caption.
      {node("AXCheckBox").value(Number{1}).title("Remember me"), "1"},
      // Blank values do not count; the placeholder hint is used.
      {node("AXTextField").value(" \n ").placeholder("Search mail"), "Search mail"},
      {node("AXTextField").value("").description("").help("  Type here "), "Type here"},
      {node("AXImage").description("Logo").help("tip"), "Logo"},
      // An attributed value counts as text.
      {node("AXStaticText").value(platform::AttributedText{" rich "}), "rich"},
  };
  for (const auto& [element, text] : CASES)
    EXPECT_EQ(nodeText(desktop, element, "ignored"), text);
}

TEST_F(WalkTest, TextAreaKeepsItsInnerLineBreaksInOneParagraph) {
  // Trimming takes the first and last line break. The two in the middle stay, and the empty line
  // between them does not split the text into two blocks.
  const Element area = node("AXTextArea").value("\nfirst line\n\nthird line\n");
  EXPECT_EQ(walkChildren({area}),
            std::vector<Block>{Block(Paragraph{}, "first line\n\nthird line")});
}

TEST_F(WalkTest, HeadingLevelsDefaultToTwoAndAreClamped) {
  // Levels are held within 1 to 6, so -4 gives 1 and 9 gives 6. A fraction is cut off and not
  // rounded: 3.7 gives 3. Only a missing level gives 2; an explicit 0 counts as a level and gives
  // 1.
  const std::vector<std::pair<std::optional<double>, int64_t>> CASES = {
      {std::nullopt, 2}, {0, 1}, {-4, 1}, {1, 1}, {4, 4}, {6, 6}, {9, 6}, {3.7, 3},
  };
  for (const auto& [level, expected] : CASES) {
    ElementBuilder heading = node("AXHeading").title("H");
    // With no level set the attribute is absent, which is the case that takes the default.
    if (level) heading.headingLevel(*level);
    EXPECT_EQ(walkChildren({heading}), std::vector<Block>{Block(Heading{expected}, "H")});
  }
}

TEST_F(WalkTest, HeadingChildrenAreWalkedAndDuplicatesKept) {
  // The same words appear as the heading's title and in its child. The walk does not compare
  // texts, so both blocks come out, parent first.
  const Element heading =
      node("AXHeading").title("Intro").children({node("AXStaticText").value("Intro")});
  EXPECT_EQ(walkChildren({heading}),
            (std::vector<Block>{Block(Heading{2}, "Intro"), Block(Paragraph{}, "Intro")}));
}

TEST_F(WalkTest, StaticTextChildrenAreNeverRead) {
  const Element child = node("AXStaticText").value("inner");
  // The role is the first thing read on an entered element, so forbidding it is enough to catch
  // any entry.
  desktop.forbidRead(child, "AXRole");
  const Element text = node("AXStaticText").value("outer").children({child});
  // An empty text element does not fall back on its children, unlike a button without a caption.
  const Element emptyText = node("AXParagraph").children({child});
  EXPECT_EQ(walkChildren({text, emptyText}), std::vector<Block>{Block(Paragraph{}, "outer")});
  EXPECT_FALSE(desktop.wasRead(text, "AXChildren"));
  EXPECT_FALSE(desktop.wasRead(emptyText, "AXChildren"));
  EXPECT_TRUE(desktop.violations().empty());
}

TEST_F(WalkTest, LabelsStandForTheirSubtreeOnlyWhenTheyHaveText) {
  // Without a caption the walk goes on into the button, and the image's description becomes the
  // label. The captioned button gives its own label and its image is not reached, so "Trash"
  // appears once.
  const Element icon = node("AXButton").children({node("AXImage").description("Trash")});
  const Element captioned =
      node("AXButton").title("Delete").children({node("AXImage").description("Trash")});
  // A hidden link counts as having no text, so its child is walked. The result is a paragraph,
  // from the static text, and not a label from the link's title.
  const Element hiddenLink =
      node("AXLink").title("More").hidden(true).children({node("AXStaticText").value("More")});
  EXPECT_EQ(walkChildren({icon, captioned, hiddenLink}),
            (std::vector<Block>{Block(Label{}, "Trash"), Block(Label{}, "Delete"),
                                Block(Paragraph{}, "More")}));
  EXPECT_FALSE(desktop.wasRead(captioned, "AXChildren"));
}

TEST_F(WalkTest, HidingIsNotInherited) {
  // Each element is judged by its own hidden flag. The first child appears under a hidden heading,
  // and the second is missing only because it is hidden itself.
  const Element heading = node("AXHeading")
                              .title("Gone")
                              .hidden(true)
                              .children({node("AXStaticText").value("Shown"),
                                         node("AXStaticText").value("Also gone").hidden(true)});
  const Element item =
      node("AXListItem").value("Gone item").hidden(true).children({node("AXCell").value("Cell")});
  EXPECT_EQ(walkChildren({heading, item}),
            (std::vector<Block>{Block(Paragraph{}, "Shown"), Block(ListItem{0}, "Cell")}));
  // The level is of no use without a heading block, so it is not asked for.
  EXPECT_FALSE(desktop.wasRead(heading, "AXHeadingLevel"));
}

TEST_F(WalkTest, ListItemDepthCountsEnclosingLists) {
  // Depth is the number of enclosing lists less one, and 0 outside of any list. "Inner" lies in an
  // outline within a list and gets 1; the table around "Deepest" makes it 2. Outlines and tables
  // count as lists, while an item around another item adds nothing by itself.
  const Element tree = node("AXGroup").children({
      node("AXListItem").value("Loose"),
      node("AXList").children({
          node("AXListItem")
              .value("Outer")
              .children({
                  node("AXOutline")
                      .children({node("AXRow").value("Inner").children({
                          node("AXTable").children({node("AXCell").value("Deepest")}),
                      })}),
              }),
      }),
  });
  EXPECT_EQ(walkChildren({tree}),
            (std::vector<Block>{Block(ListItem{0}, "Loose"), Block(ListItem{0}, "Outer"),
                                Block(ListItem{1}, "Inner"), Block(ListItem{2}, "Deepest")}));
}

// The geometry rules of shouldEmit, one element at a time.
struct GeometryCase {
  std::string name;
  std::optional<platform::Point> position;
  std::optional<platform::Size> size;
  bool visibleOnly;
  // Matters only when visibleOnly is set and the frame has an area; otherwise elements outside it
  // are shown as well.
  Rect windowFrame;
  bool shown;
};

TEST_F(WalkTest, GeometryDecidesWhetherAnElementIsShown) {
  const Rect WINDOW{0, 25, 800, 600};
  const Rect ZERO{};
  // Specks are dropped only when tiny both ways, and the sign is ignored: -0.9 by 0.9 goes, 0 by
  // 20 stays. The window spans x 0 to 800 and y 25 to 625. At y 0 with height 20 an element ends
  // at 20, above it; at x 800 it just touches the edge, which is enough. A width of -100 from x
  // 850 reaches back to 750, so that element overlaps.
  const std::vector<GeometryCase> CASES = {
      {"no position", std::nullopt, platform::Size{0, 0}, true, WINDOW, true},
      {"position without size", platform::Point{5000, 5000}, std::nullopt, true, WINDOW, true},
      {"half a point both ways", platform::Point{10, 30}, platform::Size{0.5, 0.5}, false, ZERO,
       false},
      {"negative speck", platform::Point{10, 30}, platform::Size{-0.9, 0.9}, false, ZERO, false},
      {"thin in one direction", platform::Point{10, 30}, platform::Size{0, 20}, false, ZERO, true},
      {"thin inside the window", platform::Point{10, 30}, platform::Size{0, 20}, true, WINDOW,
       true},
      {"outside, not asked", platform::Point{5000, 5000}, platform::Size{50, 20}, false, WINDOW,
       true},
      {"outside, no window frame", platform::Point{5000, 5000}, platform::Size{50, 20}, true, ZERO,
       true},
      {"outside, window without height", platform::Point{5000, 5000}, platform::Size{50, 20}, true,
       Rect{0, 0, 800, 0}, true},
      {"wholly outside", platform::Point{5000, 5000}, platform::Size{50, 20}, true, WINDOW, false},
      {"above the window", platform::Point{10, 0}, platform::Size{50, 20}, true, WINDOW, false},
      {"partly inside", platform::Point{790, 615}, platform::Size{50, 20}, true, WINDOW, true},
      {"touching the edge", platform::Point{800, 100}, platform::Size{50, 20}, true, WINDOW, true},
      {"negative size reaching in", platform::Point{850, 100}, platform::Size{-100, 20}, true,
       WINDOW, true},
  };
  for (const GeometryCase& c : CASES) {
    SCOPED_TRACE(c.name);
    ElementBuilder element = desktop.element().role("AXStaticText");
    // Left unset, the attribute is absent, which differs from a position of zero: the geometry
    // then cannot hide the element.
    if (c.position) element.position(c.position->x, c.position->y);
    if (c.size) element.size(c.size->width, c.size->height);
    state.visibleOnly = c.visibleOnly;
    state.windowFrame = c.windowFrame;
    EXPECT_EQ(shouldEmit(desktop, state, element), c.shown);
    if (!c.position) {
      // A size without a position decides nothing, so the read is saved.
      EXPECT_FALSE(desktop.wasRead(element, "AXSize"));
    }
  }
}

TEST_F(WalkTest, HiddenIsReadFirstAndGeometryOnlyWhenNotHidden) {
  const Element hidden = desktop.element().hidden(true).frame(0, 0, 10, 10);
  EXPECT_FALSE(shouldEmit(desktop, state, hidden));
  // Hiding settles the answer, so no frame read may follow it.
  EXPECT_EQ(desktop.reads(hidden), Reads{"AXHidden"});
  const Element shown = desktop.element().hidden(false).frame(0, 0, 10, 10);
  EXPECT_TRUE(shouldEmit(desktop, state, shown));
  EXPECT_EQ(desktop.reads(shown), (Reads{"AXHidden", "AXPosition", "AXSize"}));
}

TEST_F(WalkTest, VisibleOnlyDropsStaticTextOutsideTheWindow) {
  state.visibleOnly = true;
  state.windowFrame = Rect{0, 0, 800, 600};
  const Element inside = node("AXStaticText").value("In");
  // The second frame call replaces the one from the helper. The element starts at x 900, beyond
  // the window's right edge at 800.
  const Element outside = node("AXStaticText").value("Out").frame(900, 10, 100, 20);
  EXPECT_EQ(walkChildren({inside, outside}), std::vector<Block>{Block(Paragraph{}, "In")});
}

// A chain of groups, the window's child at depth 0; the last one has the given depth.
Element chain(FakeDesktop& desktop, int64_t lastDepth, const Element& leaf) {
  Element current = leaf;
  // Builds from the leaf upwards and makes lastDepth + 1 groups, since depth 0 counts too. The
  // leaf therefore ends up at lastDepth + 1.
  for (int64_t depth = lastDepth; depth >= 0; --depth)
    current = desktop.element().role("AXGroup").children({current});
  return current;
}

TEST_F(WalkTest, Depth149IsEnteredAnd150IsNot) {
  const Element tooDeep = desktop.element().role("AXStaticText").value("too deep");
  const Element deepest = desktop.element().role("AXHeading").title("deepest").children({tooDeep});
  // Groups at depths 0 to 148, the heading at 149, its child at 150.
  const Element top = chain(desktop, 148, deepest);
  EXPECT_EQ(walkChildren({top}), std::vector<Block>{Block(Heading{2}, "deepest")});
  // The 149 groups and the heading; the text below them is not counted.
  EXPECT_EQ(state.visited, 150);
  // The heading's list of children is still read at the last depth. The limit applies when a child
  // is about to be entered, so the child itself sees no read.
  EXPECT_TRUE(desktop.wasRead(deepest, "AXChildren"));
  EXPECT_TRUE(desktop.reads(tooDeep).empty());
}

TEST_F(WalkTest, NothingIsReadOnceFortyThousandBlocksExist) {
  std::vector<Element> children;
  for (int64_t i = 0; i < MAX_BLOCKS; ++i)
    children.push_back(desktop.element().role("AXStaticText").value("t" + std::to_string(i)));
  const Element afterLimit = desktop.element().role("AXStaticText").value("late");
  const Element nestedLate = desktop.element().role("AXStaticText").value("nested late");
  const Element groupAfter = desktop.element().role("AXGroup").children({nestedLate});
  children.push_back(afterLimit);
  children.push_back(groupAfter);

  const std::vector<Block> blocks = walkChildren(children);
  ASSERT_EQ(static_cast<int64_t>(blocks.size()), MAX_BLOCKS);
  EXPECT_EQ(blocks.back(), Block(Paragraph{}, "t39999"));
  // Elements past the limit are not entered, so they do not count as visited either.
  EXPECT_EQ(state.visited, MAX_BLOCKS);
  EXPECT_TRUE(desktop.reads(afterLimit).empty());
  EXPECT_TRUE(desktop.reads(groupAfter).empty());
  EXPECT_TRUE(desktop.reads(nestedLate).empty());
}

TEST_F(WalkTest, TheLimitAlsoStopsTheRestOfASubtree) {
  // The 40000th block comes from inside a group; its later siblings are not entered.
  std::vector<Element> children;
  // One block short of the limit, so that "last" inside the group is the one that reaches it. This
  // shows that the limit is checked between the children of a nested element as well as between
  // those of the window.
  for (int64_t i = 0; i < MAX_BLOCKS - 1; ++i)
    children.push_back(desktop.element().role("AXStaticText").value("t"));
  const Element last = desktop.element().role("AXStaticText").value("last");
  const Element sibling = desktop.element().role("AXStaticText").value("sibling");
  children.push_back(desktop.element().role("AXGroup").children({last, sibling}));
  const std::vector<Block> blocks = walkChildren(children);
  EXPECT_EQ(blocks.back(), Block(Paragraph{}, "last"));
  EXPECT_TRUE(desktop.reads(sibling).empty());
}

TEST_F(WalkTest, FailedReadsTakeTheirDefaults) {
  // The role read fails: "AXUnknown", whose children are walked; failed children reads give
  // none; a failed text read is skipped.
  const Element unknown =
      desktop.element().failRead("AXRole").failRead("AXValue").title("Caption").children(
          {node("AXStaticText").value("Kid")});
  const Element noKids = node("AXGroup").failRead("AXChildren");
  EXPECT_EQ(walkChildren({unknown, noKids}), std::vector<Block>{Block(Paragraph{}, "Kid")});
  // The two elements with failing reads count as visited, along with the one child that was found.
  EXPECT_EQ(state.visited, 3);
}

// Element graphs that are not trees: every element is entered once, whatever leads to it.
struct GraphCase {
  std::string name;
  // Builds the window's children.
  std::function<std::vector<Element>(WalkTest&, FakeDesktop&, const Element& window)> make;
  std::vector<Block> blocks;
  // Elements entered, each counted once and the window left out.
  int64_t visited;
};

// Forty levels of groups, each linking twice to the next: 2^40 paths to the text at the end.
Element doubleLinkedLadder(WalkTest& t, int levels, const Element& bottom) {
  // Each level holds the same element twice, so there are only levels + 1 distinct elements. With
  // 40 levels the walk must enter 41; following each path instead would not end in any reasonable
  // time.
  Element current = bottom;
  for (int level = 0; level < levels; ++level)
    current = t.node("AXGroup").children({current, current});
  return current;
}

TEST_F(WalkTest, LoopsAndSharedChildrenAreWalkedOnce) {
  const std::vector<GraphCase> CASES = {
      {"a heading that is its own child",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         // The builder is kept because the loop can be closed only after the element exists.
         ElementBuilder heading = t.node("AXHeading").title("Loop");
         heading.children({heading});
         return std::vector<Element>{heading};
       },
       {Block(Heading{2}, "Loop")},
       1},
      {"a group that is its own child twice",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         ElementBuilder group = t.node("AXGroup");
         group.children({group, group, t.node("AXStaticText").value("after")});
         return std::vector<Element>{group};
       },
       {Block(Paragraph{}, "after")},
       2},
      {"a child leading back to the window",
       [](WalkTest& t, FakeDesktop&, const Element& window) {
         // The window counts as met before its children are walked, so the link back to it is
         // skipped without being counted. Only the group and its text make up the 2.
         return std::vector<Element>{
             t.node("AXGroup").children({window, t.node("AXStaticText").value("inside")})};
       },
       {Block(Paragraph{}, "inside")},
       2},
      {"a cycle of three headings",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         ElementBuilder a = t.node("AXHeading").title("A");
         ElementBuilder b = t.node("AXHeading").title("B");
         // The links run from A to B to C and back to A. B is also a child of the window, but by
         // then it has been entered through A.
         ElementBuilder c = t.node("AXHeading").title("C").children({a});
         a.children({b});
         b.children({c});
         return std::vector<Element>{a, b};
       },
       {Block(Heading{2}, "A"), Block(Heading{2}, "B"), Block(Heading{2}, "C")},
       3},
      {"a text shared by two lists",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         // The first way in decides the depth: through the single list the item gets 0, though the
         // nested lists would have given it 1. Three lists and the item make 4 visits.
         const Element shared = t.node("AXListItem").value("Shared");
         return std::vector<Element>{
             t.node("AXList").children({shared}),
             t.node("AXList").children({t.node("AXList").children({shared})})};
       },
       {Block(ListItem{0}, "Shared")},
       4},
      {"forty levels of two links each",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         return std::vector<Element>{
             doubleLinkedLadder(t, 40, t.node("AXStaticText").value("bottom"))};
       },
       {Block(Paragraph{}, "bottom")},
       41},
      {"a window child listed twice",
       [](WalkTest& t, FakeDesktop&, const Element&) {
         const Element text = t.node("AXStaticText").value("twice");
         return std::vector<Element>{text, text};
       },
       {Block(Paragraph{}, "twice")},
       1},
  };
  for (const GraphCase& c : CASES) {
    SCOPED_TRACE(c.name);
    ElementBuilder window = desktop.element().role("AXWindow");
    window.children(c.make(*this, desktop, window));
    // Each case starts with a count of zero and with nothing left over from the graph before it.
    State fresh;
    EXPECT_EQ(walkWindow(desktop, fresh, window), c.blocks);
    EXPECT_EQ(fresh.visited, c.visited);
  }
}

TEST_F(WalkTest, AnElementMetAgainIsNotReadAgain) {
  const Element shared = node("AXStaticText").value("Shared");
  // The text can be reached three times, twice within the group and once from the window. A single
  // set of reads shows that the later meetings cost nothing.
  EXPECT_EQ(walkChildren({node("AXGroup").children({shared, shared}), shared}),
            std::vector<Block>{Block(Paragraph{}, "Shared")});
  EXPECT_EQ(desktop.reads(shared), concat({SHOWN_PREFIX, TEXT_READS}));
}

TEST_F(WalkTest, AnElementFirstMetBelowTheDepthLimitIsEnteredWhereItIsMetNext) {
  // Not entered at depth 150, so nothing remembers it there.
  const Element text = desktop.element().role("AXStaticText").value("late");
  // Puts 150 groups at depths 0 to 149 and the text at 150, just out of reach. The window also
  // holds the text directly, where it is entered at depth 0; with the groups that makes 151.
  const Element top = chain(desktop, 149, text);
  EXPECT_EQ(walkChildren({top, text}), std::vector<Block>{Block(Paragraph{}, "late")});
  EXPECT_EQ(state.visited, 151);
}

TEST_F(WalkTest, AnElementFirstEnteredAtDepth149IsSkippedWhenMetHigherUp) {
  // Its children were out of reach where it was first entered; being met again does not
  // bring them back.
  const Element child = desktop.element().role("AXStaticText").value("child");
  const Element deep = desktop.element().role("AXHeading").title("deep").children({child});
  // Here the heading itself sits at 149 and is entered, which marks it as met. Marking ignores
  // depth, so its second place directly below the window does not open its children.
  const Element top = chain(desktop, 148, deep);
  EXPECT_EQ(walkChildren({top, deep}), std::vector<Block>{Block(Heading{2}, "deep")});
  EXPECT_TRUE(desktop.reads(child).empty());
}

TEST(WalkBoundTest, AnEndlessTreeStopsAfterMaxVisitedElements) {
  // Endless branching gets past the other bounds: no text means the block limit is never reached,
  // and two children for each element make far too many paths for the depth limit to end the walk
  // in time.
  platform::fake::EndlessAccessibility ax;
  State state;
  std::vector<Block> blocks;
  walkWindowChildren(ax, state, ax.createApplication(1), blocks);
  EXPECT_EQ(state.visited, MAX_VISITED);
  EXPECT_TRUE(blocks.empty());
  // The application, the window's two children, and two children of each entered element:
  // nothing is read past the bound.
  EXPECT_EQ(ax.elementsMade(), 1 + 2 + 2 * MAX_VISITED);
}

}  // namespace
}  // namespace winscribe
