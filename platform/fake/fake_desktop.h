// An in-memory desktop for tests: element trees, running and installed applications, open
// requests, and a log of every call made on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/accessibility.h"
#include "platform/fake/call_log.h"
#include "platform/fake/virtual_clock.h"
#include "platform/workspace.h"

namespace platform::fake {

class FakeDesktop;
struct FakeNode;

// Every operation of the two interfaces, as recorded in the call log.
enum class CallKind {
  trusted,
  createApplication,
  copyAttribute,
  setAttribute,
  performAction,
  runningApplications,
  frontmost,
  runningApplicationByPid,
  runningApplicationsByBundleId,
  urlForApplication,
  urlForApplicationToOpen,
  bundleIdentifierOfApplication,
  openApplication,
  openUrl,
  activate,
};

const char* callKindName(CallKind kind);
std::ostream& operator<<(std::ostream& out, CallKind kind);

// One recorded call. Fields that the operation does not have keep their defaults.
struct DesktopCall {
  CallKind kind = CallKind::trusted;
  Element element{};             // the element read, written or acted on
  std::string elementLabel{};    // its debug label at the time of the call
  std::string name{};            // attribute, action, bundle identifier or address
  std::string applicationUrl{};  // open requests: the application's address
  pid_t pid = -1;                // createApplication, runningApplicationByPid, activate
  AXError error = AX_SUCCESS;    // what an accessibility call returned
  bool activates = false;        // open requests
  unsigned options = 0;          // activate
};

std::ostream& operator<<(std::ostream& out, const DesktopCall& call);

// How an open request completes.
enum class CompletionMode {
  immediately,      // synchronously, inside openApplication/openUrl
  afterDelay,       // when the virtual clock reaches now + delayMs (needs a clock)
  onAnotherThread,  // on a thread started by the request; see joinCompletions()
  never,            // the completion is dropped without being called
};

// The scripted answer to an open request.
struct OpenResponse {
  CompletionMode mode = CompletionMode::immediately;
  double delayMs = 0;
  // What the completion receives.
  std::optional<RunningApplication> delivers{};
  // Runs synchronously inside the request, before the completion is started: the place to
  // "launch" the application (add it to the running applications, register its tree), or to
  // schedule a later launch on the virtual clock.
  std::function<void()> onRequest{};
};

// Describes and changes one fake element. Copies refer to the same element; every setter
// returns the builder so calls chain. A builder converts to the element, so it can be passed
// wherever an Element is expected, children lists included:
//   auto button = desktop.element().role("AXButton").title("New");
//   desktop.application(42).role("AXApplication").children({window.children({button})});
// Changes take effect at once, also for elements already handed out (a hook may change the
// tree while the logic under test runs). Thread-safe.
class ElementBuilder {
 public:
  ElementBuilder& role(std::string role);
  ElementBuilder& subrole(std::string subrole);
  ElementBuilder& title(std::string title);
  ElementBuilder& value(AXValue value);
  ElementBuilder& value(const char* text);
  ElementBuilder& description(std::string description);
  ElementBuilder& placeholder(std::string placeholder);  // "AXPlaceholderValue"
  ElementBuilder& help(std::string help);                // "AXHelp"
  ElementBuilder& url(std::string address);              // "AXURL" as a Url value
  ElementBuilder& hidden(bool hidden);                   // "AXHidden"
  ElementBuilder& position(double x, double y);          // "AXPosition" as a Point
  ElementBuilder& size(double width, double height);     // "AXSize" as a Size
  ElementBuilder& frame(double x, double y, double width, double height);
  ElementBuilder& headingLevel(double level);               // "AXHeadingLevel" as a Number
  ElementBuilder& children(std::vector<Element> children);  // "AXChildren"
  ElementBuilder& addChild(const Element& child);
  // Any attribute by name; a text literal becomes a std::string value.
  ElementBuilder& attribute(std::string name, AXValue value);
  ElementBuilder& attribute(std::string name, const char* text);
  // Removes the attribute; reading it then fails with AX_ATTRIBUTE_UNSUPPORTED.
  ElementBuilder& remove(std::string_view name);

