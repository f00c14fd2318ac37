// The renderers of a capture: Markdown text, the blocks JSON and the content JSON.
#pragma once

#include <span>
#include <string>

#include "window-capture/blocks.h"

namespace winscribe {

// What a renderer gives when the JSON text cannot be made (its texts are not valid UTF-8).
inline constexpr std::string_view JSON_FAILURE_TEXT = R"({"success":false})";

// The blocks as Markdown: headings as "#" lines followed by an empty line, list items as
// indented "- " lines, each run of paragraphs and labels as one line of its distinct texts
// followed by an empty line. No leading, doubled or trailing empty lines; the whole text is
// trimmed of white space at both ends.
std::string renderMarkdown(std::span<const Block> blocks);

// The pretty-printed JSON object listing the blocks.
std::string renderJSON(std::span<const Block> blocks, const std::string& appName,
                       const std::string& windowTitle);

// The compact JSON object carrying the application, window title, page address and Markdown.
std::string renderContentJSON(const std::string& app, const std::string& windowTitle,
                              const std::string& url, const std::string& content);

}  // namespace winscribe
