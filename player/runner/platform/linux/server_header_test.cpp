/*
 * Pins the initials and the palette index to fixed examples, so a change to word splitting,
 * upper-casing or the hash fails here.
 */
#include "player/runner/platform/linux/server_header.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

TEST(ServerHeader, InitialsComeFromTheFirstTwoWordsOrTheOnlyOne) {
    // In "Zoë's server" the apostrophe ends a word, so the S comes from the lone "s" and not from
    // "server". The camera emoji is neither letter nor number and is passed over, leaving "Media"
    // as the single word.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Living Room NAS"), QStringLiteral("LR")},
        {QStringLiteral("nas"), QStringLiteral("NA")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("R2-D2"), QStringLiteral("RD")},
        {QStringLiteral("42"), QStringLiteral("42")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("--"), QStringLiteral("?")},
        {QStringLiteral("Zoë's server"), QStringLiteral("ZS")},
        {QStringLiteral("\U0001F3A5 Media"), QStringLiteral("ME")},
        {QStringLiteral("ßig"), QStringLiteral("SSI")},
        // A letter with a combining mark is one character.
        {QStringLiteral("e\u0301cole"), QStringLiteral("E\u0301C")},
    };
    for (const auto& [name, initials] : cases) EXPECT_EQ(host::serverInitials(name), initials) << name.toStdString();
}

// Since 33 % 8 is 1, the index equals (5 + sum of code points) % 8: "abc" gives 5 + 294 = 299, and
// 299 % 8 = 3.
TEST(ServerHeader, TheColourFollowsTheNameAlone) {
    // 5 indigo, 6 green, 3 orange, 7 red.
    const std::pair<QString, int> cases[] = {
        {QString(), 5}, {QStringLiteral("a"), 6}, {QStringLiteral("abc"), 3}, {QStringLiteral("NAS"), 7}};
    for (const auto& [name, index] : cases) EXPECT_EQ(host::serverColorIndex(name), index) << name.toStdString();
    EXPECT_EQ(host::serverColor(QStringLiteral("NAS")), host::serverColor(QStringLiteral("NAS")));
    EXPECT_NE(host::serverColor(QStringLiteral("a")), host::serverColor(QStringLiteral("abc")));
}
