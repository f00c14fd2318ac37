// Tests of the geometry unpacking of attribute values.
#include "platform/accessibility.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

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
