// Tests of how the accessibility bus's roles and states read as the suite's role names.
#include "platform/linux/role_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

// Checks the functions of role_mapping.h by calling them directly with AT-SPI role constants and
// state flags, so no accessibility bus is involved. The first test walks a table that pairs each
// set of facts with the role name and subrole it must give. The later ones pin down the questions
// asked about a role: whether its states or its parent's state matter, whether it carries its
// children's text, and whether it sits inline or as a block. The last picks an action by its place
// in a list. The tests share no state and can run in any order.
struct RoleCase {
  // A flag that a row does not name keeps its default, so a row with only a role shows what that
  // role reads as when no state is known.
  RoleFacts facts;
  std::string_view role;
  // Rows that leave this out expect no subrole at all, so a subrole that turns up uninvited fails
  // the row too.
  std::optional<std::string_view> subrole = std::nullopt;
};

// Rows that repeat a role show which flag decides. An entry is a text field unless multiLine is
// set, while ATSPI_ROLE_TEXT is a text area unless singleLine is set. A combo box becomes
// AXPopUpButton unless it is editable. A password stays a secure text field even with multiLine.
TEST(RoleMappingTest, MapsEachRoleOfTheVocabulary) {
  const RoleCase cases[] = {
      {{.role = ATSPI_ROLE_APPLICATION}, "AXApplication"},
      {{.role = ATSPI_ROLE_HEADING}, "AXHeading"},
      {{.role = ATSPI_ROLE_LABEL}, "AXStaticText"},
      {{.role = ATSPI_ROLE_STATIC}, "AXStaticText"},
      {{.role = ATSPI_ROLE_PARAGRAPH}, "AXParagraph"},
      {{.role = ATSPI_ROLE_ENTRY, .singleLine = true}, "AXTextField"},
      {{.role = ATSPI_ROLE_ENTRY}, "AXTextField"},
      {{.role = ATSPI_ROLE_ENTRY, .multiLine = true}, "AXTextArea"},
      {{.role = ATSPI_ROLE_TEXT, .multiLine = true}, "AXTextArea"},
      {{.role = ATSPI_ROLE_TEXT}, "AXTextArea"},
      {{.role = ATSPI_ROLE_TEXT, .singleLine = true}, "AXTextField"},
      {{.role = ATSPI_ROLE_PASSWORD_TEXT}, "AXTextField", "AXSecureTextField"},
      {{.role = ATSPI_ROLE_PASSWORD_TEXT, .multiLine = true}, "AXTextField", "AXSecureTextField"},
      {{.role = ATSPI_ROLE_PUSH_BUTTON}, "AXButton"},
      {{.role = ATSPI_ROLE_TOGGLE_BUTTON}, "AXButton"},
      {{.role = ATSPI_ROLE_CHECK_BOX}, "AXCheckBox"},
      {{.role = ATSPI_ROLE_RADIO_BUTTON}, "AXRadioButton"},
      {{.role = ATSPI_ROLE_COMBO_BOX, .editable = true}, "AXComboBox"},
      {{.role = ATSPI_ROLE_COMBO_BOX}, "AXPopUpButton"},
      {{.role = ATSPI_ROLE_LIST}, "AXList"},
      {{.role = ATSPI_ROLE_LIST_BOX}, "AXList"},
      {{.role = ATSPI_ROLE_LIST_ITEM}, "AXListItem"},
      {{.role = ATSPI_ROLE_TABLE}, "AXTable"},
      {{.role = ATSPI_ROLE_TREE}, "AXOutline"},
      {{.role = ATSPI_ROLE_TREE_TABLE}, "AXOutline"},
      {{.role = ATSPI_ROLE_TABLE_ROW}, "AXRow"},
      {{.role = ATSPI_ROLE_TABLE_CELL}, "AXCell"},
      {{.role = ATSPI_ROLE_LINK}, "AXLink"},
      {{.role = ATSPI_ROLE_IMAGE}, "AXImage"},
      {{.role = ATSPI_ROLE_ICON}, "AXImage"},
      {{.role = ATSPI_ROLE_PAGE_TAB}, "AXTab"},
      {{.role = ATSPI_ROLE_MENU_ITEM}, "AXMenuItem"},
      {{.role = ATSPI_ROLE_SCROLL_BAR}, "AXScrollBar"},
      {{.role = ATSPI_ROLE_SEPARATOR}, "AXSplitter"},
      {{.role = ATSPI_ROLE_SPLIT_PANE}, "AXSplitGroup"},
      {{.role = ATSPI_ROLE_DOCUMENT_WEB}, "AXWebArea"},
      {{.role = ATSPI_ROLE_FRAME}, "AXWindow"},
      {{.role = ATSPI_ROLE_WINDOW}, "AXWindow"},
      {{.role = ATSPI_ROLE_DIALOG}, "AXWindow"},
      {{.role = ATSPI_ROLE_PANEL}, "AXGroup"},
      {{.role = ATSPI_ROLE_FILLER}, "AXGroup"},
      {{.role = ATSPI_ROLE_SECTION}, "AXGroup"},
      {{.role = ATSPI_ROLE_UNKNOWN}, "AXUnknown"},
      {{.role = ATSPI_ROLE_REDUNDANT_OBJECT}, "AXUnknown"},
  };
  for (const RoleCase& testCase : cases) {
    // The trace prints the role's enum number; rows with the same role, such as the three for
    // ATSPI_ROLE_ENTRY, print the same one.
    SCOPED_TRACE(testing::Message() << "AT-SPI role " << static_cast<int>(testCase.facts.role));
    const RoleNames names = roleNamesFor(testCase.facts);
    EXPECT_EQ(names.role, testCase.role);
    EXPECT_EQ(names.subrole, testCase.subrole);
  }
}

