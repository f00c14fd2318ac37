// The suite's JSON writer: escaping, number forms and the compact and pretty layouts.
#include "platform/json_writer.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace platform {
namespace {

// Integral doubles below this magnitude are exactly representable as integers, and so are
// written without a fraction. From here on a double no longer holds every integer.
constexpr double INTEGRAL_LIMIT = 9007199254740992.0;  // 2^53

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The two-character escape of a character that has one in the given escaping, or none.
const char* shortEscape(char c, JsonEscaping escaping) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      break;
  }
  if (escaping == JsonEscaping::minimal) return nullptr;
  switch (c) {
    case '/':
      return "\\/";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default:
      return nullptr;
  }
}

void appendEscaped(std::string& out, const std::string& text) {
  appendJsonString(out, text, JsonEscaping::full);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonEscaping escaping) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* escape = shortEscape(c, escaping)) {
      out += escape;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0x0f];
    } else {
      // DEL and the bytes of non-ASCII UTF-8 sequences are copied as they are.
      out += c;
    }
  }
  out += '"';
}

namespace {

void appendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::fabs(value) < INTEGRAL_LIMIT && std::trunc(value) == value) {
    // Negative zero compares equal to zero and is written as 0.
    appendInteger(out, static_cast<int64_t>(value));
    return;
  }
  // The shortest text that reads back as the same double; 32 bytes hold any double.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) {
    out += "null";
    return;
  }
  out.append(buffer, result.ptr);
}

void appendIndent(std::string& out, int depth, JsonLayout layout) {
  if (layout == JsonLayout::pretty) out.append(static_cast<size_t>(depth) * 2, ' ');
}

void appendValue(std::string& out, const Json& json, int depth, JsonLayout layout);

// Writes the opening bracket, one line per entry (written by `appendEntry(out, entry)`), and
// the closing bracket. Pretty layout: an empty container still gets its blank line, "{\n\n}"
// with the closing bracket at the parent's indent, as the usual pretty printer lays it out.
template <typename Container, typename AppendEntry>
void appendContainer(std::string& out, const Container& entries, char open, char close, int depth,
                     JsonLayout layout, AppendEntry appendEntry) {
  const bool pretty = layout == JsonLayout::pretty;
  out += open;
  if (pretty) out += '\n';
  bool first = true;
  for (const auto& entry : entries) {
    if (!first) out += pretty ? ",\n" : ",";
    first = false;
    appendIndent(out, depth + 1, layout);
    appendEntry(out, entry);
  }
  if (pretty) {
    out += '\n';
    appendIndent(out, depth, layout);
  }
  out += close;
}

void appendValue(std::string& out, const Json& json, int depth, JsonLayout layout) {
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          appendInteger(out, value);
        } else if constexpr (std::is_same_v<T, double>) {
          appendDouble(out, value);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendEscaped(out, value);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          appendContainer(out, value, '[', ']', depth, layout,
                          [&](std::string& o, const Json& element) {
                            appendValue(o, element, depth + 1, layout);
                          });
        } else {
          static_assert(std::is_same_v<T, JsonObject>);
          appendContainer(out, value, '{', '}', depth, layout,
                          [&](std::string& o, const std::pair<std::string, Json>& member) {
                            appendEscaped(o, member.first);
                            o += layout == JsonLayout::pretty ? " : " : ":";
                            appendValue(o, member.second, depth + 1, layout);
                          });
        }
      },
      json.value);
}

}  // namespace

std::string writeJson(const Json& value, JsonLayout layout) {
  std::string out;
  appendValue(out, value, 0, layout);
  return out;
}

std::string jsonQuote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendEscaped(out, text);
  return out;
}

}  // namespace platform
