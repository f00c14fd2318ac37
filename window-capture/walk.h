// The walk of a window's element tree into text blocks, with its role vocabulary and limits.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "window-capture/blocks.h"
#include "window-capture/state.h"

namespace winscribe {

// The role vocabulary; membership is exact text equality and no role is in two of them.
inline constexpr std::string_view HEADING_ROLES = "AXHeading";
inline constexpr std::array<std::string_view, 2> STATIC_TEXT_ROLES = {"AXStaticText",
                                                                      "AXParagraph"};
inline constexpr std::array<std::string_view, 4> TEXT_VALUE_ROLES = {"AXTextArea", "AXTextField",
                                                                     "AXSearchField", "AXComboBox"};
inline constexpr std::array<std::string_view, 4> LIST_ROLES = {"AXList", "AXTable", "AXOutline",
                                                               "AXTree"};
inline constexpr std::array<std::string_view, 5> LIST_ITEM_ROLES = {
    "AXListItem", "AXRow", "AXTableRow", "AXTreeItem", "AXCell"};
inline constexpr std::array<std::string_view, 10> LABEL_ROLES = {
    "AXButton",      "AXMenuButton", "AXPopUpButton", "AXLink",        "AXMenuItem",
    "AXMenuBarItem", "AXTab",        "AXCheckBox",    "AXRadioButton", "AXImage"};
inline constexpr std::array<std::string_view, 3> DEADEND_ROLES = {"AXScrollBar", "AXGrowArea",
                                                                  "AXSplitter"};
inline constexpr std::string_view SECURE_SUBROLE = "AXSecureTextField";
// The role of an element whose role cannot be read; it is in none of the sets.
inline constexpr std::string_view UNKNOWN_ROLE = "AXUnknown";
// What a password field shows instead of its content, which is never read.
inline constexpr std::string_view SECURE_FIELD_TEXT =
    "\xC2\xAB"
    "secure field"
    "\xC2\xBB";

// Elements are entered only below this depth (the window's children have depth 0), which
// also bounds the recursion.
inline constexpr int64_t MAX_DEPTH = 150;
// Elements are entered only while fewer blocks than this exist.
inline constexpr int64_t MAX_BLOCKS = 40000;
// Elements are entered only while fewer than this have been. Each element is entered at most
// once, so the walk ends on any finite graph; this bound ends it on a service that keeps
// handing out new elements as it is read. Twice MAX_BLOCKS: a window full of text has about as
// many containers as texts, so it fills the block list before it reaches this.
inline constexpr int64_t MAX_VISITED = 2 * MAX_BLOCKS;

// The element's text: the first of "AXValue", "AXTitle", "AXDescription",
// "AXPlaceholderValue" and "AXHelp" that is not empty once trimmed, trimmed; empty when none
// is. All five are read. A secure text field gives SECURE_FIELD_TEXT and nothing is read
// after its subrole. The role is not used.
std::string nodeText(platform::Accessibility& ax, const platform::Element& element,
                     std::string_view role);

// Whether two rectangles share a point; rectangles that only touch along an edge or at a
// corner do intersect. Negative sizes are normalised first.
bool rectsIntersect(const Rect& a, const Rect& b);

// Whether the element's own block may be shown: not hidden, not smaller than one point both
// ways, and, with `visibleOnly` and a window frame of some size, on the window's frame.
// An element without geometry is shown.
bool shouldEmit(platform::Accessibility& ax, const State& state, const platform::Element& element);

// Appends the blocks of the element and its subtree to `blocks`, in document order, and
// counts every element entered into `state.visited`. `depth` is the distance from the
// window's children, `listDepth` the number of list elements among the entered ancestors.
// An element already entered (its identity is in `state.entered`) is skipped without reads:
// trees with loops or shared children give each element's block once.
void walk(platform::Accessibility& ax, State& state, const platform::Element& element,
          int64_t depth, int64_t listDepth, std::vector<Block>& blocks);

// Walks each of the window's children, in order, at depth 0 and list depth 0. The window
// itself gives no block and is not counted, but it is remembered as entered, so that a child
// leading back to it does not walk it.
void walkWindowChildren(platform::Accessibility& ax, State& state, const platform::Element& window,
                        std::vector<Block>& blocks);

}  // namespace winscribe
