// Texts with embedded objects: an element's text holds U+FFFC where a child element (a link
// inside a paragraph) stands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_desktop {

// The UTF-8 text with each embedded-object character replaced by the text of its object, as
// `objectText` gives it for the character's offset (counted in characters, not bytes); an
// object without text is dropped. A text without such characters comes back unchanged.
std::string spliceEmbeddedObjects(std::string_view text,
                                  const std::function<std::optional<std::string>(int)>& objectText);

}  // namespace platform::linux_desktop
