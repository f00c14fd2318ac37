// The in-memory desktop: element trees, workspace state, open requests and the call log.
#include "platform/fake/fake_desktop.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

namespace platform::fake {

// The state of one fake element. Guarded by the owning desktop's mutex.
struct FakeNode final : ElementNode {
  // The scripted outcome of one named action. The hook runs whatever the result is, so a failing
  // action can still have an effect.
  struct Action {
    AXError result = AX_SUCCESS;
    std::function<void()> hook;
  };

  // When empty, labelLocked builds a name from the pid, role and title instead.
  std::string label;
  // Set only for elements made by applicationElementLocked; it serves to name them in the log.
  std::optional<pid_t> applicationPid;
  bool invalid = false;    // every read fails with AX_INVALID_ELEMENT
  double readDelayMs = 0;  // virtual time each read takes
  // std::less<> lets these maps be searched with a string_view, without building a std::string for
  // each lookup.
  std::map<std::string, AXValue, std::less<>> attributes;
  // Looked at before attributes, so a failing read hides a stored value without losing it.
  std::map<std::string, AXError, std::less<>> failingReads;
  // A name without an entry is set successfully.
  std::map<std::string, AXError, std::less<>> setResults;
  std::map<std::string, std::function<void()>, std::less<>> setHooks;
  std::map<std::string, Action, std::less<>> actions;

