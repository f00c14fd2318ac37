// How the suite's virtual key codes and modifier flags become X key symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::linux_desktop {

// Modifier flags of a keyboard event besides EVENT_FLAG_COMMAND (input_events.h), with the
// event service's bit values.
inline constexpr uint64_t EVENT_FLAG_SHIFT = 0x20000;
inline constexpr uint64_t EVENT_FLAG_CONTROL = 0x40000;
inline constexpr uint64_t EVENT_FLAG_OPTION = 0x80000;

// The X key symbol of a virtual key code (the codes of the ANSI keyboard layout that the suite
// uses, e.g. 9 for V and 36 for Return), or none for a code without a counterpart.
std::optional<unsigned long> keysymForVirtualKey(uint16_t virtualKey);

// The modifier keys to hold around a key so that it carries these flags, in press order.
// X key events carry no free modifier flags: the modifier keys themselves are pressed. The
// Command flag becomes Control, since Control is what Linux applications use for their
// shortcuts (Command-V pastes as Control+V). Flags without a counterpart are ignored.
std::vector<unsigned long> modifierKeysymsForFlags(uint64_t flags);

}  // namespace platform::linux_desktop
