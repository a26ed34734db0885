#include "player/runner/platform/linux/updater_plugin.h"

#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

struct Updater {
    Updater() : delegate(dir.filePath(QStringLiteral("host.conf"))) {}
    MethodResult call(const char* method, ChannelValue argument = {}) {
        return test::runTask(channel.invokeMethod(QString::fromLatin1(method), std::move(argument)));
    }
    void settle() { test::spinUntil([] { return false; }, std::chrono::milliseconds(20)); }

    QTemporaryDir dir;
    ChannelMessenger messenger;
    host::UpdaterDelegate delegate;
    int checks = 0;
    host::UpdaterPlugin plugin{messenger.host(), delegate, [this] { ++checks; }};
    MethodChannel channel{host::UpdaterPlugin::channelName, messenger.app()};
};

TEST(LinuxUpdater, TheTrackDecidesTheOfferedChannels) {
    Updater u;
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("stable")}));
    EXPECT_TRUE(u.delegate.allowedChannels().isEmpty());

    host::openHostSettings(u.dir.filePath(QStringLiteral("host.conf")))->setValue(QStringLiteral("TavroBetaChannel"), true);
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("beta")}));
    EXPECT_EQ(u.delegate.allowedChannels(), QSet<QString>{QStringLiteral("beta")});

    EXPECT_EQ(u.call("setTrack", QStringLiteral("dev")), MethodResult(MethodSuccess{}));
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("dev")}));
    EXPECT_EQ(u.delegate.allowedChannels(), (QSet<QString>{QStringLiteral("beta"), QStringLiteral("dev")}));
    ASSERT_TRUE(test::spinUntil([&] { return u.checks == 1; }));

    // Something else wrote a track of its own: answered as it is, offered as stable.
    host::openHostSettings(u.dir.filePath(QStringLiteral("host.conf")))->setValue(QStringLiteral("TavroUpdateTrack"), QStringLiteral("nightly"));
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("nightly")}));
    EXPECT_TRUE(u.delegate.allowedChannels().isEmpty());
}

TEST(LinuxUpdater, StableStartsNoCheckAndBadTracksChangeNothing) {
    Updater u;
    EXPECT_EQ(u.call("setTrack", QStringLiteral("beta")), MethodResult(MethodSuccess{}));
    EXPECT_EQ(u.call("setTrack", QStringLiteral("stable")), MethodResult(MethodSuccess{}));
    u.settle();
    EXPECT_EQ(u.checks, 1);
    const MethodResult bad{MethodError{QStringLiteral("bad-arguments"),
                                       QStringLiteral("setTrack expects one of stable, beta, dev"), {}}};
    for (const ChannelValue& argument : {ChannelValue(), ChannelValue(QStringLiteral("Dev")), ChannelValue(2),
                                         ChannelValue(ChannelValue::Map{{QStringLiteral("track"), "dev"}})}) {
        EXPECT_EQ(u.call("setTrack", argument), bad);
    }
    u.settle();
    EXPECT_EQ(u.checks, 1);
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("stable")}));
    EXPECT_EQ(u.call("checkForUpdates"), MethodResult(MethodSuccess{}));
    EXPECT_EQ(u.checks, 2);
    EXPECT_EQ(u.call("install"), MethodResult(MethodNotImplemented{}));
}

}  // namespace
