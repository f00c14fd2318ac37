// Fuzz target: an element graph built from the input on the fake desktop (any role, texts in
// any encoding, loops, shared children, deep chains), walked into blocks as winscribe does,
// searched for the page address, and rendered three ways. Every element is entered at most
// once; the blocks keep the walk's promises; each JSON output is either well-formed JSON
// carrying exactly the texts, or, when a text is not valid UTF-8, the failure text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fake/fake_desktop.h"
#include "window-capture/blocks.h"
#include "window-capture/render.h"
#include "window-capture/state.h"
#include "window-capture/text.h"
#include "window-capture/walk.h"
#include "window-capture/web_url.h"

namespace {

using nlohmann::json;
using platform::Element;
using platform::fake::ElementBuilder;
using platform::fake::FakeDesktop;

// The roles an element may have: every role the walk and the address search tell apart, and
// one they do not know. An index past the end leaves the role unreadable.
constexpr std::array<std::string_view, 31> ROLES = {
    "AXHeading",     "AXStaticText", "AXParagraph", "AXTextArea",    "AXTextField", "AXSearchField",
    "AXComboBox",    "AXList",       "AXTable",     "AXOutline",     "AXTree",      "AXListItem",
    "AXRow",         "AXTableRow",   "AXTreeItem",  "AXCell",        "AXButton",    "AXMenuButton",
    "AXPopUpButton", "AXLink",       "AXMenuItem",  "AXMenuBarItem", "AXTab",       "AXCheckBox",
    "AXRadioButton", "AXImage",      "AXScrollBar", "AXGrowArea",    "AXSplitter",  "AXWebArea",
    "AXGroup"};
constexpr std::array<std::string_view, 3> SUBROLES = {"AXSecureTextField", "AXURIField",
                                                      "AXAddressField"};
constexpr std::array<std::string_view, 5> TEXT_ATTRIBUTES = {"AXValue", "AXTitle", "AXDescription",
                                                             "AXPlaceholderValue", "AXHelp"};

// Enough elements for chains deeper than the walk's depth limit, few enough that one input
// stays well under a millisecond.
constexpr size_t MAX_ELEMENTS = 200;
constexpr size_t MAX_TEXT = 24;
constexpr size_t MAX_CHILDREN = 4;

void check(bool holds) {
  if (!holds) std::abort();
}

// Takes the input a byte or a text at a time; past the end every byte is zero.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string text() {
    const size_t length = std::min<size_t>(byte() % (MAX_TEXT + 1), size_ - at_);
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return bytes;
  }
  double coordinate() { return static_cast<int8_t>(byte()) * 0.5; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Per element: a role byte, a byte of flags, the flagged texts and values, and the children,
// each an index into the elements, where the count itself stands for the window.
void describe(Input& in, ElementBuilder element, const std::vector<Element>& all,
              const Element& window) {
  const uint8_t role = in.byte();
  if (role % (ROLES.size() + 1) < ROLES.size()) {
    element.role(std::string(ROLES[role % (ROLES.size() + 1)]));
  }
  const uint8_t flags = in.byte();
  if ((flags & 0x01) != 0) element.hidden((in.byte() & 1) != 0);
  if ((flags & 0x02) != 0) {
    element.frame(in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
  }
  if ((flags & 0x04) != 0) element.subrole(std::string(SUBROLES[in.byte() % SUBROLES.size()]));
  if ((flags & 0x08) != 0) element.headingLevel(static_cast<int8_t>(in.byte()));
  if ((flags & 0x10) != 0) element.value(platform::Number{static_cast<double>(in.byte())});
  if ((flags & 0x20) != 0) {
    for (std::string_view attribute : TEXT_ATTRIBUTES) {
      std::string text = in.text();
      if (!text.empty()) element.attribute(std::string(attribute), std::move(text));
    }
  }
  if ((flags & 0x40) != 0) element.url(in.text());
  if ((flags & 0x80) != 0) element.failRead("AXChildren");
  const size_t childCount = in.byte() % (MAX_CHILDREN + 1);
  std::vector<Element> children;
  for (size_t i = 0; i < childCount; ++i) {
    const size_t index = in.byte() % (all.size() + 1);
    children.push_back(index < all.size() ? all[index] : window);
  }
  element.children(std::move(children));
}

void checkBlocks(const std::vector<winscribe::Block>& blocks, const winscribe::State& state,
                 size_t elements) {
  check(state.visited >= 0 && static_cast<size_t>(state.visited) <= elements);
  check(blocks.size() <= static_cast<size_t>(state.visited));
  for (const winscribe::Block& block : blocks) {
    check(!block.text.empty() && winscribe::trimWhiteSpace(block.text) == block.text);
    if (const auto* heading = std::get_if<winscribe::Heading>(&block.kind)) {
      check(heading->level >= 1 && heading->level <= 6);
    }
    if (const auto* item = std::get_if<winscribe::ListItem>(&block.kind)) {
      check(item->depth >= 0 && static_cast<size_t>(item->depth) <= elements);
    }
  }
}

// Well-formed JSON holding exactly the texts, or the failure text when one is not UTF-8.
void checkRenderers(const std::vector<winscribe::Block>& blocks, const std::string& app,
                    const std::string& title, const std::string& url) {
  const std::string markdown = winscribe::renderMarkdown(blocks);
  check(winscribe::trimWhiteSpace(markdown) == markdown);

  bool blocksValid = winscribe::isValidUtf8(app) && winscribe::isValidUtf8(title);
  for (const winscribe::Block& block : blocks)
    blocksValid = blocksValid && winscribe::isValidUtf8(block.text);
  const std::string blocksJson = winscribe::renderJSON(blocks, app, title);
  if (!blocksValid) {
    check(blocksJson == winscribe::JSON_FAILURE_TEXT);
  } else {
    const json parsed = json::parse(blocksJson, nullptr, false);
    check(!parsed.is_discarded() && parsed["success"] == true && parsed["app"] == app &&
          parsed["windowTitle"] == title && parsed["blockCount"] == blocks.size() &&
          parsed["blocks"].size() == blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
      check(parsed["blocks"][i]["text"] == blocks[i].text);
  }

  const bool contentValid = winscribe::isValidUtf8(app) && winscribe::isValidUtf8(title) &&
                            winscribe::isValidUtf8(url) && winscribe::isValidUtf8(markdown);
  const std::string content = winscribe::renderContentJSON(app, title, url, markdown);
  if (!contentValid) {
    check(content == winscribe::JSON_FAILURE_TEXT);
  } else {
    const json parsed = json::parse(content, nullptr, false);
    check(!parsed.is_discarded() && parsed["url"] == url && parsed["content"] == markdown);
    check(content.find('\n') == std::string::npos);
  }
}

}  // namespace

// Input: a byte of switches, the application name and window title, the element count, the
// window's frame and children, then each element in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  FakeDesktop desktop;
  // The log of thousands of reads (the address search may go round a loop until its budget
  // is spent) would cost more than everything else together.
  desktop.setCallLog(false);
  winscribe::State state;
  const uint8_t switches = in.byte();
  state.visibleOnly = (switches & 1) != 0;
  const std::string app = in.text();
  const std::string title = in.text();

  const size_t count = 1 + in.byte() % MAX_ELEMENTS;
  std::vector<Element> all;
  all.reserve(count);
  for (size_t i = 0; i < count; ++i)
    all.push_back(desktop.element());
  ElementBuilder window = desktop.element().role("AXWindow");
  if ((switches & 2) != 0) {
    state.windowFrame = {in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
  }
  describe(in, window, all, window);
  for (const Element& element : all)
    describe(in, desktop.edit(element), all, window);

  std::vector<winscribe::Block> blocks;
  winscribe::walkWindowChildren(desktop, state, window, blocks);
  checkBlocks(blocks, state, count);
  const std::string url = winscribe::findWebURL(desktop, window).value_or("");
  checkRenderers(blocks, app, title, url);
  return 0;
}
