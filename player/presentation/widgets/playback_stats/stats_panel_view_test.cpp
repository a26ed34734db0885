// Captures of the statistics panel, full and compact; the PNGs are kept
// under <build>/ui-captures/playback_stats.
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/playback_stats/stats_panel_qml.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

// Loads the gallery scene at two window heights and checks that sizes, visible sections, colours
// and wrapping follow the density.
TEST(StatsPanelView, FullAndCompact) {
    // Must come before the first Quick window is created; the software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The QML modules have to be registered before the scene that imports them is loaded.
    registerPlaybackStatsQmlTypes();
    registerVideoControlsQmlTypes();
    setChosenAppLocale(Locale(QStringLiteral("en")));
    QQmlEngine engine;
    AppTexts::install(engine);
    // Less 68 above and 172 below, the heights 720 and 420 leave 480 and 180: one well inside
    // full, the other inside compact.
    struct Row {
        const char* name;
        int height;
        bool sparkline, footnote;
    };
    // 1280 wide keeps 172 for the chrome: 540 leaves 300 (full), 539 compact.
    for (const Row r : {Row{"full", 720, true, false}, Row{"compact", 420, false, true}}) {
        SCOPED_TRACE(r.name);
        QQuickView view(&engine, nullptr);
        // The root item takes the view's size, so r.height is what the scene lays itself out in.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1280, r.height);
        view.setSource(QUrl(QStringLiteral("qrc:/tavro/playback_stats/StatsGallery.qml")));
        // Stops at a scene that failed to load and prints its first error; there would be no root
        // object to search.
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
        test::settleScene();
        const QImage image = view.grabWindow();
        // Saved ahead of the checks on the items, so a failing run still leaves its picture.
        test::keepCapture(image, QStringLiteral("playback_stats"), QStringLiteral("stats-%1").arg(QLatin1String(r.name)));
        // A blank or single-coloured window would not pass this.
        EXPECT_GT(test::colourCount(image), 10u);
        QQuickItem* root = view.rootObject();
        auto item = [&](const char* name) { return test::findQuickItem(root, QString::fromLatin1(name)); };
        ASSERT_NE(item("stats-panel"), nullptr);
        EXPECT_TRUE(item("stats-panel")->isVisible());
        // These are the panel widths StatsMetrics sets for full and compact.
        EXPECT_EQ(item("stats-panel")->width(), r.sparkline ? 352 : 292);
        EXPECT_TRUE(item("stats-row-buffer")->isVisible());
        // The sparkline and the footnote exclude each other: full shows the first, compact the
        // second.
        EXPECT_EQ(item("stats-sparkline-section")->isVisible(), r.sparkline);
        EXPECT_EQ(item("stats-compact-footnote")->isVisible(), r.footnote);
        EXPECT_EQ(item("stats-copy")->width(), r.sparkline ? 32 : 44);
        EXPECT_EQ(item("stats-value-why")->property("color").value<QColor>(), QColor(0xE8, 0xB2, 0x7C)) << "warn in amber";
        EXPECT_EQ(item("stats-value-frames")->property("color").value<QColor>(), QColor(0x4F, 0xD8, 0xA8)) << "good in green";
        // A long label (Brazilian Portuguese's) and a long decoder wrap
        // within their columns: nothing is cut.
        for (const char* name : {"stats-label-link", "stats-value-decoder", "stats-label-decoder"}) {
            QQuickItem* text = item(name);
            ASSERT_NE(text, nullptr) << name;
            // The half pixel allows for fractional text widths.
            EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << name;
            // Text cut short with an ellipsis could still fit its width, so truncation is checked
            // separately.
            EXPECT_FALSE(text->property("truncated").toBool()) << name;
        }
        EXPECT_GT(item("stats-value-decoder")->height(), item("stats-value-position")->height()) << "on two lines";
    }
}

}  // namespace
}  // namespace tavro
