// Tests of the command line (the choice of NAME and the flags) and of the error envelope.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window-capture/winscribe.h"

namespace winscribe {
namespace {

struct NameCase {
  std::vector<std::string> args;
  std::optional<std::string> name;
};

TEST(ChooseAppName, Table) {
  const std::vector<NameCase> CASES = {
      {{}, std::nullopt},
      {{"Safari"}, "Safari"},
      {{"--app", "Safari"}, "Safari"},
      {{"--debug", "Notes"}, "Notes"},  // a free argument after a flag
      {{"--app"}, std::nullopt},        // names nothing
      {{"Safari", "--app"}, "Safari"},  // the free argument before it
      {{"--json", "--app"}, std::nullopt},
      {{"--app", "--json"}, "--json"},                 // a flag taken as NAME
      {{"Mail", "--app", "Notes"}, "Notes"},           // "--app" beats a free argument
      {{"--app", "Notes", "--app", "Mail"}, "Notes"},  // the first "--app" counts
      {{"--app=Notes", "Mail"}, "Mail"},               // no equals-sign form
      {{"--unknown", "-x"}, "-x"},                     // one hyphen is not an option
      {{"--APP", "Notes"}, "Notes"},                   // exact, case-sensitive
      {{"--json", "--markdown", "--debug"}, std::nullopt},
      {{"", "Notes"}, ""},  // an empty argument is free text
  };
  for (const NameCase& c : CASES) {
    EXPECT_EQ(chooseAppName(c.args), c.name) << ::testing::PrintToString(c.args);
  }
}

struct FlagCase {
  std::vector<std::string> args;
  bool json;
  bool markdown;
  bool debug;
  bool visibleOnly;
};

TEST(ReadCommandLine, FlagsCountAnywhereAndRepeated) {
  const std::vector<FlagCase> CASES = {
      {{}, false, false, false, false},
      {{"Notes", "--json"}, true, false, false, false},
      {{"--markdown", "X", "--markdown"}, false, true, false, false},
      {{"--json", "--markdown"}, true, true, false, false},
      {{"--app", "--json"}, true, false, false, false},  // NAME and flag at once
      {{"--debug", "--visible-only"}, false, false, true, true},
      {{"--Json", "-json", "--json=1", "json"}, false, false, false, false},
  };
  for (const FlagCase& c : CASES) {
    State state;
    state.args = c.args;
    readCommandLine(state);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(state.wantBlocksJSON, c.json);
    EXPECT_EQ(state.wantMarkdown, c.markdown);
    EXPECT_EQ(state.debug, c.debug);
    EXPECT_EQ(state.visibleOnly, c.visibleOnly);
    EXPECT_EQ(state.appNameArg, chooseAppName(c.args));
  }
}

TEST(JsonError, EscapesQuotesBackslashesAndControlCharactersOnly) {
  const std::pair<std::string, std::string> CASES[] = {
      {"plain", R"({"success":false,"error":"plain"})"},
      {"say \"hi\"", R"({"success":false,"error":"say \"hi\""})"},
      {"a\\b", R"({"success":false,"error":"a\\b"})"},
      {"a/b", R"({"success":false,"error":"a/b"})"},  // the solidus stays
      {"tab\there\nnew\rret", R"({"success":false,"error":"tab\there\nnew\rret"})"},
      {std::string("nul\0bell\x07", 9), R"({"success":false,"error":"nul\u0000bell\u0007"})"},
      {"caf\xC3\xA9 \xE2\x86\x92", "{\"success\":false,\"error\":\"caf\xC3\xA9 \xE2\x86\x92\"}"},
      {"bad \xFF", "{\"success\":false,\"error\":\"bad \xEF\xBF\xBD\"}"},
  };
  for (const auto& [message, envelope] : CASES)
    EXPECT_EQ(jsonError(message), envelope);
}

TEST(JsonError, ThePermissionMessage) {
  EXPECT_EQ(jsonError(PERMISSION_MESSAGE),
            "{\"success\":false,\"error\":\"Accessibility permission required: System Settings "
            "\xE2\x86\x92 Privacy & Security \xE2\x86\x92 Accessibility \xE2\x86\x92 add "
            "Terminal.\"}");
}

TEST(FrameText, FourNumbersWithAFractionDigitEach) {
  EXPECT_EQ(frameText(Rect{0, 25, 800, 600}), "(0.0, 25.0, 800.0, 600.0)");
  EXPECT_EQ(frameText(Rect{-1440, 12.5, 0.25, 1e3}), "(-1440.0, 12.5, 0.25, 1000.0)");
}

}  // namespace
}  // namespace winscribe
