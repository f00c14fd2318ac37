// The search for the address of the web page a window shows.
#include "window-capture/web_url.h"

#include <algorithm>
#include <deque>
#include <string_view>

#include "platform/ax_routines.h"
#include "window-capture/readers.h"

namespace winscribe {
namespace {

constexpr std::string_view WEB_AREA_ROLE = "AXWebArea";
constexpr std::string_view TEXT_FIELD_ROLE = "AXTextField";
constexpr std::string_view URI_FIELD_SUBROLE = "AXURIField";
constexpr std::string_view ADDRESS_FIELD_SUBROLE = "AXAddressField";

}  // namespace

std::optional<std::string> findWebURL(platform::Accessibility& ax, const platform::Element& root,
                                      int64_t maxNodes) {
  std::deque<platform::Element> queue{root};
  std::optional<std::string> addressFieldText;
  int64_t budget = std::max<int64_t>(maxNodes, 0);
  while (!queue.empty() && budget > 0) {
    const platform::Element element = std::move(queue.front());
    queue.pop_front();
    --budget;

    const std::string role = platform::axString(ax, element, "AXRole").value_or("");
    if (role == WEB_AREA_ROLE) {
      // The page's own address wins over any address field, even one met earlier.
      std::optional<std::string> address = axURLString(ax, element);
      if (address && !address->empty()) return address;
    }
    if (role == TEXT_FIELD_ROLE && !addressFieldText) {
      const std::string subrole = platform::axString(ax, element, "AXSubrole").value_or("");
      if (subrole == URI_FIELD_SUBROLE || subrole == ADDRESS_FIELD_SUBROLE) {
        // Not trimmed: a field holding blanks is remembered.
        std::optional<std::string> value = axText(ax, element, "AXValue");
        if (value && !value->empty()) addressFieldText = std::move(value);
      }
    }
    for (platform::Element& child : platform::axChildren(ax, element))
      queue.push_back(std::move(child));
  }
  return addressFieldText;
}

}  // namespace winscribe
