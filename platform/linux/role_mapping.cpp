// How the accessibility bus's roles and states read as the suite's role vocabulary.
#include "platform/linux/role_mapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform::linux_desktop {

namespace {

// Sorts accessibility roles by fixed tables and switches, keeping no state and making no bus
// calls, so each answer depends on the arguments alone. Naming an element goes in steps:
// roleNeedsStates() and roleNeedsParentState() tell a caller which facts matter, and
// roleNamesFor() turns the gathered RoleFacts into a name. Separate predicates classify the same
// roles for reading text and values, and pressActionIndex() picks an action by name. The role
// lists are independent of each other, so a newly handled role has to be considered in each of
// them. Returned names view string literals and never dangle.
constexpr std::string_view SECURE_TEXT_FIELD = "AXSecureTextField";

// Roles whose name does not depend on states. Text roles, combo boxes and editable containers
// are decided in roleNamesFor().
constexpr std::pair<AtspiRole, std::string_view> FIXED_ROLES[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication"},
    {ATSPI_ROLE_HEADING, "AXHeading"},
    {ATSPI_ROLE_LABEL, "AXStaticText"},
    {ATSPI_ROLE_STATIC, "AXStaticText"},
    {ATSPI_ROLE_ACCELERATOR_LABEL, "AXStaticText"},
    {ATSPI_ROLE_CAPTION, "AXStaticText"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXButton"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    {ATSPI_ROLE_LIST, "AXList"},
    {ATSPI_ROLE_LIST_BOX, "AXList"},
    {ATSPI_ROLE_DESCRIPTION_LIST, "AXList"},
    {ATSPI_ROLE_LIST_ITEM, "AXListItem"},
    {ATSPI_ROLE_TABLE, "AXTable"},
    {ATSPI_ROLE_TREE, "AXOutline"},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline"},
    {ATSPI_ROLE_TABLE_ROW, "AXRow"},
    {ATSPI_ROLE_TREE_ITEM, "AXRow"},
    {ATSPI_ROLE_TABLE_CELL, "AXCell"},
    {ATSPI_ROLE_COLUMN_HEADER, "AXCell"},
    {ATSPI_ROLE_ROW_HEADER, "AXCell"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell"},
    {ATSPI_ROLE_LINK, "AXLink"},
    {ATSPI_ROLE_IMAGE, "AXImage"},
    {ATSPI_ROLE_ICON, "AXImage"},
    {ATSPI_ROLE_DESKTOP_ICON, "AXImage"},
    {ATSPI_ROLE_PAGE_TAB, "AXTab"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_MENU, "AXMenu"},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
    // A split pane holds the panes themselves: it is the container, not the divider, so its
    // contents must stay reachable.
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    {ATSPI_ROLE_FRAME, "AXWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_PANEL, "AXGroup"},
    {ATSPI_ROLE_FILLER, "AXGroup"},
    {ATSPI_ROLE_SECTION, "AXGroup"},
    {ATSPI_ROLE_PARAGRAPH, "AXParagraph"},
    {ATSPI_ROLE_GROUPING, "AXGroup"},
    {ATSPI_ROLE_FORM, "AXGroup"},
    {ATSPI_ROLE_ARTICLE, "AXGroup"},
    {ATSPI_ROLE_LANDMARK, "AXGroup"},
    {ATSPI_ROLE_BLOCK_QUOTE, "AXGroup"},
    {ATSPI_ROLE_HEADER, "AXGroup"},
    {ATSPI_ROLE_FOOTER, "AXGroup"},
    {ATSPI_ROLE_VIEWPORT, "AXGroup"},
    {ATSPI_ROLE_ROOT_PANE, "AXGroup"},
    {ATSPI_ROLE_LAYERED_PANE, "AXGroup"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "AXGroup"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    {ATSPI_ROLE_STATUS_BAR, "AXGroup"},
    {ATSPI_ROLE_SLIDER, "AXSlider"},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
    {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator"},
    {ATSPI_ROLE_DIAL, "AXValueIndicator"},
};

// The order within this list does not matter, because firstNamed() lets the element's own order
// decide.
constexpr std::array<std::string_view, 4> PRESS_ACTIONS{"click", "press", "activate", "doDefault"};
// Searched only when no name matches PRESS_ACTIONS, so a "toggle" listed before a "click" does not
// win.
constexpr std::array<std::string_view, 5> NARROW_PRESS_ACTIONS{"jump", "toggle", "check", "uncheck",
                                                               "select"};

// The four-iterator std::equal also compares lengths, so "click" does not match "clicked". The
// casts are needed because std::tolower is undefined for negative char values, which bytes outside
// ASCII can have.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The outer loop runs over the element's names, so the earliest matching action wins: {"press",
// "click"} gives 0 although "click" comes first in PRESS_ACTIONS.
template <size_t N>
std::optional<size_t> firstNamed(const std::vector<std::string>& names,
                                 const std::array<std::string_view, N>& wanted) {
  for (size_t i = 0; i < names.size(); ++i) {
    for (std::string_view candidate : wanted) {
      if (equalsIgnoringCase(names[i], candidate)) return i;
    }
  }
  // Also the result for an element without actions.
  return std::nullopt;
}

// Shared by the two queries below and roleNamesFor(), so that they agree on which roles can become
// a text area. These roles also have rows in FIXED_ROLES, which name them in every other case.
bool isEditableContainer(AtspiRole role) {
  return role == ATSPI_ROLE_SECTION || role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_PARAGRAPH;
}

}  // namespace

// Has to cover each role for which roleNamesFor() reads a flag. A caller that skips the states of
// a role missing here would get the name that the default false flags give.
bool roleNeedsStates(AtspiRole role) {
  return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_COMBO_BOX ||
         role == ATSPI_ROLE_TERMINAL || isEditableContainer(role);
}

// The parent can change the name only when the element itself is editable, so the parent lookup
// can be skipped otherwise.
bool roleNeedsParentState(AtspiRole role, bool editable) {
  return editable && isEditableContainer(role);
}

// State-dependent roles are settled first, then editable containers, then the fixed table. The
// container test must precede the table, whose rows for those roles would otherwise hide it.
RoleNames roleNamesFor(const RoleFacts& facts) {
  switch (facts.role) {
    // The only case that fills in a subrole; no state is consulted.
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {"AXTextField", SECURE_TEXT_FIELD};
    case ATSPI_ROLE_ENTRY:
      // An entry is one line unless it says it holds several (a web page's text area).
      return {facts.multiLine ? "AXTextArea" : "AXTextField", std::nullopt};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_TERMINAL:
      // A text view is several lines unless it says it holds one.
      return {facts.singleLine ? "AXTextField" : "AXTextArea", std::nullopt};
    case ATSPI_ROLE_COMBO_BOX:
      // A combo box one can type into, else a pop-up button that offers fixed choices.
      return {facts.editable ? "AXComboBox" : "AXPopUpButton", std::nullopt};
    default:
      break;
  }
  // The outermost editable element of a web page (contenteditable) is its text area.
  if (isEditableContainer(facts.role) && facts.editable && !facts.parentEditable) {
    // With an editable section around an editable paragraph, the section stops here as
    // "AXTextArea", while the paragraph has parentEditable set and falls through to "AXParagraph".
    return {"AXTextArea", std::nullopt};
  }
  // The first matching row wins, so a second row for the same role would have no effect.
  for (const auto& [role, name] : FIXED_ROLES) {
    if (role == facts.role) return {name, std::nullopt};
  }
  // Reached, for example, by ATSPI_ROLE_DESCRIPTION_TERM, which mayReadAsText() accepts but the
  // table does not name.
  return {"AXUnknown", std::nullopt};
}

// This cannot be derived from the mapped name: check menu items share "AXMenuItem" with plain
// ones, and toggle buttons, which are not included, read as "AXButton".
bool isCheckableRole(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

bool isRangeRole(AtspiRole role) {
  return role == ATSPI_ROLE_SLIDER || role == ATSPI_ROLE_SPIN_BUTTON ||
         role == ATSPI_ROLE_PROGRESS_BAR || role == ATSPI_ROLE_SCROLL_BAR ||
         role == ATSPI_ROLE_LEVEL_BAR || role == ATSPI_ROLE_DIAL;
}

// Not exclusive with showsOwnTextBesideChildren(): headings, list items and table cells are in
// both, so a true result here does not rule out the other.
bool embedsChildText(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
      return true;
    default:
      return false;
  }
}

bool showsOwnTextBesideChildren(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return true;
    default:
      return false;
  }
}

// BY_DISPLAY leaves the choice to the object's display value, which isBlockDisplay() interprets.
// Roles not listed count as INLINE and so do not break the line.
EmbeddedLayout embeddedLayoutOf(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
    case ATSPI_ROLE_DESCRIPTION_LIST:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_HEADER:
    case ATSPI_ROLE_FOOTER:
    case ATSPI_ROLE_SEPARATOR:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      return EmbeddedLayout::BLOCK;
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_UNKNOWN:
      return EmbeddedLayout::BY_DISPLAY;
    default:
      return EmbeddedLayout::INLINE;
  }
}

// Looks at the role alone; whether the contents really are all text is for the caller to
// establish.
bool mayReadAsText(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_DESCRIPTION_TERM:
    case ATSPI_ROLE_DESCRIPTION_VALUE:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_FOOTNOTE:
    case ATSPI_ROLE_COMMENT:
      return true;
    default:
      return false;
  }
}

// Without regrouping, these two read as "AXStaticText" and "AXParagraph" from the fixed table.
bool mayReadAsGroup(AtspiRole role) {
  return role == ATSPI_ROLE_STATIC || role == ATSPI_ROLE_PARAGRAPH;
}

// A section is accepted here although embeddedLayoutOf() gives it BY_DISPLAY, so a true result
// does not by itself mean that the object stays on the line.
bool isTextualInline(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_SUPERSCRIPT:
    case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_MARK:
    case ATSPI_ROLE_CONTENT_DELETION:
    case ATSPI_ROLE_CONTENT_INSERTION:
    case ATSPI_ROLE_SECTION:
      return true;
    default:
      return false;
  }
}

// The prefix test covers the whole inline family: "inline" and "inline-block" give false, "block"
// and "table" give true. An empty value counts as not block, and substr() merely shortens for
// values under six characters. The comparison is case-sensitive.
bool isBlockDisplay(std::string_view display) {
  // "contents" lays the children out in the parent's place, as if the element were not there.
  return !display.empty() && display.substr(0, 6) != "inline" && display != "contents";
}

// The result is a zero-based position in actionNames: {"toggle", "Click"} gives 1, {"toggle"}
// gives 0 from the second search, and a list with no known verb gives none.
std::optional<size_t> pressActionIndex(const std::vector<std::string>& actionNames) {
  // Tests whether the optional holds a value, so a match at index 0 still counts.
  if (auto index = firstNamed(actionNames, PRESS_ACTIONS)) return index;
  return firstNamed(actionNames, NARROW_PRESS_ACTIONS);
}

}  // namespace platform::linux_desktop
