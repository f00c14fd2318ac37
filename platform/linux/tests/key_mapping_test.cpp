// Tests of how virtual key codes and modifier flags become X key symbols.
#include "platform/linux/key_mapping.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/input_events.h"

namespace platform::linux_desktop {
namespace {

// The desktop test posts the same codes, 9 and 36, for its Command-V and Return, so a change to
// either mapping also breaks pasting and submitting there.
TEST(KeyMappingTest, KeysOfThePasteAndSubmitStep) {
  EXPECT_EQ(keysymForVirtualKey(9), XK_v);
  EXPECT_EQ(keysymForVirtualKey(36), XK_Return);
}

TEST(KeyMappingTest, LettersDigitsAndNavigation) {
  const std::pair<uint16_t, unsigned long> cases[] = {
      {0, XK_a},      {11, XK_b},     {8, XK_c},          {29, XK_0},      {25, XK_9},
      {48, XK_Tab},   {49, XK_space}, {51, XK_BackSpace}, {53, XK_Escape}, {117, XK_Delete},
      {123, XK_Left}, {126, XK_Up},   {122, XK_F1},       {111, XK_F12},   {76, XK_KP_Enter},
  };
  for (const auto& [code, keysym] : cases) {
    // An optional without a value compares unequal to any symbol, so an unmapped code fails here
    // with its number printed and the loop goes on.
    EXPECT_EQ(keysymForVirtualKey(code), keysym) << "virtual key " << code;
  }
}

TEST(KeyMappingTest, EveryMappedKeyHasItsOwnSymbolExceptTheModifiers) {
  std::set<unsigned long> seen;
  // Walks codes 0 to 127. Codes without a key are passed over, and insert reports false in second
  // when an earlier code already gave the same symbol.
  for (uint16_t code = 0; code < 128; ++code) {
    const auto keysym = keysymForVirtualKey(code);
    if (!keysym || *keysym == XK_Control_L) continue;  // Command and Control share one key
    EXPECT_TRUE(seen.insert(*keysym).second) << "virtual key " << code;
  }
}

TEST(KeyMappingTest, CodesWithoutAKeyAreNone) {
  EXPECT_EQ(keysymForVirtualKey(10), std::nullopt);  // the ISO section key
  EXPECT_EQ(keysymForVirtualKey(200), std::nullopt);
  // 0xFFFF is the largest uint16_t, so the lookup has to answer none for the whole range of its
  // argument, not just for small codes.
  EXPECT_EQ(keysymForVirtualKey(0xFFFF), std::nullopt);
}

TEST(KeyMappingTest, CommandBecomesControl) {
  EXPECT_EQ(modifierKeysymsForFlags(EVENT_FLAG_COMMAND), std::vector<unsigned long>{XK_Control_L});
  EXPECT_EQ(modifierKeysymsForFlags(0), std::vector<unsigned long>{});
}

TEST(KeyMappingTest, CombinedFlagsHoldEachKeyOnce) {
  // Both flags lead to XK_Control_L, and the list must hold it once, not once for each flag.
  EXPECT_EQ(modifierKeysymsForFlags(EVENT_FLAG_COMMAND | EVENT_FLAG_CONTROL),
            std::vector<unsigned long>{XK_Control_L});
  // The vectors are compared in order: Control, Alt, Shift comes out although the flags are
  // written as Command, Shift, Option.
  EXPECT_EQ(modifierKeysymsForFlags(EVENT_FLAG_COMMAND | EVENT_FLAG_SHIFT | EVENT_FLAG_OPTION),
            (std::vector<unsigned long>{XK_Control_L, XK_Alt_L, XK_Shift_L}));
  // Flags without a key of their own (caps lock, the numeric pad) are ignored.
  EXPECT_EQ(modifierKeysymsForFlags(0x10000 | 0x200000), std::vector<unsigned long>{});
}

}  // namespace
}  // namespace platform::linux_desktop
