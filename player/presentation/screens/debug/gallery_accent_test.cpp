// The gallery's accent swatch follows the desktop's accent: read from a mock
// portal at start, recoloured when the portal says the accent changed.
#include "player/core/theme/tavro_palette.h"
#include "player/core/theme/theme_settings.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/style/style.h"
#include "tests/support/missing_tool.h"
#include "tests/support/mock_portal.h"
#include "tests/support/private_bus.h"
#include "tests/support/quick_capture.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

// Declared at global scope because the function that Qt's build generates lives there; inside
// namespace tavro this would name a different function and fail to link.
void qml_register_types_Tavro_Screens_Debug();

namespace tavro {
namespace {

// The Adwaita base the accent is made legible against.
constexpr Argb adwaitaBackground = 0xFF1D1D20;

// Launches the real test below on a bus of its own and expects exit code 0. The string is that
// test's suite name, so the two must be renamed together.
TEST(GalleryAccent, OnAPrivateBus) {
    if (auto missing = test::missingPrivateBus()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::missingMockPortal()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runOnPrivateBus(QStringLiteral("GalleryAccentOnBus")), 0);
}

// The swatch's colour, read from the drawn window beside its label.
QColor drawnSwatch(QQuickWindow& window, QQuickItem* swatch) {
    const QImage image = window.grabWindow();
    // Samples 8 units in from the left edge at half height. Scene coordinates serve as image
    // pixels here, which holds while the window's scale factor is 1.
    const QPointF at = swatch->mapToScene(QPointF(8, swatch->height() / 2));
    return image.pixelColor(at.toPoint());
}

TEST(GalleryAccentOnBus, TheSwatchFollowsThePortal) {
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    // The portal has to answer before the theme starts, because the first accent is read from it
    // then.
    test::MockPortal portal({{QStringLiteral("ReadOne"), test::mock_portal::accentAnswer},
                             {QStringLiteral("Change"), test::mock_portal::changeAccentToRed}});
    ASSERT_TRUE(portal.running());

    // The desktop and platform are fixed, so the result doesn't depend on the machine that runs
    // the test.
    ProviderContainer container{{linuxDesktopProvider.overrideWithValue(LinuxDesktop::gnome),
                                 isLinuxProvider.overrideWithValue(true)}};
    container.notifier(themePresetSettingProvider)->setState(ThemePreset::linux);

    QQmlEngine engine;
    installAppStyle(engine);
    qml_register_types_Tavro_Screens_Debug();
    // Attached before the component is created, since QML objects look up their container through
    // the engine.
    ProviderScope::attach(engine, container);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tavro.Theme
        import Tavro.Screens.Debug
        Item {
            width: 900; height: 560
            AppThemeController {}
            GalleryScreen { anchors.fill: parent; section: "buttons"; look: "frosted" }
        })", QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(900, 560);
    // This sets only the visual parent; root still owns the item.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();

    auto* swatch = root->findChild<QQuickItem*>(QStringLiteral("gallery-accent-swatch"));
    ASSERT_NE(swatch, nullptr);
    // Expects the accent after it was made legible, not the raw one. The property and the drawn
    // pixel must both match, and the wait covers the portal's reply and the frame that follows it.
    const auto swatchIs = [&](Argb accent) {
        const QColor expected = QColor::fromRgba(palettes::legibleAccent(accent, adwaitaBackground));
        return test::spinUntil([&] {
            return swatch->property("color").value<QColor>() == expected && drawnSwatch(window, swatch) == expected;
        });
    };
    EXPECT_TRUE(swatchIs(0xFF3380E6)) << swatch->property("color").value<QColor>().name().toStdString();
    test::keepCapture(window.grabWindow(), QStringLiteral("gallery"), QStringLiteral("accent-portal"));

    // Nothing is reloaded after this call, so the swatch can only turn red through the portal's
    // change signal.
    portal.call(QStringLiteral("Change"), QStringLiteral("accent-color"));
    EXPECT_TRUE(swatchIs(0xFFFF0000)) << swatch->property("color").value<QColor>().name().toStdString();
    test::keepCapture(window.grabWindow(), QStringLiteral("gallery"), QStringLiteral("accent-changed"));
}

}  // namespace
}  // namespace tavro
