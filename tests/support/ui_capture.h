#pragma once

// Screenshots of the real application for ui tests: runs Tavro_Player under
// Xvfb (xvfb-run) with TAVRO_SCREENSHOT, waits until it has settled and
// written the PNG and its visible texts, and reads both back. A capture
// whose output shows a fault or a binding loop (fault_lines.h) fails the
// test that took it.
//
//   test::CaptureOptions options;
//   options.location = "/player/queue";            // TAVRO_START_LOCATION
//   const test::Capture shot = test::captureScreen(options);
//   if (shot.skipped) TAVRO_SKIP_MISSING_TOOL() << shot.skipReason.toStdString();
//   ASSERT_TRUE(shot.ok()) << shot.output.toStdString();
//   EXPECT_FALSE(test::isBlank(shot.image));
//   const auto* text = shot.find("router-queue-empty");   // by objectName
//   ASSERT_NE(text, nullptr);
//   EXPECT_FALSE(test::regionIsUniform(shot.image, text->rect));   // really drawn
#include <QImage>
#include <QJsonArray>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavro::test {

struct CapturedText {
    QString text;
    QRect rect;
    QString objectName;
    QString path;  // named ancestors, outermost first, "/"-joined
};

struct CaptureOptions {
    QString location;                // TAVRO_START_LOCATION; empty: none
    bool debugRoutes = false;        // TAVRO_DEBUG_ROUTES=1
    QString home;                    // HOME (and XDG dirs under it); empty: a fresh temporary one
    QMap<QString, QString> env;      // more variables
    QStringList args;                // arguments of Tavro_Player
    QSize screen{1600, 1000};
    int timeoutMs = 90000;
    QString keepAs;                  // copy the PNG here too (for looking at it)
};

struct Capture {
    bool skipped = false;
    QString skipReason;
    int exitCode = -1;
    QString output;  // what the player printed
    QImage image;
    std::vector<CapturedText> texts;

    bool ok() const { return !skipped && exitCode == 0 && !image.isNull(); }
    // The first text whose objectName is `objectName`.
    const CapturedText* find(const QString& objectName) const;
    // The first text that reads exactly `text`.
    const CapturedText* withText(const QString& text) const;
    bool shows(const QString& text) const { return withText(text) != nullptr; }
};

Capture captureScreen(const CaptureOptions& options);

// The application's store root under a HOME.
QString storeRootIn(const QString& home);
// Runs tavro-devtool with `args`; its output, or none when it failed.
std::optional<QString> runDevtool(const QStringList& args);

// Fewer than three colours over the whole image.
bool isBlank(const QImage& image);
// Every pixel of the region (clipped to the image) has one colour.
bool regionIsUniform(const QImage& image, const QRect& region);
std::vector<CapturedText> readCapturedTexts(const QString& jsonPath);
// The same entries from an array already read.
std::vector<CapturedText> capturedTextsFromJson(const QJsonArray& array);

}  // namespace tavro::test
