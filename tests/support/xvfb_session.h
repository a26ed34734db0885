#pragma once

// Tests that need a real window: the program runs itself again under a
// private X server (xvfb-run), with Qt's xcb platform and a throw-away
// runtime folder. The outer run only starts the inner one and checks its exit
// code; the inner tests skip themselves elsewhere.
//
//   TEST(VideoItem, UnderXvfb) {
//       if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//       EXPECT_EQ(test::runUnderXvfb("InsideXvfb"), 0);
//   }
//   TEST(InsideXvfb, Plays) {
//       if (!test::insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
//       ...
//   }
#include <QImage>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::test {

std::optional<QString> missingXvfb();
bool insideXvfb();
int runUnderXvfb(const QString& suite);
// The wrapper and the environment of such a run, for runs that combine the X
// server with another wrapper (a D-Bus session) and call runSelf themselves.
QStringList xvfbRunWrapper(const QSize& screen = QSize(1280, 800));
// The environment of every program a test starts on an X server of its own
// (this run's, or one it started itself): Qt's xcb platform, and a session
// bus only where the test has one. With a display and no bus address, the
// program's first session-bus call would start a bus for that display
// (dbus-launch --autolaunch) that outlives the test; without a bus of the
// test's own the address names nothing, so those calls fail at once. A bus
// the test runs on (dbus-run-session around it or around the program) is
// kept.
void useXvfbEnvironment(QProcessEnvironment& env);

// How many distinct colours a grid of samples of `image` holds (a blank
// picture has one or two).
int distinctColours(const QImage& image, int step = 4);

}  // namespace tavro::test
