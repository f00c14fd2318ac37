// Fuzz target: the JSON writer against the JSON reader. A value built from the fuzz bytes
// (strings of any bytes, invalid UTF-8 and control characters included; integers and doubles
// of every bit pattern; nested arrays and objects) is written compact and pretty; both texts
// must read back as the same value, differ only in the white space outside strings, and write
// every solidus as "\/".
//
// Bytes that are not UTF-8 are copied as they are, like every other non-ASCII byte, so a text
// with one is no valid JSON and a reader must refuse it. To check such texts all the same,
// every byte from 0x80 up is read back as the character of the same number ("\u00XX"), in the
// text and in the expected value alike.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json_writer.h"

namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonLayout;
using platform::JsonObject;

// Deep enough for any layout question, shallow enough for the writer's recursion.
constexpr int MAX_DEPTH = 24;
constexpr size_t MAX_ENTRIES = 8;

void check(bool holds) {
  if (!holds) std::abort();
}

// Reads the fuzz bytes front to back; past the end every read gives zeros.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool done() const { return position_ >= size_; }

  uint8_t byte() { return done() ? 0 : data_[position_++]; }

  template <typename T>
  T raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes)
      b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  std::string text() {
    const size_t length = byte();
    std::string result;
    for (size_t i = 0; i < length && !done(); ++i)
      result.push_back(static_cast<char>(byte()));
    return result;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

Json readValue(ByteReader& in, int depth) {
  const uint8_t tag = in.byte();
  const bool nest = depth < MAX_DEPTH;
  switch (tag % 9) {
    case 0:
      return Json(nullptr);
    case 1:
      return Json((tag & 0x10) != 0);
    case 2:
      return Json(in.raw<int64_t>());
    case 3:
      return Json(in.raw<double>());
    case 4:
      return Json(static_cast<int>(static_cast<int8_t>(in.byte())));
    case 5:
    case 6:
      return Json(in.text());
    case 7: {
      JsonArray array;
      const size_t count = nest ? in.byte() % MAX_ENTRIES : 0;
      for (size_t i = 0; i < count && !in.done(); ++i)
        array.push_back(readValue(in, depth + 1));
      return Json(std::move(array));
    }
    default: {
      JsonObject object;
      const size_t count = nest ? in.byte() % MAX_ENTRIES : 0;
      for (size_t i = 0; i < count && !in.done(); ++i) {
        std::string key = in.text();
        object.emplace_back(std::move(key), readValue(in, depth + 1));
      }
      return Json(std::move(object));
    }
  }
}

bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      codePoint = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      codePoint = codePoint << 6 | (next & 0x3f);
    }
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || codePoint > 0x10ffff) return false;
    if (codePoint >= 0xd800 && codePoint <= 0xdfff) return false;
    i += length;
  }
  return true;
}

// Each byte from 0x80 up as the UTF-8 of the character with its number.
std::string bytesAsCharacters(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result.push_back(static_cast<char>(0xc0 | byte >> 6));
      result.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return result;
}

// The text with each byte from 0x80 up as a "\u00XX" escape. The writer copies such bytes only
// inside strings, where the escape stands for the same character as bytesAsCharacters makes.
std::string escapeHighBytes(const std::string& text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result += "\\u00";
      result.push_back(HEX[byte >> 4]);
      result.push_back(HEX[byte & 0x0f]);
    }
  }
  return result;
}

// What the texts must hold besides the value.
struct Expected {
  bool allUtf8 = true;
  size_t solidi = 0;  // "/" in every string and key
};

void noteString(const std::string& text, Expected& e) {
  e.allUtf8 = e.allUtf8 && isValidUtf8(text);
  for (const char c : text)
    e.solidi += c == '/' ? 1 : 0;
}

// The value the reader must find, with every string and key given by `text`. An object's later
// member of the same key wins, as in the reader; a non-finite number is written as null.
template <typename TextOf>
nlohmann::json expectWith(const Json& json, const TextOf& text) {
  return std::visit(
      [&](const auto& value) -> nlohmann::json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, double>) {
          return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return text(value);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          nlohmann::json result = nlohmann::json::array();
          for (const Json& element : value)
            result.push_back(expectWith(element, text));
          return result;
        } else if constexpr (std::is_same_v<T, JsonObject>) {
          nlohmann::json result = nlohmann::json::object();
          for (const auto& [key, member] : value)
            result[std::string(text(key))] = expectWith(member, text);
          return result;
        } else {
          return value;
        }
      },
      json.value);
}

// What the reader must find in the text with its high bytes escaped, noting every string.
nlohmann::json expectAsBytes(const Json& json, Expected& e) {
  return expectWith(json, [&e](const std::string& text) {
    noteString(text, e);
    return bytesAsCharacters(text);
  });
}

// Strings as they are, for the direct read when every string is UTF-8.
nlohmann::json expectPlain(const Json& json) {
  return expectWith(json, [](const std::string& text) { return text; });
}

std::optional<nlohmann::json> parse(const std::string& text) {
  nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
  if (result.is_discarded()) return std::nullopt;
  return result;
}

// The pretty text without the white space between tokens: the compact text, if the layouts
// differ in nothing else.
std::string withoutLayout(const std::string& pretty) {
  std::string result;
  bool inString = false;
  bool escaped = false;
  for (const char c : pretty) {
    if (inString) {
      result.push_back(c);
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c != ' ' && c != '\n') {
      result.push_back(c);
      inString = c == '"';
    }
  }
  return result;
}

// Every solidus is escaped, and there are as many as the strings hold.
void checkSolidi(const std::string& text, size_t expected) {
  size_t found = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    check(i > 0 && text[i - 1] == '\\');
    ++found;
  }
  check(found == expected);
}

void checkText(const std::string& text, const Json& value, const nlohmann::json& asBytes,
               const Expected& e) {
  checkSolidi(text, e.solidi);
  const std::optional<nlohmann::json> read = parse(escapeHighBytes(text));
  check(read.has_value() && *read == asBytes);
  const std::optional<nlohmann::json> direct = parse(text);
  if (e.allUtf8) {
    check(direct.has_value() && *direct == expectPlain(value));
  } else {
    // The invalid bytes reached the text unchanged, so a reader refuses it.
    check(!direct.has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const Json value = readValue(in, 0);
  Expected e;
  const nlohmann::json asBytes = expectAsBytes(value, e);

  const std::string compact = platform::writeJson(value, JsonLayout::compact);
  const std::string pretty = platform::writeJson(value, JsonLayout::pretty);
  checkText(compact, value, asBytes, e);
  checkText(pretty, value, asBytes, e);
  check(withoutLayout(pretty) == compact);
  if (const auto* text = std::get_if<std::string>(&value.value)) {
    check(platform::jsonQuote(*text) == compact);
  }
  return 0;
}