  // Reading the attribute fails with this code, whatever value it holds. The code AX_SUCCESS
  // scripts a read that succeeds without a value.
  ElementBuilder& failRead(std::string name, AXError error = AX_CANNOT_COMPLETE);
  ElementBuilder& unfailRead(std::string_view name);
  // Every read of this element fails with AX_INVALID_ELEMENT (a vanished element), or works
  // again.
  ElementBuilder& invalidate(bool invalid = true);

  // Every read of this element takes this much virtual time: the desktop's clock moves on by
  // `ms` before the read returns (a slow or hung application). Needs a clock; 0 undoes it.
  ElementBuilder& readDelay(double ms);

  // What setAttributeValue of this attribute returns (default AX_SUCCESS). A successful write
  // stores the Boolean true in the attribute.
  ElementBuilder& setResult(std::string name, AXError error);
  // Runs after every write of the attribute, successful or not, outside the fake's lock.
  ElementBuilder& onSet(std::string name, std::function<void()> hook);
  // What performAction of this action returns, and a hook that runs after it, outside the
  // fake's lock (so it may change the tree). Actions not scripted return AX_SUCCESS.
  ElementBuilder& action(std::string name, std::function<void()> hook = {},
                         AXError result = AX_SUCCESS);

  // The name printed in the call log; by default the role and the title.
  ElementBuilder& label(std::string label);

  const Element& element() const { return element_; }
  operator Element() const { return element_; }  // NOLINT: converting is the point

 private:
  friend class FakeDesktop;
  ElementBuilder(FakeDesktop& desktop, Element element)
      : desktop_(&desktop), element_(std::move(element)) {}
  ElementBuilder& change(const std::function<void(FakeNode&)>& apply);

  FakeDesktop* desktop_;
  Element element_;
};

// The accessibility service and the workspace in one, sharing their state, so that an open
// request can launch an application whose tree then appears.
//
// Accessibility: trusted by default. Reads check, in order: trust (off: AX_API_DISABLED),
// the element (invalid, or an application element of a pid without a registered application:
// AX_INVALID_ELEMENT), scripted failures, then the attribute (missing:
// AX_ATTRIBUTE_UNSUPPORTED). Without trust, writes and actions also fail with
// AX_API_DISABLED and run no hooks. A default (empty) element gives AX_ILLEGAL_ARGUMENT.
//
// Workspace: running applications are kept in the order added (front to back). The default
// application for an address is looked up first by the exact address, then by its scheme
// (the text before the first ':', letter case ignored). Open requests answer with the
// response scripted for their application address, else the default response (complete at
// once with no application).
//
// Every call is logged in order. All members are thread-safe; hooks and completions run
// without the fake's lock held, so they may call back into the fake.
class FakeDesktop final : public Accessibility, public Workspace {
 public:
  explicit FakeDesktop(VirtualClock* clock = nullptr) : clock_(clock) {}
  // Joins the completion threads still running.
  ~FakeDesktop() override;

  // ---- Scripting the accessibility side ----
  void setTrusted(bool trusted);
  // A new element that belongs to no application until it is placed in a tree.
  ElementBuilder element();
  // The application element of the pid, registering it: createApplication(pid) gives this
  // same element from now on, and reads on it work.
  ElementBuilder application(pid_t pid);
  // The pid's application element stays, but every read on it fails as for a vanished process.
  void unregisterApplication(pid_t pid);
  // A builder for an element already made, to change it.
  ElementBuilder edit(const Element& element);
  // Reading this attribute of this element is forbidden: reported at once (see call_log.h)
  // and listed in violations().
  void forbidRead(const Element& element, std::string attribute);
  // Any call of this kind is forbidden, as above.
  void forbid(CallKind kind);
  // Whether calls go into the log (they do by default). Off, the log stays as it is, which
  // keeps a fuzz target's or a huge tree's run fast and small; forbidden calls are still
  // reported.
  void setCallLog(bool keep);

