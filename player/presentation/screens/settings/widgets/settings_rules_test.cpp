// The rules behind the choice grid, the avatar letter and the version footer.
#include "player/presentation/screens/settings/widgets/settings_rules.h"

#include <gtest/gtest.h>

namespace tavro::settings_rules {
namespace {

TEST(SettingsRulesTest, NarrowGridsOfThreeOrMoreColumnsUseTwo) {
    struct Case {
        int columns;
        double width;
        int used;
        double optionWidth;
    };
    const Case cases[] = {
        {4, 399, 2, 194.5}, {4, 400, 4, 92.5}, {3, 399.9, 2, 194.95}, {3, 400, 3, 400.0 / 3 - 20.0 / 3},
        {2, 120, 2, 55},    {2, 900, 2, 445},  {1, 200, 1, 200},
    };
    for (const Case& c : cases) {
        const int used = gridColumns(c.columns, c.width);
        EXPECT_EQ(used, c.used) << c.columns << " columns at " << c.width;
        EXPECT_DOUBLE_EQ(gridOptionWidth(c.width, used), c.optionWidth) << c.columns << " columns at " << c.width;
    }
}

// Options whose labels' widest word would not fit beside their picture
// take fewer columns, down to one, never fewer than one.
TEST(SettingsRulesTest, GridsGiveUpColumnsUntilTheWidestWordFits) {
    struct Case {
        int columns;
        double width;
        double widestWord;
        int used;
    };
    const Case cases[] = {
        // Two options of 115 beside a 70 px picture leave 45.
        {2, 240, 45, 2},
        {2, 240, 46, 1},
        // Four columns narrower than 400 become two before any word counts.
        {4, 390, 100, 2},
        {4, 390, 140, 1},
        {3, 640, 120, 3},
        {3, 640, 200, 2},
        // Nothing fits: one column, the word breaks there.
        {2, 100, 500, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridColumnsFitting(c.columns, c.width, c.widestWord, 70), c.used)
            << c.columns << " columns at " << c.width << " for a word of " << c.widestWord;
}

TEST(SettingsRulesTest, AvatarShowsTheWholeFirstCharacterUpperCased) {
    struct Case {
        QString name;
        QString initial;
    };
    const Case cases[] = {
        {QStringLiteral("ana"), QStringLiteral("A")},
        // A letter with a combining acute accent stays whole.
        {QStringLiteral("e\u0301milie"), QStringLiteral("E\u0301")},
        // A family emoji joined by zero-width joiners is one character.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 home"),
         QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        // A flag is a pair of regional indicators.
        {QStringLiteral("\U0001F1F7\U0001F1F8x"), QStringLiteral("\U0001F1F7\U0001F1F8")},
        {QString(), QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(avatarInitial(c.name), c.initial) << c.name.toStdString();
}

TEST(SettingsRulesTest, VersionFooterNamesTheChannelAndNothingWithoutAVersion) {
    EXPECT_EQ(versionFooterText(BuildChannel::stable, QStringLiteral("1.4.0")), QStringLiteral("Tavro Player 1.4.0"));
    EXPECT_EQ(versionFooterText(BuildChannel::beta, QStringLiteral("1.5.0-beta.2")),
              QStringLiteral("Tavro Player Beta 1.5.0-beta.2"));
    EXPECT_EQ(versionFooterText(BuildChannel::dev, QStringLiteral("2.0.0")), QStringLiteral("Tavro Player Dev 2.0.0"));
    EXPECT_TRUE(versionFooterText(BuildChannel::dev, QString()).isEmpty());
}

}  // namespace
}  // namespace tavro::settings_rules
