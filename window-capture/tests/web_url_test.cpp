// Tests of the page-address search: breadth-first order, the budget and what wins.
#include "window-capture/web_url.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"

namespace winscribe {
namespace {

using platform::Element;
using platform::fake::ElementBuilder;
using platform::fake::FakeDesktop;

class WebUrlTest : public ::testing::Test {
 protected:
  ElementBuilder group(std::vector<Element> children) {
    return desktop.element().role("AXGroup").children(std::move(children));
  }
  ElementBuilder webArea(std::string address) {
    return desktop.element().role("AXWebArea").url(std::move(address));
  }
  ElementBuilder addressField(std::string subrole, std::string value) {
    return desktop.element().role("AXTextField").subrole(std::move(subrole)).value(value.c_str());
  }

  FakeDesktop desktop;
};

TEST_F(WebUrlTest, AWebAreaWinsOverAnEarlierAddressField) {
  const Element window = group({
      addressField("AXAddressField", "typed.example"),
      group({group({webArea("https://page.example/a")})}),
  });
  EXPECT_EQ(findWebURL(desktop, window), "https://page.example/a");
}

TEST_F(WebUrlTest, BreadthFirstFindsTheShallowerWebAreaFirst) {
  // Depth-first would meet the deep web area first.
  const Element window = group({
      group({group({webArea("https://deep.example/")})}),
      webArea("https://shallow.example/"),
  });
  EXPECT_EQ(findWebURL(desktop, window), "https://shallow.example/");
}

TEST_F(WebUrlTest, TheFirstAddressFieldWithAValueCountsWhenNoWebAreaHasOne) {
  const Element emptyField = addressField("AXURIField", "");
  const Element secondField = addressField("AXURIField", "second.example");
  const Element window = group({
      emptyField,
      addressField("AXSearchField", "not an address"),
      desktop.element().role("AXTextField").value("no subrole"),
      group({addressField("AXAddressField", "first.example"), secondField}),
      webArea(""),
  });
  EXPECT_EQ(findWebURL(desktop, window), "first.example");
  // Once one is remembered, later fields are not examined further.
  EXPECT_EQ(desktop.reads(secondField), (std::vector<std::string>{"AXRole", "AXChildren"}));
}

TEST_F(WebUrlTest, ABlankAddressFieldIsRemembered) {
  const Element window = group({addressField("AXAddressField", "   ")});
  EXPECT_EQ(findWebURL(desktop, window), "   ");
}

TEST_F(WebUrlTest, AWebAreaWithoutAddressDoesNotEndTheSearch) {
  const Element noUrl =
      desktop.element().role("AXWebArea").children({webArea("https://in.example/")});
  const Element window = group({noUrl});
  EXPECT_EQ(findWebURL(desktop, window), "https://in.example/");
  const Element numberUrl = desktop.element()
                                .role("AXWebArea")
                                .attribute("AXURL", platform::Number{3})
                                .children({webArea("https://n.example/")});
  EXPECT_EQ(findWebURL(desktop, numberUrl), "https://n.example/");
}

TEST_F(WebUrlTest, TheRootIsExaminedAndAnElementWithoutRoleIsSearchedThrough) {
  EXPECT_EQ(findWebURL(desktop, webArea("https://root.example/")), "https://root.example/");
  const Element roleless =
      desktop.element().failRead("AXRole").children({webArea("https://below.example/")});
  EXPECT_EQ(findWebURL(desktop, roleless), "https://below.example/");
}

TEST_F(WebUrlTest, TheBudgetCountsElementsInBreadthFirstOrder) {
  // The root, then 3999 empty groups, then the web area as element 4001.
  std::vector<Element> children;
  for (int i = 0; i < 3999; ++i)
    children.push_back(desktop.element().role("AXGroup"));
  const Element late = webArea("https://late.example/");
  children.push_back(late);
  children.insert(children.begin(), addressField("AXURIField", "field.example"));
  // Now the address field is element 2 and the web area element 4002.
  const Element window = group(children);
  EXPECT_EQ(findWebURL(desktop, window), "field.example");
  EXPECT_TRUE(desktop.reads(late).empty());
  // One more element of budget reaches it.
  EXPECT_EQ(findWebURL(desktop, window, 4002), "https://late.example/");
  EXPECT_EQ(findWebURL(desktop, window, 4001), "field.example");
}

TEST_F(WebUrlTest, NoBudgetExaminesNothing) {
  const Element root = webArea("https://root.example/");
  EXPECT_EQ(findWebURL(desktop, root, 0), std::nullopt);
  EXPECT_EQ(findWebURL(desktop, root, -5), std::nullopt);
  EXPECT_TRUE(desktop.reads(root).empty());
}

TEST_F(WebUrlTest, ReadsPerElement) {
  const Element plain = group({});
  const Element field = addressField("AXURIField", "x");
  const Element area = webArea("");
  findWebURL(desktop, group({plain, field, area}));
  EXPECT_EQ(desktop.reads(plain), (std::vector<std::string>{"AXRole", "AXChildren"}));
  EXPECT_EQ(desktop.reads(field),
            (std::vector<std::string>{"AXRole", "AXSubrole", "AXValue", "AXChildren"}));
  EXPECT_EQ(desktop.reads(area), (std::vector<std::string>{"AXRole", "AXURL", "AXChildren"}));
}

}  // namespace
}  // namespace winscribe