  // Drops whatever can hold an element or a hook, and so keep other nodes alive. The remaining
  // fields own no references and can stay.
  void clear() {
    attributes.clear();
    failingReads.clear();
    setResults.clear();
    setHooks.clear();
    actions.clear();
  }
};

namespace {

// Elements come only from this fake; anything else (a default handle, another adapter's
// element) is treated as an illegal argument.
FakeNode* nodeOf(const Element& element) {
  // The cast gives null for a null node as well as for a node of another type, so callers need
  // only one check.
  return dynamic_cast<FakeNode*>(element.node());
}

// The pointer leads into the map, so it holds only while the entry stays and the mutex is held.
// Callers copy what they need before unlocking.
template <typename Map>
const typename Map::mapped_type* lookup(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Tells which records carry an AXError worth printing; for other kinds the field just keeps its
// default.
bool isAccessibilityCall(CallKind kind) {
  return kind == CallKind::copyAttribute || kind == CallKind::setAttribute ||
         kind == CallKind::performAction;
}

bool hasPid(CallKind kind) {
  return kind == CallKind::createApplication || kind == CallKind::runningApplicationByPid ||
         kind == CallKind::activate;
}

}  // namespace

// ---- Call records ----

const char* callKindName(CallKind kind) {
  switch (kind) {
    case CallKind::trusted:
      return "trusted";
    case CallKind::createApplication:
      return "createApplication";
    case CallKind::copyAttribute:
      return "copyAttribute";
    case CallKind::setAttribute:
      return "setAttribute";
    case CallKind::performAction:
      return "performAction";
    case CallKind::runningApplications:
      return "runningApplications";
    case CallKind::frontmost:
      return "frontmost";
    case CallKind::runningApplicationByPid:
      return "runningApplicationByPid";
    case CallKind::runningApplicationsByBundleId:
      return "runningApplicationsByBundleId";
    case CallKind::urlForApplication:
      return "urlForApplication";
    case CallKind::urlForApplicationToOpen:
      return "urlForApplicationToOpen";
    case CallKind::bundleIdentifierOfApplication:
      return "bundleIdentifierOfApplication";
    case CallKind::openApplication:
      return "openApplication";
    case CallKind::openUrl:
      return "openUrl";
    case CallKind::activate:
      return "activate";
  }
  // Reached only by a value that is no enumerator; without a default case the compiler can warn
  // about a kind that has no name here.
  return "?";
}

std::ostream& operator<<(std::ostream& out, CallKind kind) {
  return out << callKindName(kind);
}

std::ostream& operator<<(std::ostream& out, const DesktopCall& call) {
  // Each part is printed only where it applies to the kind, so activating pid 42 with options 1
  // gives "activate pid 42 options 1".
  out << call.kind;
  if (call.element) out << " [" << call.elementLabel << "]";
  if (!call.name.empty()) out << " " << call.name;
  if (call.kind == CallKind::openUrl) out << " with " << call.applicationUrl;
  if (hasPid(call.kind)) out << " pid " << call.pid;
  if (call.kind == CallKind::activate) out << " options " << call.options;
  if (call.kind == CallKind::openApplication || call.kind == CallKind::openUrl) {
    out << (call.activates ? " activating" : " not activating");
  }
  if (isAccessibilityCall(call.kind)) out << " -> " << call.error;
  return out;
}

// ---- ElementBuilder ----

ElementBuilder& ElementBuilder::change(const std::function<void(FakeNode&)>& apply) {
  // The edit takes effect at once, not at the end of the chain, and runs with the desktop's mutex
  // held, so apply should touch nothing but the node.
  desktop_->change(element_, apply);
  return *this;
}

ElementBuilder& ElementBuilder::attribute(std::string name, AXValue value) {
  // Capturing by reference works because apply runs before change() returns, and moving works
  // because it runs at most once. An earlier value of the same name is replaced.
  return change([&](FakeNode& node) { node.attributes[std::move(name)] = std::move(value); });
}

ElementBuilder& ElementBuilder::attribute(std::string name, const char* text) {
  // Builds the std::string explicitly so that a literal is stored as text and not taken for a
  // bool, to which a pointer also converts. The text must not be null.
  return attribute(std::move(name), AXValue{std::string(text)});
}

ElementBuilder& ElementBuilder::role(std::string role) {
  // Besides being readable, the role and the title name an element without a label in the call
  // log.
  return attribute("AXRole", std::move(role));
}
ElementBuilder& ElementBuilder::subrole(std::string subrole) {
  return attribute("AXSubrole", std::move(subrole));
}
ElementBuilder& ElementBuilder::title(std::string title) {
  return attribute("AXTitle", std::move(title));
}
ElementBuilder& ElementBuilder::value(AXValue value) {
  return attribute("AXValue", std::move(value));
}
ElementBuilder& ElementBuilder::value(const char* text) {
  return attribute("AXValue", text);
}
ElementBuilder& ElementBuilder::description(std::string description) {
  return attribute("AXDescription", std::move(description));
}
ElementBuilder& ElementBuilder::placeholder(std::string placeholder) {
  return attribute("AXPlaceholderValue", std::move(placeholder));
}
ElementBuilder& ElementBuilder::help(std::string help) {
  return attribute("AXHelp", std::move(help));
}
ElementBuilder& ElementBuilder::url(std::string address) {
  // Stored as a Url and not as plain text, so a reader has to ask for that type.
  return attribute("AXURL", Url{std::move(address)});
}
ElementBuilder& ElementBuilder::hidden(bool hidden) {
  return attribute("AXHidden", hidden);
}
ElementBuilder& ElementBuilder::position(double x, double y) {
  return attribute("AXPosition", Point{x, y});
}
ElementBuilder& ElementBuilder::size(double width, double height) {
  return attribute("AXSize", Size{width, height});
}
ElementBuilder& ElementBuilder::frame(double x, double y, double width, double height) {
  // Writes two separate attributes, so a test can still make just one of them fail, for example
  // with failRead("AXSize", ...).
  return position(x, y).size(width, height);
}
ElementBuilder& ElementBuilder::headingLevel(double level) {
  return attribute("AXHeadingLevel", Number{level});
}
ElementBuilder& ElementBuilder::children(std::vector<Element> children) {
  // Replaces the whole list, including children added earlier with addChild().
  return attribute("AXChildren", std::move(children));
}

ElementBuilder& ElementBuilder::addChild(const Element& child) {
  return change([&](FakeNode& node) {
    // Indexing creates the attribute if it is missing. The check below then turns this new value,
    // or one of another type, into an empty list, so that std::get cannot throw.
    AXValue& value = node.attributes["AXChildren"];
    if (!std::holds_alternative<std::vector<Element>>(value)) value = std::vector<Element>{};
    std::get<std::vector<Element>>(value).push_back(child);
  });
}

ElementBuilder& ElementBuilder::remove(std::string_view name) {
  return change([&](FakeNode& node) {
    // The name is a string_view, which find() accepts through std::less<>; erasing by iterator
    // avoids building a string. A missing attribute is left at that.
    if (auto it = node.attributes.find(name); it != node.attributes.end()) {
      node.attributes.erase(it);
    }
  });
}

ElementBuilder& ElementBuilder::failRead(std::string name, AXError error) {
  // A stored value is kept underneath and shows again after unfailRead().
  return change([&](FakeNode& node) { node.failingReads[std::move(name)] = error; });
}

ElementBuilder& ElementBuilder::unfailRead(std::string_view name) {
  return change([&](FakeNode& node) {
    if (auto it = node.failingReads.find(name); it != node.failingReads.end()) {
      node.failingReads.erase(it);
    }
  });
}

ElementBuilder& ElementBuilder::invalidate(bool invalid) {
  // Writes and actions on the element fail with AX_INVALID_ELEMENT as well, and their hooks do not
  // run. Attributes are kept, so passing false restores the element as it was.
  return change([&](FakeNode& node) { node.invalid = invalid; });
}

ElementBuilder& ElementBuilder::readDelay(double ms) {
  // Has an effect only while the desktop has a clock; without one, reads take no time.
  return change([&](FakeNode& node) { node.readDelayMs = ms; });
}

ElementBuilder& ElementBuilder::setResult(std::string name, AXError error) {
  // With any result other than AX_SUCCESS the write leaves the attribute as it was.
  return change([&](FakeNode& node) { node.setResults[std::move(name)] = error; });
}

ElementBuilder& ElementBuilder::onSet(std::string name, std::function<void()> hook) {
  // The hook runs after the write, also when setResult() scripted a failure for this name.
  return change([&](FakeNode& node) { node.setHooks[std::move(name)] = std::move(hook); });
}

ElementBuilder& ElementBuilder::action(std::string name, std::function<void()> hook,
                                       AXError result) {
  return change([&](FakeNode& node) {
    node.actions[std::move(name)] = FakeNode::Action{result, std::move(hook)};
  });
}

ElementBuilder& ElementBuilder::label(std::string label) {
  return change([&](FakeNode& node) { node.label = std::move(label); });
}

// ---- FakeDesktop: scripting ----

FakeDesktop::~FakeDesktop() {
  // Must come before taking the mutex, since a completion still running may call the desktop and
  // need it. A std::thread destroyed without being joined would end the program.
  joinCompletions();
  // Elements may refer to each other (a window naming its application, a hook holding its
  // own element); clearing every node breaks such cycles so nothing leaks.
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<FakeNode>& node : nodes_)
    node->clear();
}

// The caller holds the mutex. nodes_ shares ownership of each node, so that the destructor can
// reach it even when no test holds a handle any more.
Element FakeDesktop::makeElement() {
  auto node = std::make_shared<FakeNode>();
  nodes_.push_back(node);
  return Element(std::move(node));
}

void FakeDesktop::change(const Element& element, const std::function<void(FakeNode&)>& apply) {
  std::lock_guard lock(mutex_);
  // An element that is not from this fake is skipped silently.
  if (FakeNode* node = nodeOf(element)) apply(*node);
}

void FakeDesktop::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

ElementBuilder FakeDesktop::element() {
  std::lock_guard lock(mutex_);
  return ElementBuilder(*this, makeElement());
}

// Keeps one element for each pid, so createApplication(42) and application(42) lead to the same
// node whichever is called first. The caller holds the mutex.
Element FakeDesktop::applicationElementLocked(pid_t pid) {
  auto it = applications_.find(pid);
  if (it != applications_.end()) return it->second;
  Element element = makeElement();
  FakeNode* node = nodeOf(element);
  node->applicationPid = pid;
  node->invalid = true;  // until the application is registered
  applications_.emplace(pid, element);
  return element;
}

ElementBuilder FakeDesktop::application(pid_t pid) {
  std::lock_guard lock(mutex_);
  Element element = applicationElementLocked(pid);
  // Registering revives the existing node, so handles obtained earlier start to work and
  // attributes from before an unregisterApplication() are still there.
  nodeOf(element)->invalid = false;
  return ElementBuilder(*this, std::move(element));
}

void FakeDesktop::unregisterApplication(pid_t pid) {
  std::lock_guard lock(mutex_);
  // A pid not seen before gets its element here, already invalid. Handles already given out begin
  // to fail, because they share the node.
  nodeOf(applicationElementLocked(pid))->invalid = true;
}

ElementBuilder FakeDesktop::edit(const Element& element) {
  return ElementBuilder(*this, element);
}

void FakeDesktop::forbidRead(const Element& element, std::string attribute) {
  std::lock_guard lock(mutex_);
  // The read itself is still answered as usual; copyAttributeValue only notes a violation.
  forbiddenReads_.emplace_back(element, std::move(attribute));
}

void FakeDesktop::forbid(CallKind kind) {
  std::lock_guard lock(mutex_);
  log_.forbid([kind](const DesktopCall& call) { return call.kind == kind; });
}

void FakeDesktop::setCallLog(bool keep) {
  std::lock_guard lock(mutex_);
  // Even with the log off, recordLocked passes on forbidden calls.
  log_.keep(keep);
}

void FakeDesktop::setClock(VirtualClock* clock) {
  std::lock_guard lock(mutex_);
  // Only the pointer is kept, so the clock must outlive its use here. Null means that reads do not
  // take time and delayed completions cannot run.
  clock_ = clock;
}

void FakeDesktop::addRunningApplication(RunningApplication application) {
  std::lock_guard lock(mutex_);
  running_.push_back(std::move(application));
}

void FakeDesktop::removeRunningApplication(pid_t pid) {
  std::lock_guard lock(mutex_);
  // frontmostPid_ is left alone: if it names the removed application, frontmostApplication() finds
  // no match and gives none.
  std::erase_if(running_, [pid](const RunningApplication& app) { return app.pid == pid; });
}

void FakeDesktop::setFrontmost(std::optional<pid_t> pid) {
  std::lock_guard lock(mutex_);
  // The pid is not checked here; it counts only while an application with that pid is in running_.
  frontmostPid_ = pid;
}

void FakeDesktop::installApplication(const std::string& bundleId,
                                     const std::string& applicationUrl) {
  std::lock_guard lock(mutex_);
  // Both directions are stored, one map for each lookup. Installing the same bundle id at a second
  // URL redirects the id, while the first URL still leads to the id.
  applicationUrlByBundleId_[bundleId] = applicationUrl;
  bundleIdByApplicationUrl_[applicationUrl] = bundleId;
}

void FakeDesktop::setDefaultApplication(const std::string& schemeOrAddress,
                                        const std::string& applicationUrl) {
  std::lock_guard lock(mutex_);
  // A colon marks a full address, which is matched exactly, case included. So "mailto" sets the
  // default for a scheme, but "mailto:" with the colon only for that very text.
  if (schemeOrAddress.find(':') != std::string::npos) {
    defaultApplicationByAddress_[schemeOrAddress] = applicationUrl;
  } else {
    defaultApplicationByScheme_[lowerCase(schemeOrAddress)] = applicationUrl;
  }
}

void FakeDesktop::respondToOpen(const std::string& applicationUrl, OpenResponse response) {
  std::lock_guard lock(mutex_);
  // The key is the application's URL for openUrl() too, so one response covers both ways of
  // opening.
  openResponses_[applicationUrl] = std::move(response);
}

void FakeDesktop::setDefaultOpenResponse(OpenResponse response) {
  std::lock_guard lock(mutex_);
  defaultOpenResponse_ = std::move(response);
}

void FakeDesktop::joinCompletions() {
  // A completion may itself make an open request, so repeat until no thread is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // The threads are taken out under the mutex but joined without it, because a completion that
      // calls the desktop would otherwise wait for the lock while this waits for the completion.
      // Do not call this from such a thread: it could end up joining itself.
      threads.swap(completionThreads_);
    }
    if (threads.empty()) return;
    for (std::thread& thread : threads)
      thread.join();
  }
}

