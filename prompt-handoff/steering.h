// The steering routines both routes share: element searches, the composer test, the paste
// and submit step, key posting and the debug dump.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/input_events.h"
#include "prompt-handoff/relay.h"

namespace handoff {

using ElementPredicate = std::function<bool(const platform::Element&)>;

// Every search of the routes starts at the application element and goes this deep.
inline constexpr int SEARCH_MAX_DEPTH = 60;
// The pause after each failed attempt of a wait.
inline constexpr double WAIT_INTERVAL_SECONDS = 0.15;
// The debug dump lists the children of elements down to this depth, so its deepest lines are
// one level deeper.
inline constexpr int DUMP_MAX_PARENT_DEPTH = 40;
// The phrase in the composer's description.
inline constexpr std::string_view COMPOSER_PHRASE = "Write your prompt";

// Depth-first, pre-order: the root and its descendants down to maxDepth levels below it are
// tested, and the first match in document order is given. The tree is read afresh each call.
std::optional<platform::Element> axFind(platform::Accessibility& ax, const platform::Element& root,
                                        int maxDepth, const ElementPredicate& predicate);

// Up to `attempts` searches with axFind at SEARCH_MAX_DEPTH, sleeping `interval` seconds after
// every attempt that finds nothing, the last one included.
std::optional<platform::Element> axWait(platform::Accessibility& ax, platform::Clock& clock,
                                        const platform::Element& root, int attempts,
                                        double interval, const ElementPredicate& predicate);

// A text area whose description contains COMPOSER_PHRASE (case-sensitive). The description is
// read only for a text area.
bool composerMatch(platform::Accessibility& ax, const platform::Element& element);

// An element of this role whose attribute equals the text exactly. The attribute is read only
// for an element of the role; an absent attribute never matches.
ElementPredicate roleWithText(platform::Accessibility& ax, std::string role, std::string attribute,
                              std::string text);

// Performs "AXPress" on the element; the result is not looked at.
void press(platform::Accessibility& ax, const platform::Element& element);

// Posts a key-down and a key-up event for the key with exactly these flags, no pause between
// them; an event that cannot be made is skipped.
void postKey(platform::InputEvents& input, uint16_t key, uint64_t flags = 0);

// Focuses and presses the composer, pastes with Command-V and, unless "nosend", presses Return.
void focusPasteSubmit(Relay& relay, const platform::Element& composer);

// With "debug": one line per element from the root, pre-order, indented two spaces per level:
// role (or "?"), " title=" and the title, " desc=" and the description.
void dumpTreeIfDebug(Relay& relay, const platform::Element& root);

// The last step of both routes: waits up to `attempts` times for the composer under the
// application element, pastes into it and writes the route's success line; without a composer
// the run fails with "textarea_not_found". Gives the exit status.
int pasteIntoComposer(Relay& relay, const platform::Element& application, int attempts,
                      std::string_view route);

}  // namespace handoff
