// Linked into every test executable: a forbidden call on any fake fails the running test at
// the moment it happens, with the call in the message, whether or not the test reads the
// fake's violations afterwards.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake/call_log.h"

namespace {

[[maybe_unused]] const bool REPORTER_INSTALLED = [] {
  platform::fake::setForbiddenCallReporter(
      [](const std::string& description) { ADD_FAILURE() << description; });
  return true;
}();

}  // namespace
