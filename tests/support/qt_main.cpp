// Main of every test that needs Qt: an offscreen GUI application whose
// standard paths point at test locations, never at the user's own data.
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "tests/support/test_selection.h"

int main(int argc, char** argv) {
    tavro::test::takeSourceSelection(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tavro-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tavro_player_tests"));
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (!tavro::test::applySourceSelection()) return 1;
    return RUN_ALL_TESTS();
}
