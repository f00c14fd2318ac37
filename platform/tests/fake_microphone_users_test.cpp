// Tests of what the fake microphone users guarantee to tests: deliveries reach only a watch in
// place, watch failures are scripted, and every watch and stop is logged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_microphone_users.h"

namespace platform::fake {
namespace {

// Drives the fake microphone by hand and checks what reaches a watcher that records its callbacks.
// A test hands the fake a watch, then pushes user lists or a loss through the deliver calls, whose
// result tells whether a watch was there to take them. The fake remembers the current users,
// because a new watch gets them at once unless that is switched off. The last test adds a second
// thread, to pin down how stopping and delivering exclude each other.
const MicrophoneUser ZOOM{.stream = 7, .pid = 4100, .bundleId = "us.zoom.xos", .name = "Zoom"};

// What the watch received, in order: a list of users per delivery, or the reason it was lost.
struct Received {
  // An empty inner list is a delivery that named no users; an empty outer list means that nothing
  // was delivered.
  std::vector<std::vector<MicrophoneUser>> users;
  std::vector<std::string> lost;

  // Both callbacks point at this object, so it must stay in place while anything can still be
  // delivered to them.
  MicrophoneWatch watcher() {
    return MicrophoneWatch{
        .users = [this](std::vector<MicrophoneUser> now) { users.push_back(std::move(now)); },
        .lost = [this](std::string reason) { lost.push_back(std::move(reason)); },
    };
  }
};

TEST(FakeMicrophoneUsersTest, AWatchGetsTheCurrentUsersAtOnceThenEachDelivery) {
  FakeMicrophoneUsers microphone;
  Received received;
  // Refused for want of a watch, yet remembered: this list is what the watch below receives first.
  EXPECT_FALSE(microphone.deliverUsers({ZOOM}));

  EXPECT_EQ(microphone.watch(received.watcher()), std::nullopt);
  EXPECT_TRUE(microphone.watching());
  EXPECT_TRUE(microphone.deliverUsers({}));

  ASSERT_EQ(received.users.size(), 2u);
  EXPECT_EQ(received.users[0], std::vector{ZOOM});
  EXPECT_TRUE(received.users[1].empty());
}

TEST(FakeMicrophoneUsersTest, LostEndsTheWatchUntilTheNextOne) {
  FakeMicrophoneUsers microphone;
  // With this off, the single delivery counted at the end can only be the explicit one below.
  microphone.setDeliverOnWatch(false);
  Received received;
  ASSERT_EQ(microphone.watch(received.watcher()), std::nullopt);
  microphone.deliverUsers({ZOOM});

  EXPECT_TRUE(microphone.deliverLost("Connection terminated"));
  EXPECT_FALSE(microphone.watching());
  // A loss also clears the remembered users, although ZOOM was delivered just before.
  EXPECT_TRUE(microphone.users().empty());
  EXPECT_FALSE(microphone.deliverUsers({ZOOM}));
  EXPECT_FALSE(microphone.deliverLost("again"));

  EXPECT_EQ(received.users.size(), 1u);
  EXPECT_EQ(received.lost, std::vector<std::string>{"Connection terminated"});
}

TEST(FakeMicrophoneUsersTest, ScriptedFailuresAndStopsAreLogged) {
  FakeMicrophoneUsers microphone;
  Received received;
  microphone.setWatchFailure("Connection refused");
  EXPECT_EQ(microphone.watch(received.watcher()), "Connection refused");
  EXPECT_FALSE(microphone.watching());
  microphone.setWatchFailure(std::nullopt);
  EXPECT_EQ(microphone.watch(received.watcher()), std::nullopt);
  microphone.stop();
  EXPECT_FALSE(microphone.deliverUsers({ZOOM}));

  EXPECT_EQ(microphone.calls(),
            (std::vector<MicrophoneCall>{
                {.kind = MicrophoneCallKind::watch, .failure = "Connection refused"},
                {.kind = MicrophoneCallKind::watch},
                {.kind = MicrophoneCallKind::stop},
            }));
  EXPECT_EQ(microphone.count(MicrophoneCallKind::watch), 2u);
  // The one list came from the second watch as it began; the refused watch and the delivery after
  // the stop added none.
  EXPECT_EQ(received.users.size(), 1u);
}

TEST(FakeMicrophoneUsersTest, ACallbackMayWatchAgainAndStopWaitsForACallbackUnderWay) {
  FakeMicrophoneUsers microphone;
  microphone.setDeliverOnWatch(false);
  Received again;
  int lostCalls = 0;
  // On lost, the watcher connects again from inside the callback, as a reconnecting client does.
  ASSERT_EQ(microphone.watch(MicrophoneWatch{
                .users = {},
                .lost =
                    [&](std::string) {
                      ++lostCalls;
                      EXPECT_EQ(microphone.watch(again.watcher()), std::nullopt);
                    },
            }),
            std::nullopt);
  microphone.deliverLost("gone");
  EXPECT_EQ(lostCalls, 1);
  // Had the fake cleared the old watch only after the callback, the new one would be gone too.
  EXPECT_TRUE(microphone.watching());

  // This races with the stop on purpose: the delivery may come before it or find no watch, so both
  // 0 and 1 are right counts.
  std::thread deliverer([&] { microphone.deliverUsers({ZOOM}); });
  microphone.stop();
  // Can be read without a lock, because stop has waited for a running callback and a later
  // delivery finds no watch.
  const size_t afterStop = again.users.size();
  deliverer.join();
  EXPECT_EQ(again.users.size(), afterStop);
  EXPECT_LE(afterStop, 1u);
}

}  // namespace
}  // namespace platform::fake
