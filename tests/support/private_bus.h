#pragma once

// Tests against D-Bus services run on a session bus of their own: the
// program runs itself again under dbus-run-session, and the inner tests
// register the fake services they need on that bus.
//
//   TEST(Mpris, OnAPrivateBus) {
//       if (auto missing = test::missingPrivateBus()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//       EXPECT_EQ(test::runOnPrivateBus("MprisOnBus"), 0);
//   }
//   TEST(MprisOnBus, Reads) {
//       if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
//       ...
//   }
#include <QString>

#include <optional>

namespace tavro::test {

std::optional<QString> missingPrivateBus();
bool onPrivateBus();
int runOnPrivateBus(const QString& suite);

}  // namespace tavro::test
