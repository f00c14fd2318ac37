// Texts with embedded objects: splicing the objects' own texts in.
#include "platform/linux/embedded_text.h"

namespace platform::linux_desktop {

namespace {

constexpr std::string_view OBJECT_REPLACEMENT = "\xEF\xBF\xBC";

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

}  // namespace

std::string spliceEmbeddedObjects(
    std::string_view text, const std::function<std::optional<std::string>(int)>& objectText) {
  if (text.find(OBJECT_REPLACEMENT) == std::string_view::npos) return std::string(text);
  std::string spliced;
  int offset = 0;
  for (size_t at = 0; at < text.size(); ++offset) {
    const size_t length = sequenceLength(text.substr(at));
    if (text.substr(at, length) == OBJECT_REPLACEMENT) {
      if (const std::optional<std::string> object = objectText(offset)) spliced += *object;
    } else {
      spliced.append(text.substr(at, length));
    }
    at += length;
  }
  return spliced;
}

}  // namespace platform::linux_desktop
