// Texts with embedded objects: an element's text holds U+FFFC where a child element (a link
// inside a paragraph) stands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_desktop {

// The UTF-8 text with each embedded-object character replaced by the text of its object, as
// `objectText` gives it for the character's offset (counted in characters, not bytes); an
// object without text is dropped. A text without such characters comes back unchanged.
std::string spliceEmbeddedObjects(std::string_view text,
                                  const std::function<std::optional<std::string>(int)>& objectText);

// What stands in a text in the place of one embedded object.
struct EmbeddedPiece {
  std::string text;    // the object's text; empty for an object whose text is shown elsewhere
  bool block = false;  // whether the object is laid out on lines of its own (a list, a div)
};

// As spliceEmbeddedObjects, but a block object's place is a line break on either side of its
// text (one break between the surrounding texts when its text is empty), so that the texts of
// two blocks, or of a block and the text around it, are never glued together. No break is put
// at the very start or end of the result, nor doubled where the text already has one.
std::string spliceEmbeddedPieces(std::string_view text,
                                 const std::function<std::optional<EmbeddedPiece>(int)>& objectAt);

// A list item's text without the bullet or number that the page draws in front of it: `marker`
// when the text begins with it (the toolkit said which text run is the marker), else a leading
// bullet glyph (•, ◦, ▪, ▫, ■, □, ‣, ⁃, –) and the blanks after it. Anything else is kept.
std::string withoutListMarker(std::string_view text, std::optional<std::string_view> marker);

// The texts between the embedded-object characters of a text: one more than there are such
// characters (empty texts included), in order.
std::vector<std::string> textRunsAround(std::string_view text);

// The number or letter that an ordered list draws in front of an item, as a web engine that
// leaves it in the item's text puts it there: digits, one letter or roman numerals, then "." or
// ")", then at least one blank; the blanks belong to it. None when the text does not begin so.
std::optional<std::string_view> leadingOrdinal(std::string_view text);

}  // namespace platform::linux_desktop
