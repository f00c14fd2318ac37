// JSON text in the suite's output layout: compact, or pretty with " : " after keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct Json;
// A one-element array holding an array needs the element wrapped, JsonArray{Json(inner)}:
// compilers differ on whether JsonArray{inner} nests or copies.
using JsonArray = std::vector<Json>;
// Members in the order they are written.
using JsonObject = std::vector<std::pair<std::string, Json>>;

// A JSON value to be written. Integers are kept apart from fractional numbers so that they
// are written without a decimal point.
struct Json {
  std::variant<std::nullptr_t, bool, int64_t, double, std::string, JsonArray, JsonObject> value;

  Json() : value(nullptr) {}
  Json(std::nullptr_t) : value(nullptr) {}
  Json(bool b) : value(b) {}
  Json(int i) : value(int64_t{i}) {}
  Json(int64_t i) : value(i) {}
  Json(double d) : value(d) {}
  Json(std::string s) : value(std::move(s)) {}
  Json(const char* s) : value(std::string(s)) {}
  Json(JsonArray a) : value(std::move(a)) {}
  Json(JsonObject o) : value(std::move(o)) {}
};

enum class JsonLayout {
  // No white space at all.
  compact,
  // One member or element per line, two blanks of indent per level, " : " between a key and
  // its value.
  pretty,
};

// Writes the value. The solidus is escaped as "\/"; the quotation mark, the reverse solidus
// and control characters are escaped; every other character, non-ASCII included, is copied
// as it is. So are bytes that are not UTF-8: the writer never alters text, and a caller that
// must hand on valid UTF-8 checks the written text. Numbers with an integral value are written
// without a decimal point; other numbers in the shortest form that reads back exactly; a non-finite
// number as null.
std::string writeJson(const Json& value, JsonLayout layout = JsonLayout::compact);

// The text as a JSON string literal, quotes included, escaped as writeJson does.
std::string jsonQuote(const std::string& text);

enum class JsonEscaping {
  // writeJson's: the solidus as "\/", the two-character forms \b \f \n \r \t, the quotation
  // mark and the reverse solidus, and other control characters as \u00XX.
  full,
  // The quotation mark and the reverse solidus, \n \r \t, and other control characters as
  // \u00XX; the solidus, backspace and form feed have no short form here. winscribe's error
  // objects are written this way.
  minimal,
};

// Appends the text as a JSON string literal, quotes included. Bytes of 0x20 and above other
// than the escaped ones are copied as they are, whether or not they are UTF-8.
void appendJsonString(std::string& out, std::string_view text, JsonEscaping escaping);

}  // namespace platform
