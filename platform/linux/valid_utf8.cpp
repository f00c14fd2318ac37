// Repair of text that is not valid UTF-8, with GLib's validator.
#include "platform/linux/valid_utf8.h"

#include <glib.h>

#include <utility>

#include "platform/linux/glib_handles.h"

namespace platform::linux_desktop {

namespace {

// GLib counts a NUL byte as invalid when it is given a length; the pieces between NULs are
// therefore repaired one by one.
void appendRepaired(std::string& out, std::string_view piece) {
  if (g_utf8_validate_len(piece.data(), piece.size(), nullptr) != FALSE) {
    out.append(piece);
    return;
  }
  const GCharPtr repaired(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())));
  out.append(repaired.get());
}

}  // namespace

std::string validUtf8(std::string_view text) {
  if (g_utf8_validate_len(text.data(), text.size(), nullptr) != FALSE) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t start = 0;
  while (true) {
    const size_t nul = text.find('\0', start);
    appendRepaired(out, text.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) return out;
    out.push_back('\0');
    start = nul + 1;
  }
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
