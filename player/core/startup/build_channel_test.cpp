#include "player/core/startup/build_channel.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A build configured without a channel name (./run, ./check) is stable: no
// "Dev" in the window title, no badge. Only the exact names choose another.
TEST(BuildChannel, OnlyTheExactNamesLeaveTheStableChannel) {
    const struct {
        const char* name;
        BuildChannel channel;
        const char* title;
    } cases[] = {
        {"", BuildChannel::stable, "Tavro Player"},
        {"stable", BuildChannel::stable, "Tavro Player"},
        {"beta", BuildChannel::beta, "Tavro Player Beta"},
        {"dev", BuildChannel::dev, "Tavro Player Dev"},
        {"Dev", BuildChannel::stable, "Tavro Player"},
        {"nightly", BuildChannel::stable, "Tavro Player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BuildChannel channel = build_channel::resolve(QString::fromLatin1(c.name));
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(applicationTitle(channel), QString::fromLatin1(c.title));
    }
}

}  // namespace
}  // namespace tavro
