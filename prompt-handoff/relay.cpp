// promptrelay's entry: the words, the trust check, the choice of route, and the result and
// diagnostic lines.
#include "prompt-handoff/relay.h"

#include <algorithm>
#include <utility>

namespace handoff {

namespace {

bool hasWord(std::span<const std::string> args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace

Words parseWords(std::span<const std::string> args) {
  return Words{
      .web = hasWord(args, "web"),
      .debug = hasWord(args, "debug"),
      .nosend = hasWord(args, "nosend"),
      .nonewchat = hasWord(args, "nonewchat"),
  };
}

WebAddresses webAddressesFor(std::string origin) {
  std::string newChat = origin + "/new";
  return WebAddresses{.origin = std::move(origin), .newChat = std::move(newChat)};
}

WebAddresses builtInWebAddresses() {
  return webAddressesFor(PROMPTRELAY_WEB_ORIGIN);
}

int run(std::span<const std::string> args, RelayPlatform& platform, platform::Streams& io) {
  return run(args, platform, io, builtInWebAddresses());
}

int run(std::span<const std::string> args, RelayPlatform& platform, platform::Streams& io,
        const WebAddresses& web) {
  Relay relay{.platform = platform, .io = io, .words = parseWords(args), .web = web};
  // Nothing is opened, fronted or read before the trust check: without trust every read fails.
  if (!platform.ax.isProcessTrusted()) return fail(relay, "not_ax_trusted");
  return relay.words.web ? runWebMode(relay) : runDesktopMode(relay);
}

void log(Relay& relay, std::string_view message) {
  std::string line(message);
  line += '\n';
  relay.io.err.write(line);
}

int fail(Relay& relay, std::string_view code) {
  std::string message = "[promptrelay] ERROR: ";
  message += code;
  log(relay, message);
  // Every code is a plain identifier, so it needs no escaping.
  std::string line = R"({"ok":false,"error":")";
  line += code;
  line += "\"}\n";
  relay.io.out.write(line);
  return EXIT_ERROR;
}

int succeed(Relay& relay, std::string_view route) {
  std::string line = R"({"ok":true,"route":")";
  line += route;
  line += "\"}\n";
  relay.io.out.write(line);
  return EXIT_OK;
}

}  // namespace handoff
