#pragma once

// What surrounds a journey inside its run: the run itself (a D-Bus session of
// its own, a private X server), a private gnome-keyring on that bus, openbox
// managing the display, and a media library made with ffmpeg.
//
//   TEST(Journeys, Film) { EXPECT_EQ(test::runJourney("JourneyFilm"), 0); }
//   class JourneyFilm : public test::Journey {};
//   TEST_F(JourneyFilm, PlaysWithTracksAndKeys) { ... }   // inside the run
#include "tests/support/keyring_session.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tavro::test {

// The first tool a journey needs that is not installed.
std::optional<QString> missingJourneyTools();

// Runs the tests of `suite` of this program again inside dbus-run-session
// and xvfb-run, for at most `limit`; `platformTheme` is handed to the
// application as QT_QPA_PLATFORMTHEME (none when empty); `around` is a
// program the whole run goes under (a mount namespace of its own), none when
// empty. Answers the run's exit code.
int runJourney(const QString& suite, const QString& platformTheme = {},
               std::chrono::seconds limit = std::chrono::seconds(290), const QStringList& around = {});
// The platform theme of this run's application (empty: none).
QString journeyPlatformTheme();

// Inside a run: the keyring and the window manager are up before the test
// body. Outside one, the test skips itself.
class Journey : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What openbox starts with (none: its defaults).
    virtual QStringList windowManagerArguments() const { return {}; }

private:
    std::unique_ptr<PrivateKeyring> keyring_;
    QProcess windowManager_;
};

// The library every journey browses, as paths under its root:
//   Films/Alpha Film (2020)/Alpha Film (2020).mkv
//   Films/Bravo Film (2021)/Bravo Film (2021).mkv
//   Shows/Charlie Show/Season 01/Charlie Show S01E01.mkv (E02, E03)
// Every file is the same 60 s clip with two audio and two subtitle tracks.
struct MediaLibrary {
    static QStringList paths();
    // Writes the library under `root` (folders made); false when the clip
    // could not be made or copied (the test has failed).
    static bool writeInto(const QString& root);
    // Writes one more film, "Delta Film (2022)", under `root`; its path.
    static QString addFilm(const QString& root);
    // The clip's bytes.
    static QByteArray clip();
};

}  // namespace tavro::test
