// Small text routines of the detector: lower-casing, UTF-8 repair, paths.
#pragma once

#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace earshot {

// The text lower-cased as far as any search for an ASCII needle can tell: ASCII letters are
// folded, and so are the only two characters whose full Unicode lower case holds ASCII
// letters (KELVIN SIGN U+212A becomes "k"; LATIN CAPITAL LETTER I WITH DOT ABOVE U+0130
// becomes "i" and U+0307). Every other character cannot take part in an ASCII match and is
// copied as it is.
std::string lowercased(std::string_view text);

// The text lower-cased by the full Unicode rules of the root locale, whatever the user's
// language: "I" becomes "i" and "İ" becomes "i" and U+0307, "ẞ" becomes "ß", and a capital
// sigma at the end of a word becomes "ς". Text that is not well-formed UTF-8 has no Unicode
// lower case: only its ASCII letters are folded, so that it still equals nothing but itself.
std::string fullyLowercased(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one per maximal subpart,
// as Unicode recommends.
inline std::string repairUtf8(std::string_view bytes) {
  return platform::repairUtf8PerMaximalSubpart(bytes);
}

// The last component of a path: the text after the last "/", trailing slashes not counting;
// "/" for a path of slashes only.
std::string lastPathComponent(std::string_view path);

}  // namespace earshot
