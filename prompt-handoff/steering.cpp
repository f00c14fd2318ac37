// The steering routines both routes share: element searches, the composer test, the paste
// and submit step, key posting and the debug dump.
#include "prompt-handoff/steering.h"

#include <utility>

#include "platform/ax_routines.h"

namespace handoff {

using platform::Accessibility;
using platform::Element;

// The recursion hands a match straight up through every level, so searching stops at the first hit
// and later siblings are not read.
std::optional<Element> axFind(Accessibility& ax, const Element& root, int maxDepth,
                              const ElementPredicate& predicate) {
  // The element is tested before the depth is checked, so a maxDepth of 0 still tests the root
  // alone and 1 adds its direct children. A matching element never has its children read.
  if (predicate(root)) return root;
  if (maxDepth <= 0) return std::nullopt;
  for (const Element& child : platform::axChildren(ax, root)) {
    if (std::optional<Element> found = axFind(ax, child, maxDepth - 1, predicate)) return found;
  }
  return std::nullopt;
}

std::optional<Element> axWait(Accessibility& ax, platform::Clock& clock, const Element& root,
                              int attempts, double interval, const ElementPredicate& predicate) {
  // An attempt that succeeds does not sleep: a match on the third attempt at 0.15 s has cost 0.3
  // s, while 30 failed attempts cost 4.5 s. With zero attempts nothing is searched.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (std::optional<Element> found = axFind(ax, root, SEARCH_MAX_DEPTH, predicate)) return found;
    clock.sleepSeconds(interval);
  }
  return std::nullopt;
}

bool composerMatch(Accessibility& ax, const Element& element) {
  const std::optional<std::string> role = platform::axString(ax, element, "AXRole");
  // An absent role compares unequal to the literal, so an element without a role is rejected here
  // too.
  if (role != "AXTextArea") return false;
  const std::optional<std::string> description = platform::axString(ax, element, "AXDescription");
  return description && description->find(COMPOSER_PHRASE) != std::string::npos;
}

ElementPredicate roleWithText(Accessibility& ax, std::string role, std::string attribute,
                              std::string text) {
  // The strings are moved into the predicate, but ax is held by reference, so the predicate must
  // not outlive the accessibility service.
  return [&ax, role = std::move(role), attribute = std::move(attribute),
          text = std::move(text)](const Element& element) {
    if (platform::axString(ax, element, "AXRole") != role) return false;
    return platform::axString(ax, element, attribute) == text;
  };
}

void press(Accessibility& ax, const Element& element) {
  ax.performAction(element, "AXPress");
}

void postKey(platform::InputEvents& input, uint16_t key, uint64_t flags) {
  // The flags are set to exactly the given ones, so Return carries no leftover modifier.
  input.postKeyEvent(key, true, flags);
  input.postKeyEvent(key, false, flags);
}

void focusPasteSubmit(Relay& relay, const Element& composer) {
  Accessibility& ax = relay.platform.ax;
  platform::Clock& clock = relay.platform.clock;
  // Key events name no target element, so the composer has to hold the focus before Command-V is
  // posted.
  ax.setAttributeValue(composer, "AXFocused");
  press(ax, composer);
  clock.sleepSeconds(0.25);
  postKey(relay.platform.input, VK_V, platform::EVENT_FLAG_COMMAND);
  // This pause gives the paste time to land before Return submits it. It is also taken with
  // "nosend".
  clock.sleepSeconds(0.35);
  if (!relay.words.nosend) postKey(relay.platform.input, VK_RETURN, 0);
}

int pasteIntoComposer(Relay& relay, const Element& application, int attempts,
                      std::string_view route) {
  Accessibility& ax = relay.platform.ax;
  // The run fails only if no composer turns up. Once one is found, refused actions or skipped key
  // events still end in the success line.
  const std::optional<Element> composer =
      axWait(ax, relay.platform.clock, application, attempts, WAIT_INTERVAL_SECONDS,
             [&ax](const Element& element) { return composerMatch(ax, element); });
  if (!composer) return fail(relay, "textarea_not_found");
  focusPasteSubmit(relay, *composer);
  // Nothing waits after Return: the events are posted, the run is over.
  return succeed(relay, route);
}

namespace {

void dumpElement(Relay& relay, const Element& element, int depth) {
  Accessibility& ax = relay.platform.ax;
  const std::optional<std::string> role = platform::axString(ax, element, "AXRole");
  const std::optional<std::string> title = platform::axString(ax, element, "AXTitle");
  const std::optional<std::string> description = platform::axString(ax, element, "AXDescription");
  // An element at depth 3 is indented by six spaces.
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  line += role.value_or("?");
  line += " title=";
  line += title.value_or("");
  line += " desc=";
  line += description.value_or("");
  log(relay, line);
  // An element at depth 40 still has its children listed; those at depth 41 print their own line
  // and stop. Searches go down to 60, so they can match elements the dump does not show.
  if (depth > DUMP_MAX_PARENT_DEPTH) return;
  for (const Element& child : platform::axChildren(ax, element)) {
    dumpElement(relay, child, depth + 1);
  }
}

}  // namespace

void dumpTreeIfDebug(Relay& relay, const Element& root) {
  if (relay.words.debug) dumpElement(relay, root, 0);
}

}  // namespace handoff