// An editable section whose parent is not marked editable is the text area itself. A paragraph
// with both flags set lies inside such an area and keeps its own role; otherwise one editor would
// read as a nest of text areas.
TEST(RoleMappingTest, OnlyTheOutermostEditableContainerIsATextArea) {
  EXPECT_EQ(roleNamesFor({.role = ATSPI_ROLE_SECTION, .editable = true}).role, "AXTextArea");
  EXPECT_EQ(
      roleNamesFor({.role = ATSPI_ROLE_PARAGRAPH, .editable = true, .parentEditable = true}).role,
      "AXParagraph");
  // Role and flag decide together: a section gives true or false with the second argument, while a
  // push button gives false even when it is set.
  EXPECT_TRUE(roleNeedsParentState(ATSPI_ROLE_SECTION, true));
  EXPECT_FALSE(roleNeedsParentState(ATSPI_ROLE_SECTION, false));
  EXPECT_FALSE(roleNeedsParentState(ATSPI_ROLE_PUSH_BUTTON, true));
}

// The three roles that need states are ones whose name changes with singleLine, multiLine or
// editable in the table above. A password reads the same with or without multiLine, so its states
// need no reading.
TEST(RoleMappingTest, StatesAreReadOnlyForRolesThatDependOnThem) {
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_ENTRY));
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_TEXT));
  EXPECT_TRUE(roleNeedsStates(ATSPI_ROLE_COMBO_BOX));
  EXPECT_FALSE(roleNeedsStates(ATSPI_ROLE_PASSWORD_TEXT));
  EXPECT_FALSE(roleNeedsStates(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_FALSE(roleNeedsStates(ATSPI_ROLE_HEADING));
}

TEST(RoleMappingTest, ValueKinds) {
  EXPECT_TRUE(isCheckableRole(ATSPI_ROLE_CHECK_BOX));
  EXPECT_TRUE(isCheckableRole(ATSPI_ROLE_RADIO_BUTTON));
  // A toggle button is named AXButton in the role table, and it is kept out of the checkable roles
  // to match.
  EXPECT_FALSE(isCheckableRole(ATSPI_ROLE_TOGGLE_BUTTON));
  EXPECT_TRUE(isRangeRole(ATSPI_ROLE_SLIDER));
  EXPECT_FALSE(isRangeRole(ATSPI_ROLE_ENTRY));
}

// A password is refused although it is a text role, and so are the web document and the section,
// which are containers.
TEST(RoleMappingTest, TextRolesCarryTheirEmbeddedChildrensText) {
  EXPECT_TRUE(embedsChildText(ATSPI_ROLE_PARAGRAPH));
  EXPECT_TRUE(embedsChildText(ATSPI_ROLE_HEADING));
  EXPECT_TRUE(embedsChildText(ATSPI_ROLE_LINK));
  EXPECT_FALSE(embedsChildText(ATSPI_ROLE_DOCUMENT_WEB));
  EXPECT_FALSE(embedsChildText(ATSPI_ROLE_SECTION));
  EXPECT_FALSE(embedsChildText(ATSPI_ROLE_PASSWORD_TEXT));
}

// Heading answers true both here and in embedsChildText, whereas paragraph and link do so only
// there. The two questions are separate, and a change to one set of roles must not be copied to
// the other.
TEST(RoleMappingTest, ContainersThatShowTextBesideTheirChildren) {
  for (AtspiRole role : {ATSPI_ROLE_HEADING, ATSPI_ROLE_LIST_ITEM, ATSPI_ROLE_TABLE_CELL,
                         ATSPI_ROLE_COLUMN_HEADER, ATSPI_ROLE_ROW_HEADER}) {
    EXPECT_TRUE(showsOwnTextBesideChildren(role)) << role;
  }
  // Text roles whose children are never read, and containers without a block of their own.
  for (AtspiRole role : {ATSPI_ROLE_PARAGRAPH, ATSPI_ROLE_STATIC, ATSPI_ROLE_LINK,
                         ATSPI_ROLE_SECTION, ATSPI_ROLE_LIST, ATSPI_ROLE_TABLE_ROW}) {
    EXPECT_FALSE(showsOwnTextBesideChildren(role)) << role;
  }
}

// Most roles here settle the layout by themselves. Section and panel give BY_DISPLAY, because such
// a generic box may be either; the display values checked below tell the two apart.
TEST(RoleMappingTest, EmbeddedObjectsAreInlineOrBlocksByRoleOrDisplay) {
  struct Case {
    AtspiRole role;
    EmbeddedLayout layout;
  };
  const Case cases[] = {
      {ATSPI_ROLE_LINK, EmbeddedLayout::INLINE},
      {ATSPI_ROLE_STATIC, EmbeddedLayout::INLINE},
      {ATSPI_ROLE_IMAGE, EmbeddedLayout::INLINE},
      {ATSPI_ROLE_PUSH_BUTTON, EmbeddedLayout::INLINE},
      {ATSPI_ROLE_PARAGRAPH, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_LIST, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_LIST_ITEM, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_TABLE, EmbeddedLayout::BLOCK},
      // Cells spliced into a row's text must not glue their texts together.
      {ATSPI_ROLE_TABLE_CELL, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_COLUMN_HEADER, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_HEADING, EmbeddedLayout::BLOCK},
      {ATSPI_ROLE_SECTION, EmbeddedLayout::BY_DISPLAY},
      {ATSPI_ROLE_PANEL, EmbeddedLayout::BY_DISPLAY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(embeddedLayoutOf(c.role), c.layout) << c.role;

  // "table-cell" counts as a block, in line with the BLOCK layout expected of
  // ATSPI_ROLE_TABLE_CELL above.
  for (const char* display : {"block", "list-item", "table", "table-cell", "flex", "grid"}) {
    EXPECT_TRUE(isBlockDisplay(display)) << display;
  }
  // "inline-block" and "inline-flex" contain the names of block displays, so a match on part of
  // the value would get them wrong.
  for (const char* display : {"inline", "inline-block", "inline-flex", "contents", ""}) {
    EXPECT_FALSE(isBlockDisplay(display)) << display;
  }
}

// The two questions run in opposite directions: a generic container such as a section may turn
// into text, and a text role such as a paragraph may turn into a group. Headings, list items and
// entries keep their own meaning.
TEST(RoleMappingTest, GenericContainersMayReadAsTextWhenTheyHoldOnlyText) {
  EXPECT_TRUE(mayReadAsText(ATSPI_ROLE_SECTION));
  EXPECT_TRUE(mayReadAsText(ATSPI_ROLE_DESCRIPTION_VALUE));
  EXPECT_FALSE(mayReadAsText(ATSPI_ROLE_DOCUMENT_WEB));
  EXPECT_FALSE(mayReadAsText(ATSPI_ROLE_LIST_ITEM));
  EXPECT_TRUE(mayReadAsGroup(ATSPI_ROLE_STATIC));
  EXPECT_TRUE(mayReadAsGroup(ATSPI_ROLE_PARAGRAPH));
  EXPECT_FALSE(mayReadAsGroup(ATSPI_ROLE_HEADING));
  EXPECT_FALSE(mayReadAsGroup(ATSPI_ROLE_ENTRY));
  EXPECT_TRUE(isTextualInline(ATSPI_ROLE_LINK));
  EXPECT_TRUE(isTextualInline(ATSPI_ROLE_STATIC));
  // A control inside a div keeps the div a container: its text is not the page's text.
  EXPECT_FALSE(isTextualInline(ATSPI_ROLE_PUSH_BUTTON));
  EXPECT_FALSE(isTextualInline(ATSPI_ROLE_ENTRY));
  EXPECT_FALSE(isTextualInline(ATSPI_ROLE_PASSWORD_TEXT));
}

// The result is an index into the list as given, not a name, so it is valid only for that same
// list.
TEST(RoleMappingTest, PressPicksTheFirstPressLikeAction) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(pressActionIndex(Names{"click"}), 0u);
  // The context menu at index 0 is passed over and "activate" at index 1 is taken.
  EXPECT_EQ(pressActionIndex(Names{"showContextMenu", "activate"}), 1u);
  // Both names are press-like, so the order of the list decides.
  EXPECT_EQ(pressActionIndex(Names{"press", "click"}), 0u);
  EXPECT_EQ(pressActionIndex(Names{"expand", "DoDefault"}), 1u);
  // A narrower verb counts only when no press-like action is offered.
  EXPECT_EQ(pressActionIndex(Names{"jump", "click"}), 1u);
  EXPECT_EQ(pressActionIndex(Names{"toggle"}), 0u);
  EXPECT_EQ(pressActionIndex(Names{}), std::nullopt);
  // "expand" and "collapse" do not serve even as a fallback, unlike "jump" and "toggle", so there
  // is nothing to press.
  EXPECT_EQ(pressActionIndex(Names{"expand", "collapse"}), std::nullopt);
}

}  // namespace
}  // namespace platform::linux_desktop
