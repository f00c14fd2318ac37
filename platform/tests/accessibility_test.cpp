// Tests of element identities and of the geometry unpacking of attribute values.
#include "platform/accessibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

namespace platform {
namespace {

// A node that names its element by a key, as an adapter does whose service may hand out a
// fresh object for the same element.
struct KeyedNode final : ElementNode {
  explicit KeyedNode(std::string name) : key(std::move(name)) {}
  std::string identityKey() const override { return key; }
  std::string key;
};

// A node of an adapter that keeps one node per element.
struct PlainNode final : ElementNode {};

Element keyed(std::string key) {
  return Element(std::make_shared<KeyedNode>(std::move(key)));
}
Element plain() {
  return Element(std::make_shared<PlainNode>());
}

TEST(ElementIdentityTest, SameElementSameIdentity) {
  const Element a = plain();
  const Element copy = a;  // NOLINT(performance-unnecessary-copy-initialization): a second handle
  const Element first = keyed(":1.42/org/a11y/atspi/accessible/7");
  const Element second = keyed(":1.42/org/a11y/atspi/accessible/7");
  const struct {
    const char* name;
    Element left;
    Element right;
    bool same;
  } CASES[] = {
      {"two handles on one node", a, copy, true},
      {"two nodes with one key", first, second, true},
      {"two plain nodes", a, plain(), false},
      {"two keys", first, keyed(":1.42/org/a11y/atspi/accessible/8"), false},
      {"a key and a plain node", first, a, false},
      {"two default handles", Element{}, Element{}, true},
      {"a default handle and an element", Element{}, a, false},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left.identity() == c.right.identity(), c.same);
    if (c.same) {
      EXPECT_EQ(c.left.identity().hash(), c.right.identity().hash());
    }
  }
}

TEST(ElementIdentityTest, ASetRemembersElementsMetAgainThroughNewHandles) {
  std::unordered_set<ElementIdentity> met;
  const Element a = plain();
  EXPECT_TRUE(met.insert(a.identity()).second);
  EXPECT_TRUE(met.insert(keyed("x").identity()).second);
  EXPECT_FALSE(met.insert(Element(a).identity()).second);
  EXPECT_FALSE(met.insert(keyed("x").identity()).second);
  EXPECT_EQ(met.size(), 2U);
}

TEST(ElementIdentityTest, AKeylessIdentityKeepsItsNode) {
  // Otherwise a node made later at the same address would take the old one's identity.
  auto node = std::make_shared<PlainNode>();
  const std::weak_ptr<PlainNode> watch = node;
  const ElementIdentity identity = Element(std::move(node)).identity();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(identity, identity);
}

TEST(GeometryTest, APointOrSizeUnpacksToItself) {
  EXPECT_EQ(pointOf(AXValue{Point{-3.5, 12}}), (Point{-3.5, 12}));
  EXPECT_EQ(sizeOf(AXValue{Size{640, 0.5}}), (Size{640, 0.5}));
}

TEST(GeometryTest, AnotherKindOrNoValueReadsAsZero) {
  EXPECT_EQ(pointOf(AXValue{Size{640, 480}}), Point{});
  EXPECT_EQ(sizeOf(AXValue{Point{10, 20}}), Size{});
  EXPECT_EQ(pointOf(AXValue{Number{3}}), Point{});
  EXPECT_EQ(sizeOf(AXValue{std::string("10x20")}), Size{});
  EXPECT_EQ(pointOf(std::nullopt), Point{});
  EXPECT_EQ(sizeOf(std::nullopt), Size{});
}

}  // namespace
}  // namespace platform
