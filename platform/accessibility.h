// The accessibility service: element handles, attribute values and the operations on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/pid.h"

namespace platform {

// Base of every adapter's per-element state. Adapters derive from it and recover their own
// type with static_cast: an element is only ever handed back to the adapter that made it.
struct ElementNode {
  virtual ~ElementNode() = default;
  // The adapter's own name for the element, the same for every node that stands for it (a
  // service may hand out a fresh object each time a child list is read). Empty when the
  // adapter keeps exactly one node per element: the node itself is then the identity.
  virtual std::string identityKey() const { return {}; }
};

// Names one element independently of the handle that reached it: handles on the same element
// give equal identities even when each read made a node of its own. Hashable, so that a search
// can remember which elements it has met. An identity without a key holds its node, so that a
// later node at the same address is never taken for it.
class ElementIdentity {
 public:
  ElementIdentity() = default;
  explicit ElementIdentity(std::string key) : key_(std::move(key)) {}
  explicit ElementIdentity(std::shared_ptr<const ElementNode> node) : node_(std::move(node)) {}

  size_t hash() const {
    return key_.empty() ? std::hash<const ElementNode*>{}(node_.get())
                        : std::hash<std::string>{}(key_);
  }
  friend bool operator==(const ElementIdentity& a, const ElementIdentity& b) {
    return a.key_ == b.key_ && a.node_ == b.node_;
  }

 private:
  std::string key_;
  std::shared_ptr<const ElementNode> node_;
};

// A reference-counted handle on one element of another process. Copies share the element;
// two handles are equal when they refer to the same element. A default handle refers to
// nothing and is never produced by an adapter for a successful read.
class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<ElementNode> node) : node_(std::move(node)) {}

  ElementNode* node() const { return node_.get(); }
  explicit operator bool() const { return node_ != nullptr; }
  // The element's identity; every default handle has the same one.
  ElementIdentity identity() const;
  friend bool operator==(const Element& a, const Element& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<ElementNode> node_;
};

struct AttributedText {
  std::string text;
  friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

struct Url {
  std::string address;
  friend bool operator==(const Url&, const Url&) = default;
};

struct Number {
  double value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A dynamically typed attribute value, as the service hands it out. Readers test the
// alternative they expect and treat every other one as absent.
using AXValue = std::variant<std::string, AttributedText, Url, Number, bool, Point, Size, Element,
                             std::vector<Element>>;

// The service's error codes. Callers only ever distinguish success from everything else.
using AXError = int32_t;
inline constexpr AXError AX_SUCCESS = 0;
inline constexpr AXError AX_FAILURE = -25200;
inline constexpr AXError AX_ILLEGAL_ARGUMENT = -25201;
inline constexpr AXError AX_INVALID_ELEMENT = -25202;
inline constexpr AXError AX_CANNOT_COMPLETE = -25204;
inline constexpr AXError AX_ATTRIBUTE_UNSUPPORTED = -25205;
inline constexpr AXError AX_ACTION_UNSUPPORTED = -25206;
inline constexpr AXError AX_API_DISABLED = -25211;
inline constexpr AXError AX_NO_VALUE = -25212;
// The application did not answer within the adapter's per-call time-out. Apple's service folds
// this into AX_CANNOT_COMPLETE; an adapter that can tell it apart gives this code, so that a
// caller can stop asking an application that has stopped answering.
inline constexpr AXError AX_TIMED_OUT = -25299;

// What one attribute read gives: the code and, when there is one, the value. Only a code of
// AX_SUCCESS with a value counts as a read; the value may still be of an unexpected type.
struct AXCopyResult {
  AXError error = AX_FAILURE;
  std::optional<AXValue> value;
};

// Reads and changes other applications' element trees. Every call is synchronous on the
// calling thread and waits up to the service's own time-out; none prompts the user.
class Accessibility {
 public:
  Accessibility() = default;
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;
  virtual ~Accessibility() = default;

  // Whether this process may use the service. Without trust every read fails.
  virtual bool isProcessTrusted() = 0;

  // The root element of the process's tree. Never fails: a vanished process shows up as
  // failed reads on the element.
  virtual Element createApplication(Pid pid) = 0;

  virtual AXCopyResult copyAttributeValue(const Element& element, std::string_view attribute) = 0;

  // Writes the Boolean true, the only value this suite ever writes.
  virtual AXError setAttributeValue(const Element& element, std::string_view attribute) = 0;

  virtual AXError performAction(const Element& element, std::string_view action) = 0;
};

// Unpacks a geometry value the way the service's unpacking routine does when its result flag
// is not looked at: a value of another kind (or none) reads as zero.
Point pointOf(const std::optional<AXValue>& value);
Size sizeOf(const std::optional<AXValue>& value);

}  // namespace platform

template <>
struct std::hash<platform::ElementIdentity> {
  size_t operator()(const platform::ElementIdentity& identity) const { return identity.hash(); }
};