// ---- FakeDesktop: the call log ----

void FakeDesktop::recordLocked(DesktopCall call) {
  // The label is looked up only for a call that is kept or reported.
  if (!log_.kept() && !log_.isForbidden(call)) return;
  // The label is stored as text at the time of the call, so later changes to the title do not
  // rewrite the log.
  if (call.element) call.elementLabel = labelLocked(call.element);
  log_.record(std::move(call));
}

std::string FakeDesktop::labelLocked(const Element& element) const {
  const FakeNode* node = nodeOf(element);
  // A handle with a node of another type is "foreign element"; an empty handle is "no element".
  if (!node) return element ? "foreign element" : "no element";
  if (!node->label.empty()) return node->label;
  std::string label;
  // For pid 42 with role "AXApplication" and title "Demo" the label becomes: app pid 42
  // AXApplication "Demo". Without a text role, "?" takes its place, and without a text title that
  // part is left out.
  if (node->applicationPid) label = "app pid " + std::to_string(*node->applicationPid) + " ";
  const AXValue* role = lookup(node->attributes, "AXRole");
  const std::string* roleText = role ? std::get_if<std::string>(role) : nullptr;
  label += roleText ? *roleText : "?";
  if (const AXValue* title = lookup(node->attributes, "AXTitle")) {
    if (const std::string* text = std::get_if<std::string>(title)) label += " \"" + *text + "\"";
  }
  return label;
}

