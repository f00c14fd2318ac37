// The renderers of a capture: Markdown text, the blocks JSON and the content JSON.
#include "window-capture/render.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json_writer.h"
#include "window-capture/text.h"

namespace winscribe {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

// Moves the pending run of paragraph and label texts into the output: its distinct texts,
// first occurrences in place, joined by blanks on one line, then an empty line.
void flushText(std::vector<std::string>& pending, std::vector<std::string>& lines) {
  if (pending.empty()) return;
  std::vector<std::string> kept;
  for (std::string& text : pending) {
    if (std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(std::move(text));
  }
  std::string line;
  for (const std::string& text : kept) {
    if (!line.empty()) line += ' ';
    line += text;
  }
  lines.push_back(std::move(line));
  lines.emplace_back();
  pending.clear();
}

Json blockObject(const Block& block) {
  return std::visit(
      [&](const auto& kind) -> Json {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Heading>) {
          return JsonObject{{"text", block.text}, {"type", "heading"}, {"level", kind.level}};
        } else if constexpr (std::is_same_v<Kind, ListItem>) {
          return JsonObject{{"text", block.text}, {"type", "listItem"}, {"depth", kind.depth}};
        } else if constexpr (std::is_same_v<Kind, Paragraph>) {
          return JsonObject{{"text", block.text}, {"type", "paragraph"}};
        } else {
          static_assert(std::is_same_v<Kind, Label>);
          return JsonObject{{"text", block.text}, {"type", "label"}};
        }
      },
      block.kind);
}

// The written text, or the failure text when it would not be valid UTF-8.
std::string writeOrFail(const Json& value, platform::JsonLayout layout) {
  std::string text = platform::writeJson(value, layout);
  if (!isValidUtf8(text)) return std::string(JSON_FAILURE_TEXT);
  return text;
}

}  // namespace

std::string renderMarkdown(std::span<const Block> blocks) {
  std::vector<std::string> lines;
  std::vector<std::string> pending;
  for (const Block& block : blocks) {
    if (const auto* heading = std::get_if<Heading>(&block.kind)) {
      flushText(pending, lines);
      lines.push_back(std::string(static_cast<size_t>(heading->level), '#') + " " + block.text);
      lines.emplace_back();
    } else if (const auto* item = std::get_if<ListItem>(&block.kind)) {
      flushText(pending, lines);
      lines.push_back(std::string(static_cast<size_t>(item->depth) * 2, ' ') + "- " + block.text);
    } else {
      pending.push_back(block.text);
    }
  }
  flushText(pending, lines);

  // Empty lines only between kept lines, never two in a row; then one line feed between each
  // two lines.
  std::string text;
  bool keptAny = false;
  bool lastKeptEmpty = false;
  for (const std::string& line : lines) {
    if (line.empty() && (!keptAny || lastKeptEmpty)) continue;
    if (keptAny) text += '\n';
    text += line;
    keptAny = true;
    lastKeptEmpty = line.empty();
  }
  return trimWhiteSpace(text);
}

std::string renderJSON(std::span<const Block> blocks, const std::string& appName,
                       const std::string& windowTitle) {
  JsonArray entries;
  entries.reserve(blocks.size());
  for (const Block& block : blocks)
    entries.push_back(blockObject(block));
  const Json top = JsonObject{
      {"success", true},
      {"app", appName},
      {"windowTitle", windowTitle},
      {"blockCount", static_cast<int64_t>(blocks.size())},
      {"blocks", std::move(entries)},
  };
  return writeOrFail(top, platform::JsonLayout::pretty);
}

std::string renderContentJSON(const std::string& app, const std::string& windowTitle,
                              const std::string& url, const std::string& content) {
  const Json top = JsonObject{
      {"success", true}, {"app", app},         {"windowTitle", windowTitle},
      {"url", url},      {"content", content},
  };
  return writeOrFail(top, platform::JsonLayout::compact);
}

}  // namespace winscribe
