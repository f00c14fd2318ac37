// Texts with embedded objects: splicing the objects' own texts in.
#include "platform/linux/embedded_text.h"

#include <array>
#include <cctype>

namespace platform::linux_desktop {

namespace {

constexpr std::string_view OBJECT_REPLACEMENT = "\xEF\xBF\xBC";

// Bullets that list styles draw: disc, circle, square (filled and hollow, small and large),
// triangle, hyphen bullet and en dash.
constexpr std::array<std::string_view, 9> BULLET_GLYPHS{
    "\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x96\xAB", "\xE2\x96\xA0",
    "\xE2\x96\xA1", "\xE2\x80\xA3", "\xE2\x81\x83", "\xE2\x80\x93"};

// The length in bytes of the UTF-8 sequence at the start of the text; 1 for a byte that does not
// start a well-formed sequence, so malformed text still advances one byte per character.
size_t sequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Builds a spliced text: plain text and inline pieces are appended as they are; a block piece
// ends the current line and leaves a break owed before whatever text follows it.
class Splice {
 public:
  void text(std::string_view part) {
    if (part.empty()) return;
    if (breakOwed_ && !out_.empty() && out_.back() != '\n' && part.front() != '\n') {
      out_ += '\n';
    }
    breakOwed_ = false;
    out_.append(part);
  }
  void block(std::string_view part) {
    breakOwed_ = true;
    text(part);
    breakOwed_ = true;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool breakOwed_ = false;
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Where the blanks (spaces, tabs, no-break spaces) from `at` on end.
size_t afterBlanks(std::string_view text, size_t at) {
  constexpr std::string_view NO_BREAK_SPACE = "\xC2\xA0";
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
    } else if (startsWith(text.substr(at), NO_BREAK_SPACE)) {
      at += NO_BREAK_SPACE.size();
    } else {
      break;
    }
  }
  return at;
}

}  // namespace

std::string spliceEmbeddedObjects(
    std::string_view text, const std::function<std::optional<std::string>(int)>& objectText) {
  return spliceEmbeddedPieces(text, [&](int offset) -> std::optional<EmbeddedPiece> {
    std::optional<std::string> object = objectText(offset);
    if (!object) return std::nullopt;
    return EmbeddedPiece{std::move(*object), false};
  });
}

std::string spliceEmbeddedPieces(std::string_view text,
                                 const std::function<std::optional<EmbeddedPiece>(int)>& objectAt) {
  if (text.find(OBJECT_REPLACEMENT) == std::string_view::npos) return std::string(text);
  Splice spliced;
  int offset = 0;
  size_t runStart = 0;
  for (size_t at = 0; at < text.size(); ++offset) {
    const size_t length = sequenceLength(text.substr(at));
    if (text.substr(at, length) == OBJECT_REPLACEMENT) {
      spliced.text(text.substr(runStart, at - runStart));
      if (const std::optional<EmbeddedPiece> piece = objectAt(offset)) {
        if (piece->block) {
          spliced.block(piece->text);
        } else {
          spliced.text(piece->text);
        }
      }
      runStart = at + length;
    }
    at += length;
  }
  spliced.text(text.substr(runStart));
  return spliced.take();
}

std::vector<std::string> textRunsAround(std::string_view text) {
  std::vector<std::string> runs;
  size_t start = 0;
  for (size_t at = text.find(OBJECT_REPLACEMENT); at != std::string_view::npos;
       at = text.find(OBJECT_REPLACEMENT, start)) {
    runs.emplace_back(text.substr(start, at - start));
    start = at + OBJECT_REPLACEMENT.size();
  }
  runs.emplace_back(text.substr(start));
  return runs;
}

std::optional<std::string_view> leadingOrdinal(std::string_view text) {
  constexpr std::string_view DIGITS = "0123456789";
  constexpr std::string_view ROMAN = "ivxlcdmIVXLCDM";
  size_t end = text.find_first_not_of(DIGITS);
  if (end == 0) end = text.find_first_not_of(ROMAN);
  if (end == 0 && !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) != 0) {
    end = 1;
  }
  if (end == 0 || end == std::string_view::npos || end + 1 >= text.size()) return std::nullopt;
  if (text[end] != '.' && text[end] != ')') return std::nullopt;
  const size_t rest = afterBlanks(text, end + 1);
  if (rest == end + 1) return std::nullopt;
  return text.substr(0, rest);
}

std::string withoutListMarker(std::string_view text, std::optional<std::string_view> marker) {
  if (marker && !marker->empty() && startsWith(text, *marker)) {
    return std::string(text.substr(marker->size()));
  }
  for (std::string_view bullet : BULLET_GLYPHS) {
    if (!startsWith(text, bullet)) continue;
    const size_t rest = afterBlanks(text, bullet.size());
    // A bullet glued to a word is the word's own character, not a marker.
    if (rest == bullet.size() && rest < text.size()) break;
    return std::string(text.substr(rest));
  }
  return std::string(text);
}

}  // namespace platform::linux_desktop
