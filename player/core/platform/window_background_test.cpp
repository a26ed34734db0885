// The palette's background reaches the host as the window background, and
// the host's accent (answered or reported later) reaches the theme.
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/platform/window_background.h"
#include "player/core/theme/theme_settings.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

const QString kBackgroundChannel = NativeTabBarChannel::channelName;

// Lets queued calls run; for checks that nothing more happens.
void drain() { test::spinUntil([] { return false; }, std::chrono::milliseconds(20)); }

class TestPalette : public Notifier<TavroPalette> {
public:
    TavroPalette build() override { return palettes::fallback(); }
};
const NotifierProvider<TestPalette> testPaletteProvider{"testPaletteProvider"};

class HostColours : public testing::Test {
protected:
    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
    ProviderContainer container{{
        hostChannelEndProvider.overrideWithValue(&messenger.app()),
        paletteProvider.overrideWith([](Ref ref) { return ref.watch(testPaletteProvider); }),
    }};

    std::vector<ChannelValue> backgroundsSent() const {
        std::vector<ChannelValue> sent;
        for (const auto& call : host.calls(kBackgroundChannel))
            if (call.method == QStringLiteral("setWindowBackground")) sent.push_back(call.arguments);
        return sent;
    }
};

TEST_F(HostColours, TheBackgroundIsSentAtOnceAndOnEveryPaletteChangeOnlyWhenItDiffers) {
    host.answer(kBackgroundChannel, QStringLiteral("setWindowBackground"));
    auto subscription = publishWindowBackground(container);
    const Argb first = palettes::fallback().background;
    ASSERT_TRUE(test::spinUntil([&] { return backgroundsSent().size() == 1; }));
    EXPECT_EQ(backgroundsSent().at(0), ChannelValue(qint64(first)));

    // Another accent, the same background: nothing new to send.
    TavroPalette accentOnly = palettes::fallback();
    accentOnly.primary ^= 0x00FFFFFF;
    container.notifier(testPaletteProvider)->setState(accentOnly);
    TavroPalette darker = accentOnly;
    darker.background = 0xFF000000;
    container.notifier(testPaletteProvider)->setState(darker);
    ASSERT_TRUE(test::spinUntil([&] { return backgroundsSent().size() == 2; }));
    EXPECT_EQ(backgroundsSent().at(1), ChannelValue(qint64(0xFF000000)));

    subscription.close();
    container.notifier(testPaletteProvider)->setState(palettes::fallback());
    drain();
    EXPECT_EQ(backgroundsSent().size(), 2u) << "a closed subscription sends nothing";
}

TEST_F(HostColours, TheAccentFollowsTheHostsAnswerThenItsChanges) {
    host.answer(kBackgroundChannel, QStringLiteral("systemAccent"), qint64(0xFFFF2D55));
    auto accent = container.listen(systemAccentProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return accent.read() == 0xFFFF2D55u; }));

    MethodChannel hostSide(kBackgroundChannel, messenger.host());
    test::runTask(hostSide.invokeMethod(QStringLiteral("systemAccentChanged"), qint64(0xFF30D158)));
    EXPECT_EQ(accent.read(), 0xFF30D158u);
}

TEST_F(HostColours, WithoutAHostTheAccentKeepsItsDefault) {
    auto accent = container.listen(systemAccentProvider, [](const auto&, const auto&) {});
    drain();
    EXPECT_EQ(accent.read(), 0xFF0A84FFu);
}

}  // namespace