std::string FakeDesktop::labelOf(const Element& element) const {
  std::lock_guard lock(mutex_);
  return labelLocked(element);
}

std::vector<DesktopCall> FakeDesktop::calls() const {
  std::lock_guard lock(mutex_);
  return log_.calls();
}

std::vector<DesktopCall> FakeDesktop::calls(CallKind kind) const {
  std::lock_guard lock(mutex_);
  return log_.matching([kind](const DesktopCall& call) { return call.kind == kind; });
}

size_t FakeDesktop::count(CallKind kind) const {
  std::lock_guard lock(mutex_);
  return log_.count([kind](const DesktopCall& call) { return call.kind == kind; });
}

std::vector<std::string> FakeDesktop::namesLocked(CallKind kind, const Element& element) const {
  std::vector<std::string> names;
  for (const DesktopCall& call : log_.calls()) {
    // Names come in call order, repeats included, and failed calls count as well.
    if (call.kind == kind && call.element == element) names.push_back(call.name);
  }
  return names;
}

std::vector<std::string> FakeDesktop::reads(const Element& element) const {
  std::lock_guard lock(mutex_);
  return namesLocked(CallKind::copyAttribute, element);
}

bool FakeDesktop::wasRead(const Element& element, std::string_view attribute) const {
  // reads() takes the mutex itself, so it must not be held here.
  std::vector<std::string> names = reads(element);
  return std::find(names.begin(), names.end(), attribute) != names.end();
}

