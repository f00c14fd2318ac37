// promptrelay: hands the prompt on the pasteboard to the Claude assistant's composer, through the
// desktop application or the assistant's web page, and reports the route as one JSON line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/streams.h"
#include "platform/workspace.h"

namespace handoff {

// Bundle identifier of the Claude desktop application.
inline constexpr std::string_view CLAUDE_BUNDLE_ID = "com.anthropic.claudefordesktop";
// Virtual key codes of the V and Return keys.
inline constexpr uint16_t VK_V = 9;
inline constexpr uint16_t VK_RETURN = 36;

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_ERROR = 1;

// The bare words of the command line; each is present when some argument equals it exactly.
struct Words {
  bool web = false;        // take the web route instead of the desktop route
  bool debug = false;      // dump the target application's tree to standard error
  bool nosend = false;     // paste, but do not press Return
  bool nonewchat = false;  // desktop route: keep the current conversation
};

Words parseWords(std::span<const std::string> args);

// The assistant's web addresses: the origin (scheme and host) picks the default browser, the
// new-chat page is what is opened.
struct WebAddresses {
  std::string origin;
  std::string newChat;
};

// The new-chat page of an origin: the origin followed by /new.
WebAddresses webAddressesFor(std::string origin);
// The addresses of the origin this program was built with.
WebAddresses builtInWebAddresses();

// The services one run drives.
struct RelayPlatform {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::InputEvents& input;
  platform::Clock& clock;
};

// The program-wide state of one run.
struct Relay {
  RelayPlatform& platform;
  platform::Streams& io;
  Words words;
  WebAddresses web;
};

// The whole program: trust check, one route, one result line. Returns the exit status.
int run(std::span<const std::string> args, RelayPlatform& platform, platform::Streams& io);
// The same with other web addresses than the built-in ones.
int run(std::span<const std::string> args, RelayPlatform& platform, platform::Streams& io,
        const WebAddresses& web);

// The routes. Each ends with its success line (status EXIT_OK) or through fail.
int runDesktopMode(Relay& relay);
int runWebMode(Relay& relay);

// Writes the diagnostic line for the code and the error line; gives EXIT_ERROR, which the
// caller returns as the run's status.
int fail(Relay& relay, std::string_view code);
// One diagnostic line on standard error, written at once.
void log(Relay& relay, std::string_view message);
// The success line of a route ("desktop" or "web"); gives EXIT_OK.
int succeed(Relay& relay, std::string_view route);

}  // namespace handoff
