// The text blocks a capture yields: what kind of text each is, and the text itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace winscribe {

// A heading element; level 1 to 6.
struct Heading {
  int64_t level = 2;
  friend bool operator==(const Heading&, const Heading&) = default;
};

// An item of a list, table, outline or tree; depth 0 is the outermost level.
struct ListItem {
  int64_t depth = 0;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

// Running text: static text or the content of a text control.
struct Paragraph {
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// The caption of a control, link, tab, menu entry or image.
struct Label {
  friend bool operator==(const Label&, const Label&) = default;
};

using BlockKind = std::variant<Heading, ListItem, Paragraph, Label>;

// One piece of captured text. The text is never empty and carries no white space at either
// end; the walk guarantees both.
class Block {
 public:
  Block(BlockKind blockKind, std::string blockText) : kind(blockKind), text(std::move(blockText)) {}

  BlockKind kind;
  std::string text;

  friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace winscribe