std::vector<std::string> FakeDesktop::writes(const Element& element) const {
  std::lock_guard lock(mutex_);
  return namesLocked(CallKind::setAttribute, element);
}

std::vector<std::string> FakeDesktop::actions(const Element& element) const {
  std::lock_guard lock(mutex_);
  return namesLocked(CallKind::performAction, element);
}

void FakeDesktop::clearCalls() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::string FakeDesktop::callLogText() const {
  std::lock_guard lock(mutex_);
  return log_.text();
}

std::vector<std::string> FakeDesktop::violations() const {
  std::lock_guard lock(mutex_);
  return log_.violations();
}

// ---- FakeDesktop: Accessibility ----

bool FakeDesktop::isProcessTrusted() {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::trusted});
  return trusted_;
}

Element FakeDesktop::createApplication(pid_t pid) {
  std::lock_guard lock(mutex_);
  // Asking for an unknown pid still gives an element, as the fake does not report an error here.
  // Its reads fail until application() registers the pid.
  Element element = applicationElementLocked(pid);
  recordLocked(DesktopCall{.kind = CallKind::createApplication, .element = element, .pid = pid});
  return element;
}

AXCopyResult FakeDesktop::copyAttributeValue(const Element& element, std::string_view attribute) {
  AXCopyResult result;
  double delayMs = 0;
  VirtualClock* clock = nullptr;
  {
    std::lock_guard lock(mutex_);
    const FakeNode* node = nodeOf(element);
    // Taken before the checks below, so a read that fails on this node costs the same virtual time
    // as one that succeeds.
    if (node) delayMs = node->readDelayMs;
    clock = clock_;
    // The first matching case decides, from the whole service down to the single attribute: on an
    // invalid element, an attribute with a scripted failure still gives AX_INVALID_ELEMENT.
    if (!trusted_) {
      result.error = AX_API_DISABLED;
    } else if (!node) {
      result.error = AX_ILLEGAL_ARGUMENT;
    } else if (node->invalid) {
      result.error = AX_INVALID_ELEMENT;
    } else if (const AXError* failure = lookup(node->failingReads, attribute)) {
      result.error = *failure;
    } else if (const AXValue* value = lookup(node->attributes, attribute)) {
      result.error = AX_SUCCESS;
      result.value = *value;
    } else {
      result.error = AX_ATTRIBUTE_UNSUPPORTED;
    }
    for (const auto& [forbiddenElement, forbiddenAttribute] : forbiddenReads_) {
      // Tested whatever the outcome was, so a forbidden read that failed anyway is reported too.
      if (forbiddenElement == element && forbiddenAttribute == attribute) {
        log_.violation("forbidden read of " + std::string(attribute) + " on [" +
                       labelLocked(element) + "]");
      }
    }
    recordLocked(DesktopCall{.kind = CallKind::copyAttribute,
                             .element = element,
                             .name = std::string(attribute),
                             .error = result.error});
  }
  // Outside the lock: events that fall due on the way may call back into the fake.
  if (clock != nullptr && delayMs > 0) clock->advanceMs(delayMs);
  // The result was fixed before the clock moved, so a change made by an event on the way shows
  // only in the next read.
  return result;
}

