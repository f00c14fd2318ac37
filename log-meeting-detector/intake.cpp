// The log stream's bytes framed into lines, and each line decoded into a row.
#include "log-meeting-detector/intake.h"

#include <nlohmann/json.hpp>

namespace earshot {
namespace {

using nlohmann::json;

// What a known key holds after the last time it appeared (a repeated key counts as written
// last, as a dictionary would take it).
enum class KeyState { absent, text, invalid };

struct RowField {
  KeyState state = KeyState::absent;
  std::string text;
};

// Streams through the line without building a document, so neither a long line nor a deeply
// nested value costs more than a pass over its bytes. Only the top-level object's three
// known keys are looked at.
class RowReader {
 public:
  bool null() { return value(KeyState::absent, nullptr); }
  bool boolean(bool /*value*/) { return value(KeyState::invalid, nullptr); }
  bool number_integer(json::number_integer_t /*value*/) {
    return value(KeyState::invalid, nullptr);
  }
  bool number_unsigned(json::number_unsigned_t /*value*/) {
    return value(KeyState::invalid, nullptr);
  }
  bool number_float(json::number_float_t /*value*/, const std::string& /*text*/) {
    return value(KeyState::invalid, nullptr);
  }
  bool string(std::string& text) { return value(KeyState::text, &text); }
  bool binary(json::binary_t& /*value*/) { return value(KeyState::invalid, nullptr); }

  bool start_object(std::size_t /*elements*/) {
    if (depth_ == 0) sawObject_ = true;
    if (!value(KeyState::invalid, nullptr)) return false;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t /*elements*/) {
    if (depth_ == 0) return false;  // the line must be an object
    if (!value(KeyState::invalid, nullptr)) return false;
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  bool key(std::string& name) {
    if (depth_ != 1) return true;
    if (name == "eventMessage") {
      field_ = &eventMessage_;
    } else if (name == "process") {
      field_ = &process_;
    } else if (name == "subsystem") {
      field_ = &subsystem_;
    } else {
      field_ = nullptr;
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

  std::optional<Row> row() const {
    if (!sawObject_) return std::nullopt;
    Row row;
    if (!take(eventMessage_, row.eventMessage) || !take(process_, row.process) ||
        !take(subsystem_, row.subsystem)) {
      return std::nullopt;
    }
    return row;
  }

 private:
  // A value (or the start of a container) was read. At the top level only an object may
  // start; inside the top object, the value of a known key is recorded.
  bool value(KeyState state, std::string* text) {
    if (depth_ == 0) return sawObject_;
    if (depth_ == 1 && field_ != nullptr) {
      field_->state = state;
      field_->text = text != nullptr ? std::move(*text) : std::string();
      field_ = nullptr;
    }
    return true;
  }

  static bool take(const RowField& field, std::optional<std::string>& into) {
    if (field.state == KeyState::invalid) return false;
    if (field.state == KeyState::text) into = field.text;
    return true;
  }

  int depth_ = 0;
  bool sawObject_ = false;
  RowField* field_ = nullptr;  // the known key whose value comes next, if any
  RowField eventMessage_;
  RowField process_;
  RowField subsystem_;
};

}  // namespace

std::vector<std::string> takeLines(LineBuffer& buffer, std::string_view chunk) {
  std::vector<std::string> lines;
  if (buffer.discarding) {
    const size_t feed = chunk.find('\n');
    if (feed == std::string_view::npos) return lines;
    chunk.remove_prefix(feed + 1);
    buffer.discarding = false;
  }
  buffer.pending.append(chunk);
  size_t lineStart = 0;
  size_t feed = buffer.pending.find('\n', buffer.scanned);
  while (feed != std::string::npos) {
    const size_t length = feed - lineStart;
    if (length > 0 && length <= buffer.maxLineBytes) {
      lines.emplace_back(buffer.pending, lineStart, length);
    }
    lineStart = feed + 1;
    feed = buffer.pending.find('\n', lineStart);
  }
  buffer.pending.erase(0, lineStart);
  if (buffer.pending.size() > buffer.maxLineBytes) {
    buffer.pending = std::string();  // gives the memory back too
    buffer.discarding = true;
  }
  buffer.scanned = buffer.pending.size();
  return lines;
}

std::optional<Row> decodeRow(std::string_view line) {
  RowReader reader;
  try {
    if (!json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return reader.row();
}

}  // namespace earshot
