// Tests of the search for the first web area's address on element graphs that are not trees:
// loops, shared children, and a service that keeps handing out new elements.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/classify.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/fake/endless_tree.h"

namespace earshot {
namespace {

using platform::Element;
using platform::fake::ElementBuilder;
using platform::fake::FakeDesktop;
using testing::DetectorBench;

const std::string MEET_URL = "https://meet.google.com/abc-defg-hij";

// One graph below a window: what the search finds, and how many elements it examines (one
// role read each).
struct GraphCase {
  std::string name;
  std::function<void(FakeDesktop&, ElementBuilder& window)> make;
  std::optional<std::string> address;
  size_t examined;
};

// Counts over the desktop's whole call log, so a count for one search needs a desktop that no
// other search has used.
size_t roleReads(const FakeDesktop& desktop) {
  size_t count = 0;
  for (const platform::fake::DesktopCall& call :
       desktop.calls(platform::fake::CallKind::copyAttribute)) {
    if (call.name == "AXRole") ++count;
  }
  return count;
}

// Forty levels of groups, each linking twice to the next: 2^40 paths to the bottom.
Element doubleLinkedLadder(FakeDesktop& desktop, int levels, const Element& bottom) {
  // Built from the bottom up: each step wraps the ladder so far in one new group that lists it
  // twice. The number of paths doubles per level, but 40 levels add only 40 elements.
  Element current = bottom;
  for (int level = 0; level < levels; ++level)
    current = desktop.element().role("AXGroup").children({current, current});
  return current;
}

TEST(WebAreaSearchTest, LoopsAndSharedChildrenAreSearchedOnce) {
  // Each expected count includes the window itself, and an element reached by several links counts
  // once.
  const std::vector<GraphCase> CASES = {
      {"a group that is its own child, then the web area",
       [](FakeDesktop& d, ElementBuilder& window) {
         // The group needs a name before it can be listed among its own children, so they are set
         // in a second step.
         ElementBuilder group = d.element().role("AXGroup");
         group.children({group, d.element().role("AXWebArea").url(MEET_URL)});
         window.children({group});
       },
       MEET_URL, 3},
      {"a group that is its own child twice, then the web area",
       [](FakeDesktop& d, ElementBuilder& window) {
         // Both links back to the group are skipped, so the count stays at 3: window, group, web
         // area.
         ElementBuilder group = d.element().role("AXGroup");
         group.children({group, group, d.element().role("AXWebArea").url(MEET_URL)});
         window.children({group});
       },
       MEET_URL, 3},
      {"a child leading back to the window",
       [](FakeDesktop& d, ElementBuilder& window) {
         // The window is its own grandchild here. The search must leave that loop and go on to the
         // window's second child.
         window.children({d.element().role("AXGroup").children({window}),
                          d.element().role("AXWebArea").url(MEET_URL)});
       },
       MEET_URL, 3},
      {"forty levels of two links each, then the web area",
       [](FakeDesktop& d, ElementBuilder& window) {
         // The 43 are the window, 40 ladder groups, the bottom group and the web area. A search
         // that followed each path would not finish in any useful time.
         window.children({doubleLinkedLadder(d, 40, d.element().role("AXGroup")),
                          d.element().role("AXWebArea").url(MEET_URL)});
       },
       MEET_URL, 43},
      {"a web area without an address shared by two groups",
       [](FakeDesktop& d, ElementBuilder& window) {
         // A web area without an address does not end the search: the second group is still
         // examined. The shared web area is not read again there, which gives 4: window, two
         // groups, one web area.
         const Element empty = d.element().role("AXWebArea");
         window.children({d.element().role("AXGroup").children({empty}),
                          d.element().role("AXGroup").children({empty})});
       },
       std::nullopt, 4},
      {"a cycle of three with no web area",
       [](FakeDesktop& d, ElementBuilder& window) {
         ElementBuilder a = d.element().role("AXGroup");
         ElementBuilder b = d.element().role("AXGroup").children({a});
         ElementBuilder c = d.element().role("AXGroup").children({b});
         // Closes the cycle: a leads to c, c to b, and b back to a. The window also links to all
         // three, yet each is read once, which makes 4 with the window.
         a.children({c});
         window.children({a, b, c});
       },
       std::nullopt, 4},
  };
  for (const GraphCase& c : CASES) {
    SCOPED_TRACE(c.name);
    // A new bench per case starts with an empty call log, which the count below relies on.
    DetectorBench bench;
    ElementBuilder window = bench.desktop.element().role("AXWindow");
    c.make(bench.desktop, window);
    EXPECT_EQ(firstWebAreaURL(bench.detector, window, 0), c.address);
    // The address alone would not show repeated visits; the number of role reads does. A failure
    // prints the call log.
    EXPECT_EQ(roleReads(bench.desktop), c.examined) << bench.desktop.callLogText();
  }
}

TEST(WebAreaSearchTest, EachSearchStartsWithNothingExamined) {
  DetectorBench bench;
  const Element webArea = bench.desktop.element().role("AXWebArea").url(MEET_URL);
  const Element window = bench.desktop.element().role("AXWindow").children({webArea});
  EXPECT_EQ(firstWebAreaURL(bench.detector, window, 0), MEET_URL);
  // If the first search left its record of examined elements behind, this one would skip the
  // window and find nothing.
  EXPECT_EQ(firstWebAreaURL(bench.detector, window, 0), MEET_URL);
}

TEST(WebAreaSearchTest, AnElementFirstMetBelowTheDepthLimitIsExaminedWhereItIsMetNext) {
  // Not examined at depth 61, so nothing remembers it there.
  DetectorBench bench;
  const Element webArea = bench.desktop.element().role("AXWebArea").url(MEET_URL);
  Element chain = webArea;
  // Puts one group at each depth from the limit up to 1, so the web area at the end of the chain
  // lies one level below the limit.
  for (int depth = MAX_WEB_AREA_DEPTH; depth >= 1; --depth)
    chain = bench.desktop.element().role("AXGroup").children({chain});
  // The chain comes first, so the web area is met too deep before it is met again as the window's
  // direct child. Were it marked as examined at the first meeting, the second would be skipped and
  // no address found.
  const Element window = bench.desktop.element().role("AXWindow").children({chain, webArea});
  EXPECT_EQ(firstWebAreaURL(bench.detector, window, 0), MEET_URL);
}

TEST(WebAreaSearchTest, AnEndlessTreeStopsAfterTheSearchBound) {
  DetectorBench bench;
  platform::fake::EndlessAccessibility endless;
  // The bench's own detector reads the bench's desktop, so this test builds another one that reads
  // the endless tree and borrows the remaining services.
  Detector detector(defaultConfig(), false,
                    Services{endless, bench.desktop, bench.processes, bench.clock, bench.queue,
                             platform::Streams{bench.out, bench.err}});
  EXPECT_EQ(firstWebAreaURL(detector, endless.createApplication(1), 0), std::nullopt);
  // The exact count shows that the search went right up to its bound and no further, where a
  // missing address alone could also come from stopping early.
  EXPECT_EQ(endless.roleReads(), static_cast<int64_t>(MAX_WEB_AREA_SEARCH));
}

}  // namespace
}  // namespace earshot
