// The subtitle view over the HDR surface: its text, its scale and the
// controller that pads it.
#include "player/presentation/widgets/video_surface/subtitle_view.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace tavro {
namespace {

TEST(SubtitleView, LinesAreTrimmedAndEmptyOnesDropped) {
    EXPECT_EQ(subtitleDisplayText({QStringLiteral("  Hello  "), QString(), QStringLiteral("\tthere ")}), "Hello\nthere");
    EXPECT_EQ(subtitleDisplayText({QStringLiteral("   ")}), "");
    EXPECT_DOUBLE_EQ(subtitleAutoScale(1920, 1080), 1);
    EXPECT_DOUBLE_EQ(subtitleAutoScale(3840, 2160), 1);
    EXPECT_DOUBLE_EQ(subtitleAutoScale(960, 540), 0.5);
    EXPECT_DOUBLE_EQ(subtitleAutoScale(0, 540), 0);
}

TEST(SubtitleView, ControllerPadsTheAttachedViewOnly) {
    TavroSubtitleViewController controller;
    controller.setPadding(QMarginsF(16, 0, 16, 172), 150);  // no view yet: nothing
    TavroSubtitleViewState first;
    first.setController(&controller);
    EXPECT_EQ(first.padding(), QMarginsF(16, 0, 16, 24));
    EXPECT_EQ(first.paddingDurationMs(), 100);
    controller.setPadding(QMarginsF(16, 0, 16, 172), 150);
    EXPECT_EQ(first.paddingBottom(), 172);
    EXPECT_EQ(first.paddingDurationMs(), 150);
    controller.resetPadding(200);
    EXPECT_EQ(first.paddingBottom(), 24);

    // A newer view takes the controller; the old one letting go later must
    // not detach the newer one.
    auto second = std::make_unique<TavroSubtitleViewState>();
    second->setController(&controller);
    first.setController(nullptr);
    EXPECT_EQ(controller.view(), second.get());
    controller.setPadding(QMarginsF(16, 0, 16, 90), 150);
    EXPECT_EQ(second->paddingBottom(), 90);
    EXPECT_EQ(first.paddingBottom(), 24);
    second.reset();
    EXPECT_EQ(controller.view(), nullptr);
}

}  // namespace
}  // namespace tavro
