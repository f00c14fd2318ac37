// How the accessibility bus's roles and states read as the suite's role vocabulary.
#pragma once

#include <atspi/atspi-constants.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_desktop {

// The facts about one element that decide its role name. Only roles for which
// roleNeedsStates() is true look at the states; only editable sections, panels and
// paragraphs look at their parent.
struct RoleFacts {
  AtspiRole role = ATSPI_ROLE_UNKNOWN;
  bool singleLine = false;
  bool multiLine = false;
  bool editable = false;
  bool parentEditable = false;
};

struct RoleNames {
  std::string_view role;
  std::optional<std::string_view> subrole;
  friend bool operator==(const RoleNames&, const RoleNames&) = default;
};

// Whether the role name depends on the element's states (line mode, editability).
bool roleNeedsStates(AtspiRole role);
// Whether the role name also depends on the parent's editability.
bool roleNeedsParentState(AtspiRole role, bool editable);

// The role (and subrole, where the vocabulary has one) of an element with these facts. Roles
// outside the vocabulary read as "AXUnknown".
RoleNames roleNamesFor(const RoleFacts& facts);

// Roles whose "AXValue" is the checked state as a number (0, 1, or 2 for mixed).
bool isCheckableRole(AtspiRole role);
// Roles whose "AXValue" is the Value interface's current number.
bool isRangeRole(AtspiRole role);
// Roles whose text is read as a whole, with the texts of the objects embedded in it (a link in
// a paragraph) in their places: their children are not read separately. A container's own
// text leaves its embedded children out, since they are read as elements of their own.
bool embedsChildText(AtspiRole role);

// Roles whose element gives a block of its own text and whose children are read as well
// (headings, list items, table cells). On web pages such a container's text also holds its
// children's texts, so it shows only the text that no child of its own shows again.
bool showsOwnTextBesideChildren(AtspiRole role);

// How an object embedded in a text is laid out: inline with the text around it (a link), on
// lines of its own (a nested list), or as its layout's display property says (a generic
// container, a div or a span).
enum class EmbeddedLayout { INLINE, BLOCK, BY_DISPLAY };
EmbeddedLayout embeddedLayoutOf(AtspiRole role);
// Roles of a web page's generic containers (a div, a definition, a preformatted block) that
// read as one static text when everything in them is text: their text runs and inline
// objects are then one leaf, not words cut apart into separate texts.
bool mayReadAsText(AtspiRole role);
// Roles of a web page's text elements that read as a group when they hold more than text (a
// Firefox anchor around a table): what they hold is then read element by element.
bool mayReadAsGroup(AtspiRole role);
// Roles of objects that are only text within the text around them (a link, an emphasis, an
// image's name), unlike controls.
bool isTextualInline(AtspiRole role);

// Whether a web engine's "display" object attribute puts the object on lines of its own.
bool isBlockDisplay(std::string_view display);

// Which of an element's actions (their names in the element's order) a press performs: the
// first named click, press, activate or doDefault; failing that, the first of the toolkits'
// narrower verbs (jump for links, toggle, check, uncheck, select). Letter case is ignored.
std::optional<size_t> pressActionIndex(const std::vector<std::string>& actionNames);

}  // namespace platform::linux_desktop