AXError FakeDesktop::setAttributeValue(const Element& element, std::string_view attribute) {
  AXError error = AX_SUCCESS;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    FakeNode* node = nodeOf(element);
    if (!trusted_) {
      error = AX_API_DISABLED;
    } else if (!node) {
      error = AX_ILLEGAL_ARGUMENT;
    } else if (node->invalid) {
      error = AX_INVALID_ELEMENT;
    } else {
      const AXError* scripted = lookup(node->setResults, attribute);
      error = scripted ? *scripted : AX_SUCCESS;
      // The call carries no value, so a successful write stores true, replacing whatever the
      // attribute held.
      if (error == AX_SUCCESS) node->attributes[std::string(attribute)] = true;
      // Copied so that it can run after unlocking, even if it replaces itself through onSet(). The
      // checks above skip it when the write did not reach a valid element.
      if (const auto* found = lookup(node->setHooks, attribute)) hook = *found;
    }
    // Recorded before the hook runs, so calls made by the hook follow this one in the log.
    recordLocked(DesktopCall{.kind = CallKind::setAttribute,
                             .element = element,
                             .name = std::string(attribute),
                             .error = error});
  }
  // Run without the mutex because hooks typically edit elements, and each edit takes it.
  if (hook) hook();
  return error;
}

AXError FakeDesktop::performAction(const Element& element, std::string_view action) {
  // This stays the answer for an action that was not scripted: it succeeds and does nothing.
  AXError error = AX_SUCCESS;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    const FakeNode* node = nodeOf(element);
    if (!trusted_) {
      error = AX_API_DISABLED;
    } else if (!node) {
      error = AX_ILLEGAL_ARGUMENT;
    } else if (node->invalid) {
      error = AX_INVALID_ELEMENT;
    } else if (const FakeNode::Action* scripted = lookup(node->actions, action)) {
      error = scripted->result;
      hook = scripted->hook;
    }
    recordLocked(DesktopCall{.kind = CallKind::performAction,
                             .element = element,
                             .name = std::string(action),
                             .error = error});
  }
  if (hook) hook();
  return error;
}

// ---- FakeDesktop: Workspace ----

std::vector<RunningApplication> FakeDesktop::runningApplications() {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::runningApplications});
  return running_;
}

std::optional<RunningApplication> FakeDesktop::frontmostApplication() {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::frontmost});
  if (!frontmostPid_) return std::nullopt;
  for (const RunningApplication& app : running_) {
    // With no match, as after the application was removed, the answer is the same as with no
    // frontmost pid set.
    if (app.pid == *frontmostPid_) return app;
  }
  return std::nullopt;
}

std::optional<RunningApplication> FakeDesktop::runningApplication(pid_t pid) {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::runningApplicationByPid, .pid = pid});
  for (const RunningApplication& app : running_) {
    if (app.pid == pid) return app;
  }
  return std::nullopt;
}

std::vector<RunningApplication> FakeDesktop::runningApplications(const std::string& bundleId) {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::runningApplicationsByBundleId, .name = bundleId});
  std::vector<RunningApplication> result;
  for (const RunningApplication& app : running_) {
    // Several instances can share a bundle id; they are returned in the order they were added.
    if (app.bundleIdentifier == bundleId) result.push_back(app);
  }
  return result;
}