  // ---- Scripting the workspace side ----
  void setClock(VirtualClock* clock);
  void addRunningApplication(RunningApplication application);
  void removeRunningApplication(pid_t pid);
  // The frontmost application is the running one with this pid; none when absent or when
  // no running application has it. activate() also sets it.
  void setFrontmost(std::optional<pid_t> pid);
  // Installs an application: its bundle identifier leads to its address and back.
  void installApplication(const std::string& bundleId, const std::string& applicationUrl);
  // The application that opens addresses of this scheme ("https") or this exact address.
  void setDefaultApplication(const std::string& schemeOrAddress, const std::string& applicationUrl);
  void respondToOpen(const std::string& applicationUrl, OpenResponse response);
  void setDefaultOpenResponse(OpenResponse response);
  // Waits for every completion thread started so far (and those they start) to end.
  void joinCompletions();

  // ---- Inspecting the call log ----
  std::vector<DesktopCall> calls() const;
  std::vector<DesktopCall> calls(CallKind kind) const;
  size_t count(CallKind kind) const;
  // The attributes read on the element, in order.
  std::vector<std::string> reads(const Element& element) const;
  bool wasRead(const Element& element, std::string_view attribute) const;
  // The attributes written on the element, in order.
  std::vector<std::string> writes(const Element& element) const;
  // The actions performed on the element, in order.
  std::vector<std::string> actions(const Element& element) const;
  void clearCalls();
  // The whole log, one call per line, for failure messages.
  std::string callLogText() const;
  // Forbidden calls that happened, one description each.
  std::vector<std::string> violations() const;
  // The element's debug label: its own label, else its role and title.
  std::string labelOf(const Element& element) const;

  // ---- Accessibility ----
  bool isProcessTrusted() override;
  Element createApplication(pid_t pid) override;
  AXCopyResult copyAttributeValue(const Element& element, std::string_view attribute) override;
  AXError setAttributeValue(const Element& element, std::string_view attribute) override;
  AXError performAction(const Element& element, std::string_view action) override;

  // ---- Workspace ----
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  std::optional<RunningApplication> runningApplication(pid_t pid) override;
  std::vector<RunningApplication> runningApplications(const std::string& bundleId) override;
  std::optional<std::string> urlForApplication(const std::string& bundleId) override;
  std::optional<std::string> urlForApplicationToOpen(const std::string& address) override;
  std::optional<std::string> bundleIdentifierOfApplication(
      const std::string& applicationUrl) override;
  void openApplication(const std::string& applicationUrl, bool activates,
                       OpenCompletion completion) override;
  void openUrl(const std::string& address, const std::string& applicationUrl, bool activates,
               OpenCompletion completion) override;
  void activate(const RunningApplication& application, unsigned options) override;

 private:
  friend class ElementBuilder;

  Element makeElement();
  Element applicationElementLocked(pid_t pid);
  void change(const Element& element, const std::function<void(FakeNode&)>& apply);
  void recordLocked(DesktopCall call);
  std::string labelLocked(const Element& element) const;
  std::vector<std::string> namesLocked(CallKind kind, const Element& element) const;
  void startOpen(DesktopCall call, OpenCompletion completion);

  mutable std::mutex mutex_;
  VirtualClock* clock_;
  bool trusted_ = true;
  std::vector<std::shared_ptr<FakeNode>> nodes_;  // every node made, to break cycles at the end
  std::map<pid_t, Element> applications_;
  std::vector<std::pair<Element, std::string>> forbiddenReads_;

  std::vector<RunningApplication> running_;
  std::optional<pid_t> frontmostPid_;
  std::map<std::string, std::string, std::less<>> applicationUrlByBundleId_;
  std::map<std::string, std::string, std::less<>> bundleIdByApplicationUrl_;
  std::map<std::string, std::string, std::less<>> defaultApplicationByAddress_;
  std::map<std::string, std::string, std::less<>>
      defaultApplicationByScheme_;  // lower-case schemes
  std::map<std::string, OpenResponse, std::less<>> openResponses_;
  OpenResponse defaultOpenResponse_;
  std::vector<std::thread> completionThreads_;

  CallLog<DesktopCall> log_;
};

}  // namespace platform::fake
