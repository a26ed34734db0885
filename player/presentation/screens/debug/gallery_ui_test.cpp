// The gallery through Tavro_Player under Xvfb: every section in both looks,
// on the OpenGL renderer (llvmpipe) and on the software renderer, each
// screenshot checked for content; the lens draws on OpenGL only.
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using tavro::test::Capture;

// Captures one section in one look. The renderer is chosen through the child's environment: Qt
// Quick's software backend, or OpenGL with Mesa told to render on the CPU, so no graphics card is
// needed.
Capture run(const QString& section, const QString& look, bool software) {
    tavro::test::CaptureOptions options;
    options.location = QStringLiteral("/debug/gallery?section=%1&look=%2").arg(section, look);
    options.debugRoutes = true;
    if (software) {
        options.env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    } else {
        options.env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        options.env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    }
    // Kept beside the test binary for looking at them.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery_shots");
    QDir().mkpath(shots);
    // All three choices are in the name, as in buttons-liquid-opengl.png, so the four shots of a
    // section don't overwrite each other.
    options.keepAs = QStringLiteral("%1/%2-%3-%4.png").arg(shots, section, look, software ? "software" : "opengl");
    return tavro::test::captureScreen(options);
}

// Texts each section shows whatever the look: its state labels and the
// components' own texts.
const std::map<QString, QStringList>& expectedTexts() {
    // Each section in the list at the end of this file needs an entry here, because the test looks
    // it up with at(), which throws for an unknown key.
    static const std::map<QString, QStringList> texts{
        {QStringLiteral("surfaces"), {QStringLiteral("control"), QStringLiteral("modal")}},
        {QStringLiteral("buttons"), {QStringLiteral("glass button, rest"), QStringLiteral("More")}},
        {QStringLiteral("dialog"), {QStringLiteral("Stop casting?"), QStringLiteral("Cancel")}},
        {QStringLiteral("sheet"), {QStringLiteral("Open sheet"), QStringLiteral("Choose a quality")}},
        {QStringLiteral("slider"), {QStringLiteral("slider at 0.4"), QStringLiteral("range 10..50 at 30")}},
        {QStringLiteral("selection"), {QStringLiteral("select"), QStringLiteral("Keep 30 days")}},
        {QStringLiteral("toasts"), {QStringLiteral("Added to your list."), QStringLiteral("Toasts sit above every route.")}},
        {QStringLiteral("status"),
         {QStringLiteral("dot reconnecting"), QStringLiteral("offline banner"),
          QStringLiteral("Can't reach this library. Showing saved index."), QStringLiteral("Retry")}},
        {QStringLiteral("cast"),
         {QStringLiteral("Ready to play on Kitchen"), QStringLiteral("Lost connection to Kitchen"),
          QStringLiteral("Reconnecting to Den\u2026"), QStringLiteral("Searching for devices..."),
          QStringLiteral("No cast devices found"),
          QStringLiteral("Finding Chromecast devices needs the avahi daemon (avahi-daemon) running on this computer. "
                         "DLNA devices are found without it."),
          QStringLiteral("Failed to find devices"), QStringLiteral("Tavro Players"), QStringLiteral("en-GB"),
          QStringLiteral("Playing on Den")}},
    };
    return texts;
}

// Counts distinct colours on a grid of every third pixel in both directions, enough to tell a
// drawn screen from an almost empty one. A 900 by 560 image gives 300 × 187 = 56100 samples.
int colourCount(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// The share of sampled pixels that differ between two shots.
double difference(const QImage& a, const QImage& b) {
    // Shots of different sizes count as wholly different, which also keeps the reads from b inside
    // its bounds.
    if (a.size() != b.size()) return 1;
    int differing = 0, total = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4, ++total) differing += a.pixel(x, y) != b.pixel(x, y);
    // At 800 by 600 the grid has 200 × 150 = 30000 samples, so the 0.002 limit used below asks for
    // more than 60 differing ones.
    return double(differing) / total;
}

class Gallery : public ::testing::TestWithParam<const char*> {};

// Takes four shots per section, both looks on each renderer. The looks are compared only within
// one renderer, so differences between the renderers themselves don't count.
TEST_P(Gallery, DrawsBothLooksOnBothRenderers) {
    const QString section = QString::fromLatin1(GetParam());
    for (bool software : {false, true}) {
        Capture liquid = run(section, QStringLiteral("liquid"), software);
        // Checked before ok(), so a machine without the tools skips the test instead of failing
        // it.
        if (liquid.skipped) TAVRO_SKIP_MISSING_TOOL() << liquid.skipReason.toStdString();
        Capture frosted = run(section, QStringLiteral("frosted"), software);
        for (const Capture* shot : {&liquid, &frosted}) {
            ASSERT_TRUE(shot->ok()) << shot->output.toStdString();
            EXPECT_GT(colourCount(shot->image), 50) << section.toStdString();
            // QML warnings and load errors name their source by its qrc URL, so this text in the
            // output means that a view complained.
            EXPECT_FALSE(shot->output.contains(QLatin1String("qrc:/"))) << shot->output.toStdString();
            for (const QString& text : expectedTexts().at(section)) {
                const auto* shown = shot->withText(text);
                // An ASSERT, because the next check reads the rectangle through this pointer.
                ASSERT_NE(shown, nullptr) << section.toStdString() << ": " << text.toStdString();
                // Drawn, not only laid out.
                EXPECT_FALSE(tavro::test::regionIsUniform(shot->image, shown->rect)) << text.toStdString();
            }
        }
        // The log line must appear exactly when the software renderer runs. On OpenGL it would
        // mean that the lens was silently replaced, and its absence on software that the fallback
        // didn't happen.
        const bool fallback = liquid.output.contains(
            QLatin1String("[LiquidGlass] shader filters unsupported, using frosted glass"));
        EXPECT_EQ(fallback, software) << liquid.output.toStdString();
        // On the software renderer the liquid look falls back to frosted glass, so there is no
        // difference to ask for.
        if (!software && section != QLatin1String("toasts")) {
            // The two looks draw different glass.
            EXPECT_GT(difference(liquid.image, frosted.image), 0.002) << section.toStdString();
        }
    }
}

// No name function is given, so gtest numbers the tests by position: "surfaces" is /0 and "cast"
// is /8. Inserting a section in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Sections, Gallery,
                         ::testing::Values("surfaces", "buttons", "dialog", "sheet", "slider", "selection", "toasts",
                                           "status", "cast"));

}  // namespace
