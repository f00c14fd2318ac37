// The walk of a window's element tree into text blocks.
#include "window-capture/walk.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ax_routines.h"
#include "window-capture/readers.h"
#include "window-capture/text.h"

namespace winscribe {
namespace {

template <size_t N>
bool isIn(const std::array<std::string_view, N>& roles, std::string_view role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

constexpr std::array<std::string_view, 5> TEXT_ATTRIBUTES = {"AXValue", "AXTitle", "AXDescription",
                                                             "AXPlaceholderValue", "AXHelp"};

constexpr int64_t DEFAULT_HEADING_LEVEL = 2;
constexpr int64_t MIN_HEADING_LEVEL = 1;
constexpr int64_t MAX_HEADING_LEVEL = 6;

// Below this size in both directions an element is a degenerate speck, not shown.
constexpr double MIN_SHOWN_EXTENT = 1;

// Normalised so that width and height are not negative.
Rect standardized(const Rect& rect) {
  Rect result = rect;
  if (result.width < 0) {
    result.x += result.width;
    result.width = -result.width;
  }
  if (result.height < 0) {
    result.y += result.height;
    result.height = -result.height;
  }
  return result;
}

int64_t headingLevel(platform::Accessibility& ax, const platform::Element& element) {
  const std::optional<int64_t> level = axNumber(ax, element, "AXHeadingLevel");
  if (!level) return DEFAULT_HEADING_LEVEL;
  return std::clamp(*level, MIN_HEADING_LEVEL, MAX_HEADING_LEVEL);
}

}  // namespace

std::string nodeText(platform::Accessibility& ax, const platform::Element& element,
                     std::string_view /*role*/) {
  if (platform::axString(ax, element, "AXSubrole") == SECURE_SUBROLE) {
    return std::string(SECURE_FIELD_TEXT);
  }
  // All five are read, in order, before one is chosen.
  std::array<std::optional<std::string>, TEXT_ATTRIBUTES.size()> texts;
  for (size_t i = 0; i < TEXT_ATTRIBUTES.size(); ++i)
    texts[i] = axText(ax, element, TEXT_ATTRIBUTES[i]);
  for (const std::optional<std::string>& text : texts) {
    if (!text) continue;
    std::string trimmed = trimWhiteSpace(*text);
    if (!trimmed.empty()) return trimmed;
  }
  return "";
}

bool rectsIntersect(const Rect& a, const Rect& b) {
  const Rect r1 = standardized(a);
  const Rect r2 = standardized(b);
  // Closed intervals: shared edges count, and so does a line-thin rectangle lying inside.
  return std::max(r1.x, r2.x) <= std::min(r1.x + r1.width, r2.x + r2.width) &&
         std::max(r1.y, r2.y) <= std::min(r1.y + r1.height, r2.y + r2.height);
}

bool shouldEmit(platform::Accessibility& ax, const State& state, const platform::Element& element) {
  if (axBool(ax, element, "AXHidden") == true) return false;
  const std::optional<platform::Point> position = axPosition(ax, element);
  if (!position) return true;
  const std::optional<platform::Size> size = axSize(ax, element);
  if (!size) return true;
  if (std::fabs(size->width) < MIN_SHOWN_EXTENT && std::fabs(size->height) < MIN_SHOWN_EXTENT) {
    return false;
  }
  if (!state.visibleOnly) return true;
  if (state.windowFrame.width == 0 || state.windowFrame.height == 0) return true;
  return rectsIntersect(Rect{position->x, position->y, size->width, size->height},
                        state.windowFrame);
}

void walk(platform::Accessibility& ax, State& state, const platform::Element& element,
          int64_t depth, int64_t listDepth, std::vector<Block>& blocks) {
  if (depth >= MAX_DEPTH || static_cast<int64_t>(blocks.size()) >= MAX_BLOCKS) return;
  if (state.visited >= MAX_VISITED) return;
  // Met again through a loop or a shared child: its blocks and its subtree are already in.
  if (!state.entered.insert(element.identity()).second) return;
  ++state.visited;

  const std::string role =
      platform::axString(ax, element, "AXRole").value_or(std::string(UNKNOWN_ROLE));
  if (isIn(DEADEND_ROLES, role)) return;

  const bool emit = shouldEmit(ax, state, element);
  std::string text = nodeText(ax, element, role);
  const bool shown = emit && !text.empty();

  if (role == HEADING_ROLES) {
    if (shown) blocks.emplace_back(Heading{headingLevel(ax, element)}, std::move(text));
  } else if (isIn(STATIC_TEXT_ROLES, role) || isIn(TEXT_VALUE_ROLES, role)) {
    // Text elements carry their whole text; their children are never walked.
    if (shown) blocks.emplace_back(Paragraph{}, std::move(text));
    return;
  } else if (isIn(LABEL_ROLES, role) && shown) {
    // A captioned control stands for its subtree; one without a caption (an icon button)
    // falls through so that its children are walked.
    blocks.emplace_back(Label{}, std::move(text));
    return;
  }

  const int64_t childListDepth = isIn(LIST_ROLES, role) ? listDepth + 1 : listDepth;
  if (isIn(LIST_ITEM_ROLES, role) && shown) {
    blocks.emplace_back(ListItem{std::max<int64_t>(listDepth - 1, 0)}, std::move(text));
  }
  for (const platform::Element& child : platform::axChildren(ax, element))
    walk(ax, state, child, depth + 1, childListDepth, blocks);
}

void walkWindowChildren(platform::Accessibility& ax, State& state, const platform::Element& window,
                        std::vector<Block>& blocks) {
  state.entered.insert(window.identity());
  for (const platform::Element& child : platform::axChildren(ax, window))
    walk(ax, state, child, 0, 0, blocks);
}

}  // namespace winscribe
