// Which texts count as addresses.
#include "prompt-handoff/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handoff {
namespace {

TEST(AddressTest, WellFormedReferencesAreAddresses) {
  // Besides plain web addresses, the accepted forms include one without a scheme, a bracketed IPv6
  // host with a port, a percent escape and an empty path segment.
  const std::vector<std::string> valid = {
      "https://claude.ai",
      "https://claude.ai/new",
      "http://localhost:8080/new",
      "https://[::1]:443/new",
      "claude.ai/new",
      "https://claude.ai/new?x=%20y#top",
      "https://claude.ai//new",
      "file:///Applications/X.app/",
  };
  for (const std::string& text : valid)
    EXPECT_TRUE(isValidAddress(text)) << text;
}

TEST(AddressTest, MalformedTextsAreNotAddresses) {
  // The last text is built with its length, 18 characters, the NUL and "new" making 22, because a
  // plain literal would end at the NUL.
  const std::vector<std::string> invalid = {
      "",
      "https://claude ai",
      "https://claude.ai/new chat",
      "ht tp://claude.ai",
      "https://[::1/new",
      "https://claude.ai/%zz",
      "https://claude.ai/\"new\"",
      std::string("https://claude.ai/\0new", 22),
  };
  for (const std::string& text : invalid)
    EXPECT_FALSE(isValidAddress(text)) << text;
}

}  // namespace
}  // namespace handoff