std::optional<std::string> FakeDesktop::urlForApplication(const std::string& bundleId) {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::urlForApplication, .name = bundleId});
  if (const std::string* url = lookup(applicationUrlByBundleId_, bundleId)) return *url;
  return std::nullopt;
}

std::optional<std::string> FakeDesktop::urlForApplicationToOpen(const std::string& address) {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::urlForApplicationToOpen, .name = address});
  // A default for the exact address wins over the one for its scheme.
  if (const std::string* url = lookup(defaultApplicationByAddress_, address)) return *url;
  size_t colon = address.find(':');
  // Without a colon, or with nothing before it, there is no scheme to look up.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (const std::string* url =
          lookup(defaultApplicationByScheme_, lowerCase(address.substr(0, colon)))) {
    return *url;
  }
  return std::nullopt;
}

std::optional<std::string> FakeDesktop::bundleIdentifierOfApplication(
    const std::string& applicationUrl) {
  std::lock_guard lock(mutex_);
  recordLocked(
      DesktopCall{.kind = CallKind::bundleIdentifierOfApplication, .name = applicationUrl});
  if (const std::string* bundleId = lookup(bundleIdByApplicationUrl_, applicationUrl)) {
    return *bundleId;
  }
  return std::nullopt;
}

void FakeDesktop::openApplication(const std::string& applicationUrl, bool activates,
                                  OpenCompletion completion) {
  // The URL goes in twice: name is what the log prints, and applicationUrl is what startOpen uses
  // to choose the response.
  startOpen(DesktopCall{.kind = CallKind::openApplication,
                        .name = applicationUrl,
                        .applicationUrl = applicationUrl,
                        .activates = activates},
            std::move(completion));
}

void FakeDesktop::openUrl(const std::string& address, const std::string& applicationUrl,
                          bool activates, OpenCompletion completion) {
  startOpen(DesktopCall{.kind = CallKind::openUrl,
                        .name = address,
                        .applicationUrl = applicationUrl,
                        .activates = activates},
            std::move(completion));
}

void FakeDesktop::startOpen(DesktopCall call, OpenCompletion completion) {
  OpenResponse response;
  {
    std::lock_guard lock(mutex_);
    const OpenResponse* scripted = lookup(openResponses_, call.applicationUrl);
    // The response is copied, so what onRequest changes in the script counts only from the next
    // request on. The lookup must precede recordLocked, which takes over the call.
    response = scripted ? *scripted : defaultOpenResponse_;
    recordLocked(std::move(call));
  }
  // Runs in every mode, after the request is logged and before its completion, and without the
  // mutex so that it may change the desktop.
  if (response.onRequest) response.onRequest();
  // Owns the completion and the application to deliver, because it may run long after this
  // function has returned.
  auto deliver = [completion = std::move(completion), application = response.delivers]() {
    // An empty completion is allowed and simply skipped.
    if (completion) completion(application);
  };
  switch (response.mode) {
    case CompletionMode::immediately:
      deliver();
      return;
    case CompletionMode::afterDelay: {
      VirtualClock* clock = nullptr;
      {
        std::lock_guard lock(mutex_);
        // The clock is read again under the mutex, after onRequest, so a clock set by that hook is
        // already used.
        clock = clock_;
        if (!clock) log_.violation("a delayed completion needs a clock; it never runs");
      }
      if (clock) clock->schedule(response.delayMs, std::move(deliver));
      return;
    }
    case CompletionMode::onAnotherThread: {
      std::lock_guard lock(mutex_);
      // The thread starts at once. If its completion calls the desktop, it waits until the mutex
      // is released here; joinCompletions() later collects it.
      completionThreads_.emplace_back(std::move(deliver));
      return;
    }
    case CompletionMode::never:
      return;
  }
}

void FakeDesktop::activate(const RunningApplication& application, unsigned options) {
  std::lock_guard lock(mutex_);
  recordLocked(DesktopCall{.kind = CallKind::activate, .pid = application.pid, .options = options});
  bool running = std::any_of(running_.begin(), running_.end(), [&](const RunningApplication& app) {
    return app.pid == application.pid;
  });
  // Only an application in the running list comes to the front; for any other, the call is logged
  // and nothing changes. The options have no effect beyond the log.
  if (running) frontmostPid_ = application.pid;
}

}  // namespace platform::fake
