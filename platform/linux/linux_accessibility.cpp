// The accessibility service over the AT-SPI bus: elements, attributes, focus and press.
#include <atspi/atspi.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/atspi_session.h"
#include "platform/linux/embedded_text.h"
#include "platform/linux/glib_handles.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/role_mapping.h"
#include "platform/linux/valid_utf8.h"

namespace platform {

namespace {

using linux_desktop::atspiMutex;
using linux_desktop::ErrorSlot;
using linux_desktop::GHashTablePtr;
using linux_desktop::GObjectPtr;
using linux_desktop::takeString;

using AccessiblePtr = GObjectPtr<AtspiAccessible>;

constexpr std::string_view STATIC_TEXT_ROLE = "AXStaticText";
constexpr std::string_view GROUP_ROLE = "AXGroup";
// The element that holds a tab's page in Firefox's window.
constexpr std::string_view BROWSER_TAB_TAG = "browser";

// How deep the texts of objects embedded in objects embedded in a text are followed.
constexpr int MAX_EMBEDDING = 4;

// Toolkits of web content: they clear "showing" for everything scrolled out of view, which is
// not what "hidden" means for a page's text.
constexpr std::string_view WEB_TOOLKITS[] = {"Chromium", "Gecko", "WebKitGTK"};

// What an application's elements share: whether it shows web content. Worked out once, when
// the application element is first resolved.
struct ApplicationFacts {
  bool webContent = false;
};

// The name of an object on the bus: its application's bus name and its object path (bus names
// hold no '/', and paths begin with one). The library may make a new object for the same
// element once it has let go of the old one; this name stays. Empty when unknown.
std::string busNameAndPath(AtspiAccessible* accessible) {
  if (accessible == nullptr) return {};
  const AtspiObject& object = accessible->parent;
  if (object.app == nullptr || object.app->bus_name == nullptr || object.path == nullptr) return {};
  return std::string(object.app->bus_name) + object.path;
}

// What a web container (a heading, list item or table cell) shows as itself: the text of its
// own text runs and of the inline objects in it (links, code), without a list marker; and the
// block objects in it (a nested list, a paragraph), which show their texts as children of
// their own. The text runs and inline objects are not children: their text is already here.
struct OwnText {
  std::string text;
  std::vector<AccessiblePtr> blockChildren;
};

// A run of text of a web container that the toolkit shows only inside the container's text,
// never as a child of its own (Firefox): presented as a static text child in its place among
// the container's children, as a native tree does.
struct TextRun {
  std::string text;
  size_t index = 0;  // among the container's runs, so that each run is an element of its own
};

// One element: a reference on the library's object, or, for an application element made from
// a pid, the pid until the application has registered on the bus.
struct AtspiNode final : ElementNode, std::enable_shared_from_this<AtspiNode> {
  AtspiNode(AccessiblePtr object, std::shared_ptr<const ApplicationFacts> facts)
      : accessible(std::move(object)), application(std::move(facts)) {}
  explicit AtspiNode(pid_t pid) : applicationPid(pid) {}
  ~AtspiNode() override {
    const std::lock_guard lock(atspiMutex());
    ownText.reset();
    accessible.reset();
  }
  AtspiNode(const AtspiNode&) = delete;
  AtspiNode& operator=(const AtspiNode&) = delete;

  // An application element made from a pid has no name until its application has registered.
  std::string identityKey() const override {
    const std::lock_guard lock(atspiMutex());
    const std::string key = busNameAndPath(accessible.get());
    if (!run || key.empty()) return key;
    return key + "#run" + std::to_string(run->index);
  }

  AccessiblePtr accessible;                             // guarded by atspiMutex()
  std::shared_ptr<const ApplicationFacts> application;  // guarded by atspiMutex()
  std::optional<pid_t> applicationPid;
  // A web container's own text and block children, worked out on the first read that needs
  // them (its text and its children are read one after the other). Guarded by atspiMutex().
  std::optional<OwnText> ownText;
  // Whether the element is a web container that reads as one static text (see holdsOnlyText),
  // once worked out. Guarded by atspiMutex().
  std::optional<bool> readsAsText;
  // Set for a text run of a web container that the toolkit shows only inside the container's
  // text (see TextRun); `accessible` is then the container's object.
  std::optional<TextRun> run;
  // Whether the element is a web text element that reads as a group (see readsAsGroup), once
  // worked out. Guarded by atspiMutex().
  std::optional<bool> readsAsGroup;
};

// Every value handed out carries valid UTF-8: the bus checks the texts it carries, but the
// splicing of embedded objects' texts and a toolkit's own mistakes are not checked by it.
AXCopyResult success(AXValue value) {
  return AXCopyResult{AX_SUCCESS, linux_desktop::withValidText(std::move(value))};
}
AXCopyResult failure(AXError error) {
  return AXCopyResult{error, std::nullopt};
}

GObjectPtr<AtspiStateSet> statesOf(AtspiAccessible* accessible) {
  return GObjectPtr<AtspiStateSet>(atspi_accessible_get_state_set(accessible));
}

bool hasState(AtspiStateSet* states, AtspiStateType state) {
  return states != nullptr && atspi_state_set_contains(states, state) != FALSE;
}

std::optional<AtspiRole> roleOf(AtspiAccessible* accessible) {
  ErrorSlot error;
  const AtspiRole role = atspi_accessible_get_role(accessible, error.out());
  if (error.failed()) return std::nullopt;
  return role;
}

// The first of the named object attributes that the element has (one round trip for all).
std::optional<std::string> objectAttribute(AtspiAccessible* accessible,
                                           std::initializer_list<const char*> names) {
  ErrorSlot error;
  const GHashTablePtr attributes(atspi_accessible_get_attributes(accessible, error.out()));
  if (error.failed() || attributes == nullptr) return std::nullopt;
  for (const char* name : names) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes.get(), name));
    if (value != nullptr) return std::string(value);
  }
  return std::nullopt;
}

