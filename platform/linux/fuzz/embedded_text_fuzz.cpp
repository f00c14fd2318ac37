// Fuzz target: splicing embedded objects' texts into a web container's text. The first byte
// chooses which embedded objects are blocks and which are left out; the rest is the text, any
// bytes at all (malformed UTF-8 included). Besides not crashing, it checks:
//  - the runs around the objects, joined with the object character, give the text back;
//  - with every object left out, the splice is the text without its object characters;
//  - with inline objects, the splice is the text with each object character replaced in turn;
//  - with blocks, every object's text is in the splice, and the splice with line breaks taken
//    out is the inline splice with line breaks taken out;
//  - a list item's text without its marker, and an ordinal, are a suffix and a prefix of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/embedded_text.h"

namespace {

using platform::linux_desktop::EmbeddedPiece;

// Enough for any shape of objects and runs; longer inputs tell nothing new.
constexpr size_t MAX_INPUT_BYTES = 4096;
constexpr std::string_view OBJECT = "\xEF\xBF\xBC";

void check(bool holds) {
  if (!holds) abort();
}

std::string withoutBreaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

// The object's text for an offset: short and distinct, never an object character itself.
std::string pieceText(int offset) {
  return "<" + std::to_string(offset) + ">";
}

std::string replacedInTurn(std::string_view text) {
  std::string out;
  size_t start = 0;
  int objects = 0;
  for (size_t at = text.find(OBJECT); at != std::string_view::npos; at = text.find(OBJECT, start)) {
    out.append(text.substr(start, at - start));
    out += "#" + std::to_string(objects++);
    start = at + OBJECT.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > MAX_INPUT_BYTES) return 0;
  const uint8_t shape = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<std::string> runs = platform::linux_desktop::textRunsAround(text);
  std::string joined;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) joined.append(OBJECT);
    joined += runs[i];
  }
  check(joined == text);

  std::string withoutObjects;
  for (const std::string& run : runs)
    withoutObjects += run;
  check(platform::linux_desktop::spliceEmbeddedPieces(
            text, [](int) -> std::optional<EmbeddedPiece> { return std::nullopt; }) ==
        withoutObjects);

  // Offsets count characters, so the inline splice numbers the objects in order instead.
  int inlineCount = 0;
  const std::string inlined = platform::linux_desktop::spliceEmbeddedObjects(
      text, [&](int) -> std::optional<std::string> { return "#" + std::to_string(inlineCount++); });
  check(inlined == replacedInTurn(text));

  std::vector<std::string> blockTexts;
  const auto pieceAt = [&](int offset, bool keepBlocks) -> std::optional<EmbeddedPiece> {
    const bool block = (shape >> (offset % 7) & 1) != 0;
    const bool shownElsewhere = block && (shape & 0x80) != 0;
    EmbeddedPiece piece{shownElsewhere ? "" : pieceText(offset), block && keepBlocks};
    if (keepBlocks && !piece.text.empty()) blockTexts.push_back(piece.text);
    return piece;
  };
  const std::string blocks = platform::linux_desktop::spliceEmbeddedPieces(
      text, [&](int offset) { return pieceAt(offset, true); });
  const std::string sameInline = platform::linux_desktop::spliceEmbeddedPieces(
      text, [&](int offset) { return pieceAt(offset, false); });
  for (const std::string& piece : blockTexts)
    check(blocks.find(piece) != std::string::npos);
  check(withoutBreaks(blocks) == withoutBreaks(sameInline));

  const std::optional<std::string_view> marker =
      (shape & 1) != 0 ? std::optional<std::string_view>(text.substr(0, shape % 5)) : std::nullopt;
  const std::string item = platform::linux_desktop::withoutListMarker(text, marker);
  check(item.size() <= text.size() && text.substr(text.size() - item.size()) == item);
  if (const auto ordinal = platform::linux_desktop::leadingOrdinal(text)) {
    check(text.substr(0, ordinal->size()) == *ordinal && !ordinal->empty());
  }
  return 0;
}
