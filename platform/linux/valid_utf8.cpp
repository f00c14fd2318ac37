// Repair of text that is not valid UTF-8, one replacement character per stray byte.
#include "platform/linux/valid_utf8.h"

#include <utility>

#include "platform/utf8.h"

namespace platform::linux_desktop {

std::string validUtf8(std::string_view text) {
  return repairUtf8PerByte(text);
}

AXValue withValidText(AXValue value) {
  if (auto* text = std::get_if<std::string>(&value)) {
    *text = validUtf8(*text);
  } else if (auto* attributed = std::get_if<AttributedText>(&value)) {
    attributed->text = validUtf8(attributed->text);
  } else if (auto* url = std::get_if<Url>(&value)) {
    url->address = validUtf8(url->address);
  }
  return value;
}

}  // namespace platform::linux_desktop