std::optional<linux_desktop::RoleNames> roleNamesOf(AtspiAccessible* accessible) {
  const std::optional<AtspiRole> role = roleOf(accessible);
  if (!role) return std::nullopt;
  linux_desktop::RoleFacts facts{.role = *role};
  if (linux_desktop::roleNeedsStates(*role)) {
    const GObjectPtr<AtspiStateSet> states = statesOf(accessible);
    facts.singleLine = hasState(states.get(), ATSPI_STATE_SINGLE_LINE);
    facts.multiLine = hasState(states.get(), ATSPI_STATE_MULTI_LINE);
    facts.editable = hasState(states.get(), ATSPI_STATE_EDITABLE);
  }
  if (linux_desktop::roleNeedsParentState(*role, facts.editable)) {
    ErrorSlot error;
    const AccessiblePtr parent(atspi_accessible_get_parent(accessible, error.out()));
    if (!error.failed() && parent != nullptr) {
      facts.parentEditable = hasState(statesOf(parent.get()).get(), ATSPI_STATE_EDITABLE);
    }
  }
  return linux_desktop::roleNamesFor(facts);
}

std::optional<std::string> textOf(AtspiAccessible* accessible, bool expand, int embedding = 0);

// The object embedded in a text at the character offset (a link in a paragraph).
AccessiblePtr embeddedObjectAt(AtspiHypertext* hypertext, int offset) {
  if (hypertext == nullptr) return nullptr;
  ErrorSlot error;
  const gint index = atspi_hypertext_get_link_index(hypertext, offset, error.out());
  if (error.failed() || index < 0) return nullptr;
  const GObjectPtr<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext, index, error.out()));
  if (error.failed() || link == nullptr) return nullptr;
  AccessiblePtr object(atspi_hyperlink_get_object(link.get(), 0, error.out()));
  if (error.failed()) return nullptr;
  return object;
}

// Whether an embedded object stands on lines of its own; generic containers ask their layout.
bool isBlockObject(AtspiAccessible* object, AtspiRole role) {
  switch (linux_desktop::embeddedLayoutOf(role)) {
    case linux_desktop::EmbeddedLayout::INLINE:
      return false;
    case linux_desktop::EmbeddedLayout::BLOCK:
      return true;
    case linux_desktop::EmbeddedLayout::BY_DISPLAY:
      break;
  }
  const std::optional<std::string> display = objectAttribute(object, {"display"});
  return display && linux_desktop::isBlockDisplay(*display);
}

// The text an embedded object puts in its container's place: its own text, else its name.
std::optional<std::string> embeddedText(AtspiAccessible* object, int embedding) {
  if (std::optional<std::string> text = textOf(object, true, embedding + 1)) return text;
  ErrorSlot error;
  return takeString(atspi_accessible_get_name(object, error.out()));
}

// What stands for the object embedded in the element's text at the character offset: its text,
// on lines of its own when it is a block.
std::optional<linux_desktop::EmbeddedPiece> embeddedPiece(AtspiHypertext* hypertext, int offset,
                                                          int embedding) {
  if (embedding >= MAX_EMBEDDING) return std::nullopt;
  const AccessiblePtr object = embeddedObjectAt(hypertext, offset);
  if (object == nullptr) return std::nullopt;
  // A password field inside a text is left out, like everywhere else.
  const std::optional<AtspiRole> role = roleOf(object.get());
  if (!role || *role == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
  std::optional<std::string> text = embeddedText(object.get(), embedding);
  if (!text) return std::nullopt;
  return linux_desktop::EmbeddedPiece{std::move(*text), isBlockObject(object.get(), *role)};
}

bool isBlank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The whole text of the element's Text interface, or none.
std::optional<std::string> wholeText(AtspiText* text) {
  ErrorSlot error;
  const gint count = atspi_text_get_character_count(text, error.out());
  if (error.failed() || count < 0) return std::nullopt;
  std::optional<std::string> content = takeString(atspi_text_get_text(text, 0, count, error.out()));
  if (error.failed()) return std::nullopt;
  return content;
}

// The element's text; with `expand`, the texts of embedded objects stand in their places,
// otherwise the objects are left out.
std::optional<std::string> textOf(AtspiAccessible* accessible, bool expand, int embedding) {
  const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (text == nullptr) return std::nullopt;
  const std::optional<std::string> content = wholeText(text.get());
  if (!content) return std::nullopt;
  GObjectPtr<AtspiHypertext> hypertext;
  bool hypertextAsked = false;
  return linux_desktop::spliceEmbeddedPieces(
      *content, [&](int offset) -> std::optional<linux_desktop::EmbeddedPiece> {
        if (!expand) return std::nullopt;
        if (!hypertextAsked) {
          hypertext.reset(atspi_accessible_get_hypertext_iface(accessible));
          hypertextAsked = true;
        }
        return embeddedPiece(hypertext.get(), offset, embedding);
      });
}

// The text of the list marker that a web engine puts first in a list item's text, or none.
// Chromium makes it a text run tagged "::marker"; Firefox leaves it untagged in the text, where
// an ordinal counts as the marker only in an ordered list.
std::optional<std::string> listMarkerOf(AtspiAccessible* item, std::string_view text) {
  ErrorSlot error;
  const AccessiblePtr first(atspi_accessible_get_child_at_index(item, 0, error.out()));
  if (!error.failed() && first != nullptr && roleOf(first.get()) == ATSPI_ROLE_STATIC &&
      objectAttribute(first.get(), {"tag"}) == "::marker") {
    return textOf(first.get(), false);
  }
  const std::optional<std::string_view> ordinal = linux_desktop::leadingOrdinal(text);
  if (!ordinal) return std::nullopt;
  const AccessiblePtr list(atspi_accessible_get_parent(item, error.out()));
  if (error.failed() || list == nullptr || objectAttribute(list.get(), {"tag"}) != "ol") {
    return std::nullopt;
  }
  return std::string(*ordinal);
}

// A web container's own text and block children (see OwnText); none without a Text interface.
std::optional<OwnText> ownTextOf(AtspiAccessible* accessible, AtspiRole role) {
  const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (text == nullptr) return std::nullopt;
  const std::optional<std::string> content = wholeText(text.get());
  if (!content) return std::nullopt;
  OwnText own;
  const GObjectPtr<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
  own.text = linux_desktop::spliceEmbeddedPieces(
      *content, [&](int offset) -> std::optional<linux_desktop::EmbeddedPiece> {
        AccessiblePtr object = embeddedObjectAt(hypertext.get(), offset);
        if (object == nullptr) return std::nullopt;
        const std::optional<AtspiRole> objectRole = roleOf(object.get());
        if (!objectRole || *objectRole == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
        if (isBlockObject(object.get(), *objectRole)) {
          own.blockChildren.push_back(std::move(object));
          return linux_desktop::EmbeddedPiece{"", true};
        }
        std::optional<std::string> inlineText = embeddedText(object.get(), 0);
        if (!inlineText) return std::nullopt;
        return linux_desktop::EmbeddedPiece{std::move(*inlineText), false};
      });
  if (role == ATSPI_ROLE_LIST_ITEM) {
    own.text = linux_desktop::withoutListMarker(own.text, listMarkerOf(accessible, own.text));
    // An item made of paragraphs (<li><p>…</p></li>) is headed by its first paragraph.
    if (isBlank(own.text) && !own.blockChildren.empty() &&
        roleOf(own.blockChildren.front().get()) == ATSPI_ROLE_PARAGRAPH) {
      own.text = textOf(own.blockChildren.front().get(), true).value_or("");
      own.blockChildren.erase(own.blockChildren.begin());
    }
  }
  return own;
}

// Whether every object embedded in the element's text is textual inline content (see
// isTextualInline) that holds nothing but text in turn, down to MAX_EMBEDDING levels.
bool onlyTextInside(AtspiAccessible* accessible, int embedding) {
  if (embedding >= MAX_EMBEDDING) return false;
  const GObjectPtr<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(accessible));
  if (hypertext == nullptr) return true;
  ErrorSlot error;
  const gint links = atspi_hypertext_get_n_links(hypertext.get(), error.out());
  if (error.failed()) return false;
  for (gint i = 0; i < links; ++i) {
    const GObjectPtr<AtspiHyperlink> link(
        atspi_hypertext_get_link(hypertext.get(), i, error.out()));
    if (error.failed() || link == nullptr) return false;
    const AccessiblePtr object(atspi_hyperlink_get_object(link.get(), 0, error.out()));
    if (error.failed() || object == nullptr) return false;
    const std::optional<AtspiRole> role = roleOf(object.get());
    if (!role || !linux_desktop::isTextualInline(*role) || isBlockObject(object.get(), *role) ||
        !onlyTextInside(object.get(), embedding + 1)) {
      return false;
    }
  }
  return true;
}

// Whether a web container holds nothing but text: some text, made of text runs and textual
// inline objects only (see mayReadAsText).
bool holdsOnlyText(AtspiAccessible* accessible) {
  const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
  if (text == nullptr) return false;
  const std::optional<std::string> content = wholeText(text.get());
  if (!content || isBlank(*content)) return false;
  return onlyTextInside(accessible, 0);
}

std::optional<double> rangeValueOf(AtspiAccessible* accessible) {
  const GObjectPtr<AtspiValue> value(atspi_accessible_get_value_iface(accessible));
  if (value == nullptr) return std::nullopt;
  ErrorSlot error;
  const double current = atspi_value_get_current_value(value.get(), error.out());
  if (error.failed()) return std::nullopt;
  return current;
}

std::optional<AtspiRect> extentsOf(AtspiAccessible* accessible) {
  const GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
  if (component == nullptr) return std::nullopt;
  ErrorSlot error;
  const std::unique_ptr<AtspiRect, linux_desktop::GFree> rect(
      atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
  if (error.failed() || rect == nullptr) return std::nullopt;
  return *rect;
}

std::optional<std::string> documentAddress(AtspiAccessible* accessible) {
  const GObjectPtr<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
  if (document == nullptr) return std::nullopt;
  // Firefox names the page's address DocURL; Chromium leaves that empty and names it URI.
  for (const char* name : {"DocURL", "URI"}) {
    ErrorSlot error;
    std::optional<std::string> address = takeString(atspi_document_get_document_attribute_value(
        document.get(), const_cast<gchar*>(name), error.out()));
    if (!error.failed() && address && !address->empty()) return address;
  }
  return std::nullopt;
}

std::optional<std::string> linkAddress(AtspiAccessible* accessible) {
  const GObjectPtr<AtspiHyperlink> link(atspi_accessible_get_hyperlink(accessible));
  if (link == nullptr) return std::nullopt;
  ErrorSlot error;
  std::optional<std::string> address =
      takeString(atspi_hyperlink_get_uri(link.get(), 0, error.out()));
  if (error.failed() || !address || address->empty()) return std::nullopt;
  return address;
}

std::vector<AccessiblePtr> childrenOf(AtspiAccessible* accessible, bool& failed) {
  std::vector<AccessiblePtr> children;
  ErrorSlot error;
  const gint count = atspi_accessible_get_child_count(accessible, error.out());
  failed = error.failed();
  if (failed) return children;
  for (gint i = 0; i < count; ++i) {
    AccessiblePtr child(atspi_accessible_get_child_at_index(accessible, i, error.out()));
    if (!error.failed() && child != nullptr) children.push_back(std::move(child));
  }
  return children;
}

std::vector<std::string> actionNames(AtspiAction* action) {
  std::vector<std::string> names;
  ErrorSlot error;
  const gint count = atspi_action_get_n_actions(action, error.out());
  if (error.failed()) return names;
  for (gint i = 0; i < count; ++i) {
    names.push_back(takeString(atspi_action_get_action_name(action, i, error.out())).value_or(""));
  }
  return names;
}

bool isWebToolkit(AtspiAccessible* application) {
  ErrorSlot error;
  const std::optional<std::string> toolkit =
      takeString(atspi_accessible_get_toolkit_name(application, error.out()));
  if (error.failed() || !toolkit) return false;
  for (std::string_view web : WEB_TOOLKITS) {
    if (*toolkit == web) return true;
  }
  return false;
}

// Whether a request that failed took the whole per-call time-out: libatspi reports a call that
// got no answer as any other failure (a missing value, an object not found), and an
// application that answers fails at once.
bool waitedOutACall(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start >=
         std::chrono::milliseconds(linux_desktop::ATSPI_CALL_TIMEOUT_MS);
}

class LinuxAccessibility final : public Accessibility {
 public:
  bool isProcessTrusted() override {
    if (!linux_desktop::accessibilityEnabled()) return false;
    const std::lock_guard lock(atspiMutex());
    linux_desktop::pumpAtspiEvents();
    return linux_desktop::registryAnswers();
  }

  Element createApplication(pid_t pid) override {
    const std::lock_guard lock(atspiMutex());
    if (auto existing = applications_[pid].lock()) return Element(existing);
    auto node = std::make_shared<AtspiNode>(pid);
    applications_[pid] = node;
    return Element(node);
  }

  AXCopyResult copyAttributeValue(const Element& element, std::string_view attribute) override {
    auto* node = static_cast<AtspiNode*>(element.node());
    if (node == nullptr) return failure(AX_ILLEGAL_ARGUMENT);
    const std::lock_guard lock(atspiMutex());
    linux_desktop::pumpAtspiEvents();
    const auto start = std::chrono::steady_clock::now();
    AtspiAccessible* accessible = resolve(*node);
    AXCopyResult result =
        accessible == nullptr ? failure(AX_INVALID_ELEMENT) : read(*node, accessible, attribute);
    if (result.error != AX_SUCCESS && waitedOutACall(start)) result.error = AX_TIMED_OUT;
    return result;
  }

  AXError setAttributeValue(const Element& element, std::string_view attribute) override {
    auto* node = static_cast<AtspiNode*>(element.node());
    if (node == nullptr) return AX_ILLEGAL_ARGUMENT;
    const std::lock_guard lock(atspiMutex());
    linux_desktop::pumpAtspiEvents();
    AtspiAccessible* accessible = resolve(*node);
    if (accessible == nullptr) return AX_INVALID_ELEMENT;
    if (attribute == "AXFocused") return grabFocus(accessible);
    if (attribute == "AXManualAccessibility" || attribute == "AXEnhancedUserInterface") {
      const auto start = std::chrono::steady_clock::now();
      const AXError error = wakeWebContent(accessible);
      return error != AX_SUCCESS && waitedOutACall(start) ? AX_TIMED_OUT : error;
    }
    return AX_ATTRIBUTE_UNSUPPORTED;
  }

  AXError performAction(const Element& element, std::string_view action) override {
    auto* node = static_cast<AtspiNode*>(element.node());
    if (node == nullptr) return AX_ILLEGAL_ARGUMENT;
    const std::lock_guard lock(atspiMutex());
    linux_desktop::pumpAtspiEvents();
    AtspiAccessible* accessible = resolve(*node);
    if (accessible == nullptr) return AX_INVALID_ELEMENT;
    if (action != "AXPress") return AX_ACTION_UNSUPPORTED;
    return press(accessible);
  }

 private:
  // REQUIRES: atspiMutex() held, for every member below.

  // The node's object; an application element looks its application up until it has
  // registered, so an element made while the application starts works once it is there.
  AtspiAccessible* resolve(AtspiNode& node) {
    if (node.accessible == nullptr && node.applicationPid) {
      node.accessible = linux_desktop::atspiApplicationOfPid(*node.applicationPid);
      if (node.accessible == nullptr) return nullptr;
      node.application = std::make_shared<const ApplicationFacts>(
          ApplicationFacts{isWebToolkit(node.accessible.get())});
      // The application's object reached from below (a window's parent) is this same element.
      const std::string key = busNameAndPath(node.accessible.get());
      if (!key.empty()) {
        std::weak_ptr<AtspiNode>& entry = nodes_[key];
        if (entry.expired()) entry = node.weak_from_this();
      }
    }
    return node.accessible.get();
  }

  // The handle of an object reached from `from`: the same node for the same element (bus name
  // and path) while any handle on it lives, so handles compare equal exactly when they name
  // the same element, even when the library made a new object for it.
  Element wrap(AccessiblePtr object, const AtspiNode& from) {
    const std::string key = busNameAndPath(object.get());
    if (key.empty())
      return Element(std::make_shared<AtspiNode>(std::move(object), from.application));
    std::weak_ptr<AtspiNode>& entry = nodes_[key];
    if (auto existing = entry.lock()) return Element(existing);
    auto node = std::make_shared<AtspiNode>(std::move(object), from.application);
    entry = node;
    if (++wrapsSincePrune_ > PRUNE_EVERY) prune();
    return Element(node);
  }

  void prune() {
    wrapsSincePrune_ = 0;
    std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
    std::erase_if(applications_, [](const auto& entry) { return entry.second.expired(); });
  }

  AXCopyResult read(AtspiNode& node, AtspiAccessible* accessible, std::string_view attribute) {
    if (node.run) return readRun(node, accessible, attribute);
    if (readsAsGroup(node, accessible)) {
      if (attribute == "AXRole") return success(std::string(GROUP_ROLE));
      if (attribute == "AXSubrole") return failure(AX_NO_VALUE);
    }
    if (readsAsText(node, accessible)) {
      if (attribute == "AXRole") return success(std::string(STATIC_TEXT_ROLE));
      if (attribute == "AXSubrole") return failure(AX_NO_VALUE);
      if (attribute == "AXValue") return readWholeText(accessible);
    }
    if (attribute == "AXRole") return readRole(accessible);
    if (attribute == "AXSubrole") return readSubrole(accessible);
    if (attribute == "AXRoleDescription") return readRoleDescription(accessible);
    if (attribute == "AXTitle") return readTitle(node, accessible);
    if (attribute == "AXDescription") return readDescription(node, accessible);
    if (attribute == "AXValue") return readValue(node, accessible);
    if (attribute == "AXPlaceholderValue") return readPlaceholder(accessible);
    if (attribute == "AXHidden") return readHidden(node, accessible);
    if (attribute == "AXPosition") return readPosition(accessible);
    if (attribute == "AXSize") return readSize(accessible);
    if (attribute == "AXHeadingLevel") return readHeadingLevel(accessible);
    if (attribute == "AXChildren") return readChildren(node, accessible);
    if (attribute == "AXParent") return readParent(node, accessible);
    if (attribute == "AXURL") return readUrl(accessible);
    if (attribute == "AXFocused") return readState(accessible, ATSPI_STATE_FOCUSED);
    if (attribute == "AXEnabled") return readState(accessible, ATSPI_STATE_ENABLED);
    if (attribute == "AXSelected") return readState(accessible, ATSPI_STATE_SELECTED);
    if (attribute == "AXWindows") return readWindows(node, accessible);
    if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
      return readFocusedWindow(node, accessible);
    }
    return failure(AX_ATTRIBUTE_UNSUPPORTED);
  }

  static AXCopyResult readRole(AtspiAccessible* accessible) {
    const auto names = roleNamesOf(accessible);
    if (!names) return failure(AX_CANNOT_COMPLETE);
    return success(std::string(names->role));
  }

  static AXCopyResult readSubrole(AtspiAccessible* accessible) {
    const auto names = roleNamesOf(accessible);
    if (!names) return failure(AX_CANNOT_COMPLETE);
    if (!names->subrole) return failure(AX_NO_VALUE);
    return success(std::string(*names->subrole));
  }

  static AXCopyResult readRoleDescription(AtspiAccessible* accessible) {
    ErrorSlot error;
    std::optional<std::string> text =
        takeString(atspi_accessible_get_localized_role_name(accessible, error.out()));
    if (error.failed() || !text) return failure(AX_CANNOT_COMPLETE);
    return success(std::move(*text));
  }

  static AXCopyResult readName(AtspiAccessible* accessible) {
    ErrorSlot error;
    std::optional<std::string> text =
        takeString(atspi_accessible_get_name(accessible, error.out()));
    if (error.failed() || !text) return failure(AX_CANNOT_COMPLETE);
    return success(std::move(*text));
  }

  // A page's author names elements with aria-label; the web engines hand that out as the
  // name (with name-from=attribute), where the suite's vocabulary expects the description.
  static AXCopyResult readDescription(const AtspiNode& node, AtspiAccessible* accessible) {
    ErrorSlot error;
    std::optional<std::string> text =
        takeString(atspi_accessible_get_description(accessible, error.out()));
    if (error.failed() || !text) return failure(AX_CANNOT_COMPLETE);
    if (text->empty() && node.application != nullptr && node.application->webContent &&
        objectAttribute(accessible, {"name-from"}) == "attribute") {
      return readName(accessible);
    }
    return success(std::move(*text));
  }

  // A web container's title is left out when the engine made it of the container's contents
  // (Chromium says so; Firefox names a cell after the paragraph in it without saying so):
  // those are shown by its own text and its children already.
  static AXCopyResult readTitle(AtspiNode& node, AtspiAccessible* accessible) {
    if (const OwnText* own = ownTextFor(node, accessible)) {
      if (!own->blockChildren.empty() || objectAttribute(accessible, {"name-from"}) == "contents") {
        return failure(AX_NO_VALUE);
      }
    }
    return readName(accessible);
  }

  // A text run reads as a static text; where it lies and whether it is hidden are its
  // container's.
  static AXCopyResult readRun(AtspiNode& node, AtspiAccessible* container,
                              std::string_view attribute) {
    if (attribute == "AXRole") return success(std::string(STATIC_TEXT_ROLE));
    if (attribute == "AXValue") return success(node.run->text);
    if (attribute == "AXChildren") return success(std::vector<Element>{});
    if (attribute == "AXHidden") return readHidden(node, container);
    if (attribute == "AXPosition") return readPosition(container);
    if (attribute == "AXSize") return readSize(container);
    return failure(AX_NO_VALUE);
  }

  // Whether the element is a web page's text element (Firefox makes an anchor without an
  // address one) that holds more than text, a table or a paragraph: it reads as a group, so
  // that what it holds is read element by element.
  static bool readsAsGroup(AtspiNode& node, AtspiAccessible* accessible) {
    if (node.application == nullptr || !node.application->webContent) return false;
    if (!node.readsAsGroup) {
      const std::optional<AtspiRole> role = roleOf(accessible);
      if (!role) return false;
      node.readsAsGroup = linux_desktop::mayReadAsGroup(*role) && !onlyTextInside(accessible, 0);
    }
    return *node.readsAsGroup;
  }

  // Whether the element is the frame of a browser tab that is not shown: Firefox keeps the
  // pages of its other tabs (and a preloaded New Tab page) in the window's tree, each in a
  // frame of its own that is not showing, however visible its page says it is.
  static bool isBackgroundTab(const AtspiNode& node, AtspiAccessible* accessible) {
    if (node.application == nullptr || !node.application->webContent) return false;
    if (roleOf(accessible) != ATSPI_ROLE_INTERNAL_FRAME) return false;
    if (hasState(statesOf(accessible).get(), ATSPI_STATE_SHOWING)) return false;
    return objectAttribute(accessible, {"tag"}) == BROWSER_TAB_TAG;
  }

  // Whether the element is a web page's container of nothing but text, which reads as one
  // static text whose value is its whole text, objects spliced in.
  static bool readsAsText(AtspiNode& node, AtspiAccessible* accessible) {
    if (node.application == nullptr || !node.application->webContent) return false;
    if (!node.readsAsText) {
      const std::optional<AtspiRole> role = roleOf(accessible);
      if (!role) return false;
      node.readsAsText = linux_desktop::mayReadAsText(*role) && holdsOnlyText(accessible);
    }
    return *node.readsAsText;
  }

  static AXCopyResult readWholeText(AtspiAccessible* accessible) {
    if (std::optional<std::string> text = textOf(accessible, true)) {
      return success(std::move(*text));
    }
    return failure(AX_NO_VALUE);
  }

  // The own text of a web container (see OwnText), worked out once for the node; none for
  // every other element.
  static const OwnText* ownTextFor(AtspiNode& node, AtspiAccessible* accessible) {
    if (node.application == nullptr || !node.application->webContent) return nullptr;
    if (!node.ownText) {
      const std::optional<AtspiRole> role = roleOf(accessible);
      if (!role || !linux_desktop::showsOwnTextBesideChildren(*role)) return nullptr;
      node.ownText = ownTextOf(accessible, *role);
    }
    return node.ownText ? &*node.ownText : nullptr;
  }

  static AXCopyResult readValue(AtspiNode& node, AtspiAccessible* accessible) {
    if (const OwnText* own = ownTextFor(node, accessible)) return success(own->text);
    const std::optional<AtspiRole> role = roleOf(accessible);
    if (!role) return failure(AX_CANNOT_COMPLETE);
    // A password field's text is never read, whatever the toolkit would hand out.
    if (*role == ATSPI_ROLE_PASSWORD_TEXT) return failure(AX_NO_VALUE);
    if (linux_desktop::isCheckableRole(*role)) {
      const GObjectPtr<AtspiStateSet> states = statesOf(accessible);
      if (hasState(states.get(), ATSPI_STATE_INDETERMINATE)) return success(Number{2});
      return success(Number{hasState(states.get(), ATSPI_STATE_CHECKED) ? 1.0 : 0.0});
    }
    if (linux_desktop::isRangeRole(*role)) {
      if (const auto value = rangeValueOf(accessible)) return success(Number{*value});
    }
    const bool expand = linux_desktop::embedsChildText(*role);
    if (std::optional<std::string> text = textOf(accessible, expand)) {
      return success(std::move(*text));
    }
    return failure(AX_NO_VALUE);
  }

  static AXCopyResult readPlaceholder(AtspiAccessible* accessible) {
    // Web pages name it placeholder-text; native widgets of the browsers, placeholder.
    std::optional<std::string> text =
        objectAttribute(accessible, {"placeholder-text", "placeholder"});
    if (!text) return failure(AX_NO_VALUE);
    return success(std::move(*text));
  }

  static AXCopyResult readHidden(const AtspiNode& node, AtspiAccessible* accessible) {
    const GObjectPtr<AtspiStateSet> states = statesOf(accessible);
    if (states == nullptr) return failure(AX_CANNOT_COMPLETE);
    if (isBackgroundTab(node, accessible)) return success(true);
    if (node.application != nullptr && node.application->webContent) {
      // A page's element is hidden when the page hides it, not when it is scrolled away.
      const bool hidden = !hasState(states.get(), ATSPI_STATE_VISIBLE) ||
                          objectAttribute(accessible, {"hidden"}) == "true";
      return success(hidden);
    }
    return success(!hasState(states.get(), ATSPI_STATE_SHOWING));
  }

  static AXCopyResult readPosition(AtspiAccessible* accessible) {
    const std::optional<AtspiRect> rect = extentsOf(accessible);
    if (!rect) return failure(AX_ATTRIBUTE_UNSUPPORTED);
    return success(Point{static_cast<double>(rect->x), static_cast<double>(rect->y)});
  }

  static AXCopyResult readSize(AtspiAccessible* accessible) {
    const std::optional<AtspiRect> rect = extentsOf(accessible);
    if (!rect) return failure(AX_ATTRIBUTE_UNSUPPORTED);
    return success(Size{static_cast<double>(rect->width), static_cast<double>(rect->height)});
  }

  static AXCopyResult readHeadingLevel(AtspiAccessible* accessible) {
    const std::optional<std::string> text = objectAttribute(accessible, {"level"});
    if (!text) return failure(AX_NO_VALUE);
    int level = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), level);
    if (error != std::errc() || end != text->data() + text->size()) return failure(AX_NO_VALUE);
    return success(Number{static_cast<double>(level)});
  }

  AXCopyResult readChildren(AtspiNode& node, AtspiAccessible* accessible) {
    // A background tab's page is not part of the window, as on a native tree.
    if (isBackgroundTab(node, accessible)) return success(std::vector<Element>{});
    if (const OwnText* own = ownTextFor(node, accessible)) {
      std::vector<Element> elements;
      elements.reserve(own->blockChildren.size());
      for (const AccessiblePtr& child : own->blockChildren) {
        elements.push_back(
            wrap(AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(child.get()))), node));
      }
      return success(std::move(elements));
    }
    bool failed = false;
    std::vector<AccessiblePtr> children = childrenOf(accessible, failed);
    if (failed) return failure(AX_CANNOT_COMPLETE);
    const std::optional<std::vector<std::string>> runs = hiddenRunsOf(node, accessible, children);
    std::vector<Element> elements;
    elements.reserve(children.size() + (runs ? runs->size() : 0));
    size_t runIndex = 0;
    const auto addRun = [&](size_t at) {
      if (!runs || at >= runs->size() || isBlank((*runs)[at])) return;
      auto run = std::make_shared<AtspiNode>(
          AccessiblePtr(static_cast<AtspiAccessible*>(g_object_ref(accessible))), node.application);
      run->run = TextRun{(*runs)[at], runIndex++};
      elements.emplace_back(run);
    };
    for (size_t i = 0; i < children.size(); ++i) {
      addRun(i);
      elements.push_back(wrap(std::move(children[i]), node));
    }
    addRun(children.size());
    return success(std::move(elements));
  }

  // The text runs of a web container that the toolkit shows only inside its text, one more
  // than it has children: the text before each embedded child and after the last. None when
  // the toolkit shows them as children of their own (Chromium: more children than embedded
  // objects), when the container has no children or no text beside them.
  static std::optional<std::vector<std::string>> hiddenRunsOf(
      const AtspiNode& node, AtspiAccessible* accessible,
      const std::vector<AccessiblePtr>& children) {
    if (node.application == nullptr || !node.application->webContent) return std::nullopt;
    // A text field's own text is its value, not runs beside children; a password field's text
    // (its bullets) is never handed out.
    if (children.empty() || roleOf(accessible) == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
    const GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (text == nullptr) return std::nullopt;
    const std::optional<std::string> content = wholeText(text.get());
    if (!content) return std::nullopt;
    std::vector<std::string> runs = linux_desktop::textRunsAround(*content);
    if (runs.size() != children.size() + 1) return std::nullopt;
    if (std::all_of(runs.begin(), runs.end(), [](const std::string& run) { return isBlank(run); }))
      return std::nullopt;
    return runs;
  }

  AXCopyResult readParent(const AtspiNode& node, AtspiAccessible* accessible) {
    ErrorSlot error;
    AccessiblePtr parent(atspi_accessible_get_parent(accessible, error.out()));
    if (error.failed() || parent == nullptr) return failure(AX_NO_VALUE);
    // The desktop above an application is not an element of any application.
    if (roleOf(parent.get()) == ATSPI_ROLE_DESKTOP_FRAME) return failure(AX_NO_VALUE);
    return success(wrap(std::move(parent), node));
  }

  static AXCopyResult readUrl(AtspiAccessible* accessible) {
    const std::optional<AtspiRole> role = roleOf(accessible);
    if (!role) return failure(AX_CANNOT_COMPLETE);
    std::optional<std::string> address;
    if (*role == ATSPI_ROLE_DOCUMENT_WEB) address = documentAddress(accessible);
    if (*role == ATSPI_ROLE_LINK) address = linkAddress(accessible);
    if (!address) return failure(AX_NO_VALUE);
    return success(Url{std::move(*address)});
  }

  static AXCopyResult readState(AtspiAccessible* accessible, AtspiStateType state) {
    const GObjectPtr<AtspiStateSet> states = statesOf(accessible);
    if (states == nullptr) return failure(AX_CANNOT_COMPLETE);
    return success(hasState(states.get(), state));
  }

  // An application's windows are its top-level children.
  AXCopyResult readWindows(AtspiNode& node, AtspiAccessible* accessible) {
    if (roleOf(accessible) != ATSPI_ROLE_APPLICATION) return failure(AX_ATTRIBUTE_UNSUPPORTED);
    return readChildren(node, accessible);
  }

  // The focused (and main) window is the top-level child that the window system made active.
  AXCopyResult readFocusedWindow(const AtspiNode& node, AtspiAccessible* accessible) {
    if (roleOf(accessible) != ATSPI_ROLE_APPLICATION) return failure(AX_ATTRIBUTE_UNSUPPORTED);
    bool failed = false;
    std::vector<AccessiblePtr> windows = childrenOf(accessible, failed);
    if (failed) return failure(AX_CANNOT_COMPLETE);
    for (AccessiblePtr& window : windows) {
      if (hasState(statesOf(window.get()).get(), ATSPI_STATE_ACTIVE)) {
        return success(wrap(std::move(window), node));
      }
    }
    return failure(AX_NO_VALUE);
  }

  static AXError grabFocus(AtspiAccessible* accessible) {
    const GObjectPtr<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (component == nullptr) return AX_ATTRIBUTE_UNSUPPORTED;
    ErrorSlot error;
    const gboolean focused = atspi_component_grab_focus(component.get(), error.out());
    return !error.failed() && focused != FALSE ? AX_SUCCESS : AX_CANNOT_COMPLETE;
  }

  // Chromium builds its page tree for the bus once a client has read the application object's
  // attributes; other toolkits export theirs anyway. Only application elements take the switch.
  static AXError wakeWebContent(AtspiAccessible* accessible) {
    if (roleOf(accessible) != ATSPI_ROLE_APPLICATION) return AX_ATTRIBUTE_UNSUPPORTED;
    ErrorSlot error;
    const GHashTablePtr attributes(atspi_accessible_get_attributes(accessible, error.out()));
    return error.failed() ? AX_CANNOT_COMPLETE : AX_SUCCESS;
  }

  static AXError press(AtspiAccessible* accessible) {
    const GObjectPtr<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
    if (action == nullptr) return AX_ACTION_UNSUPPORTED;
    const std::optional<size_t> index = linux_desktop::pressActionIndex(actionNames(action.get()));
    if (!index) return AX_ACTION_UNSUPPORTED;
    ErrorSlot error;
    const gboolean done =
        atspi_action_do_action(action.get(), static_cast<gint>(*index), error.out());
    return !error.failed() && done != FALSE ? AX_SUCCESS : AX_CANNOT_COMPLETE;
  }

  static constexpr size_t PRUNE_EVERY = 4096;

  // Guarded by atspiMutex(). Weak: an entry lives only as long as some handle on its node.
  std::map<std::string, std::weak_ptr<AtspiNode>, std::less<>> nodes_;  // by busNameAndPath
  std::map<pid_t, std::weak_ptr<AtspiNode>> applications_;
  size_t wrapsSincePrune_ = 0;
};

}  // namespace

std::unique_ptr<Accessibility> makeLinuxAccessibility() {
  if (!linux_desktop::atspiAvailable()) return nullptr;
  return std::make_unique<LinuxAccessibility>();
}

}  // namespace platform
