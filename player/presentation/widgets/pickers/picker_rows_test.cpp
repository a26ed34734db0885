// The rows of the on-screen choosers.
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/picker_rows.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// gtest builds a new fixture for each test, so the catalogue and the formatters are not shared
// between tests. Both are fixed to English because the expectations are English texts.
class PickerRowsTest : public ::testing::Test {
protected:
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // Holds on to the catalogue above, so the order of the two members matters: `l10n` has to be
    // created first and destroyed last.
    AppFormatters formatters{*l10n};
};

TEST_F(PickerRowsTest, AudioRowsMarkTheCurrentTrackById) {
    const std::vector<AudioTrack> tracks{{QStringLiteral("1"), QStringLiteral("eng"), std::nullopt, true},
                                         {QStringLiteral("2"), QStringLiteral("spa"), QStringLiteral("Director"), false},
                                         {QStringLiteral("3"), QStringLiteral("xx"), QString(), false}};
    // Without a current track no row may be marked, whichever one is flagged as the default.
    auto rows = audioTrackRows(tracks, std::nullopt, formatters);
    ASSERT_EQ(rows.size(), 3u);
    // The track has no title, so the code "eng" is shown by its name. The first flag is the
    // default mark, the second the selection, and the two are independent.
    EXPECT_EQ(rows[0], (AudioTrackRow{QStringLiteral("English"), true, false}));
    EXPECT_EQ(rows[1].title, "Director");
    EXPECT_FALSE(rows[1].selected);
    // The same list with the second track current: the mark lands on that row, and the default
    // track stays unmarked.
    rows = audioTrackRows(tracks, tracks[1], formatters);
    EXPECT_TRUE(rows[1].selected);
    EXPECT_FALSE(rows[0].selected);
}

TEST_F(PickerRowsTest, QualityRowsOfThePlayerAndOfTheSettings) {
    // Same order as the player passes them: Auto, Original, then the four rungs of the ladder, six
    // in all. So rows[3] is ladder()[1], the 720p rung.
    std::vector<QualityRung> rungs{QualityRung::autoRung(), QualityRung::original()};
    for (const auto& r : QualityRung::ladder()) rungs.push_back(r);
    const auto rows = qualityRows(rungs, QualityRung::autoRung(), QStringLiteral("Adapts to your connection"),
                                  OriginalDelivery::preference, formatters);
    ASSERT_EQ(rows.size(), 6u);
    // The subtitle of Auto is the caller's text passed through unchanged, and as the current rung
    // its key takes the "selected" form.
    EXPECT_EQ(rows[0], (QualityRow{QStringLiteral("Auto"), QStringLiteral("Adapts to your connection"),
                                   QStringLiteral("quality-rung-selected-Auto"), true}));
    // The text follows the delivery passed in: `preference` gives "Source quality" and makes no
    // claim about how a given file will be played.
    EXPECT_EQ(rows[1].subtitle, "Source quality");
    EXPECT_EQ(rows[1].key, "quality-rung-Original");
    EXPECT_EQ(rows[3].title, "720p");
    EXPECT_EQ(rows[3].subtitle, "Transcodes · up to 4000 kbps");

    // Equal by label only is not the current rung.
    const QualityRung odd{QStringLiteral("720p"), 720, 1234};
    const auto marked = qualityRows({QualityRung::ladder()[1], QualityRung{QStringLiteral("480p"), 480, std::nullopt}},
                                    odd, QString(), OriginalDelivery::directPlay, formatters);
    EXPECT_FALSE(marked[0].selected);
    // The hand-made 480p rung has no cap, so the text leaves out the "up to" part.
    EXPECT_EQ(marked[1].subtitle, "Transcodes");
}

TEST_F(PickerRowsTest, VersionRows) {
    MediaFile file;
    file.label = QStringLiteral("1080p");
    file.videoCodec = QStringLiteral("hevc");
    file.bitrate = 4'200'000;
    file.sizeBytes = 1'610'612'736;
    file.directPlaySupported = true;
    // No HDR format is set, so the title has two parts only. The subtitle is rounded to one
    // decimal for the bitrate and two for the size.
    EXPECT_EQ(versionRow(file, *l10n),
              (VersionRow{QStringLiteral("1080p • hevc"), QStringLiteral("4.2 Mbps • 1.50 GB • Direct Play")}));
    MediaFile bare;
    // Direct play is switched off so that no part is left for the subtitle. It must then be unset
    // and not an empty string.
    bare.directPlaySupported = false;
    EXPECT_EQ(versionRow(bare, *l10n), (VersionRow{QStringLiteral("Unknown"), std::nullopt}));
}

TEST_F(PickerRowsTest, LanguageRows) {
    auto rows = languageRows(std::nullopt, *l10n);
    // The system row plus five pickable locales. Adding a locale to the pickable ones changes this
    // count.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].key, "language-option-system");
    EXPECT_TRUE(rows[0].selected);
    QStringList keys;
    for (const auto& r : rows) keys << r.key;
    EXPECT_TRUE(keys.contains("language-option-pt-BR"));
    EXPECT_FALSE(keys.contains("language-option-pt")) << "bare pt is never offered";

    rows = languageRows(Locale(QStringLiteral("pt"), QStringLiteral("BR")), *l10n);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key.toStdString());
        // Checks both directions on every row: the pt-BR row is marked and all others, the system
        // row included, are not.
        EXPECT_EQ(r.selected, r.key == "language-option-pt-BR");
        if (r.selected) EXPECT_EQ(r.label, QStringLiteral("Português (Brasil)"));
    }
}

TEST_F(PickerRowsTest, SubtitleSheetTexts) {
    // Zero takes the plus sign too, so the text has a sign for every value.
    EXPECT_EQ(subtitleDelayText(0, *l10n), "+0 ms");
    EXPECT_EQ(subtitleDelayText(250, *l10n), "+250 ms");
    EXPECT_EQ(subtitleDelayText(-300, *l10n), "-300 ms");

    SubtitleTrack embedded{QStringLiteral("a"), QStringLiteral("eng")};
    embedded.embedded = true;
    // `embedded` is left at its default, which has to read as "External". The title "Forced" goes
    // before the language name.
    SubtitleTrack external{QStringLiteral("b"), QStringLiteral("fre"), QStringLiteral("Forced")};
    const auto rows = subtitleTrackRows({embedded, external}, external, formatters, *l10n);
    EXPECT_EQ(rows[0], (SubtitleTrackRow{QStringLiteral("English"), QStringLiteral("Embedded"), false}));
    EXPECT_EQ(rows[1], (SubtitleTrackRow{QStringLiteral("Forced"), QStringLiteral("External"), true}));

    // Sixteen quick languages plus "da". "en" is already among them and is not added again,
    // although it comes second in the selection.
    EXPECT_EQ(subtitleLanguageChips({"da", "en"}).size(), 17);
    EXPECT_EQ(subtitleLanguageChips({"da", "en"}).last(), "da");
    EXPECT_EQ(toggleSubtitleLanguage({"en"}, "en"), std::nullopt) << "the only language stays";
    EXPECT_EQ(toggleSubtitleLanguage({"en", "da"}, "da"), QStringList{"en"});
    EXPECT_EQ(toggleSubtitleLanguage({"en"}, "de"), (QStringList{"en", "de"}));

    // The three calls cover the order of choice: an issue gives the catalogue's text, a bare
    // message is shown as it is, and a foreign exception gives the fallback, so its "x" is not
    // shown.
    EXPECT_EQ(subtitleViewerMessage(std::make_exception_ptr(SubtitleActionException(SubtitleIssue::searchTavroOnly)),
                                    QStringLiteral("fallback"), *l10n),
              "Subtitle search is available on Tavro servers only.");
    EXPECT_EQ(subtitleViewerMessage(std::make_exception_ptr(SubtitleActionException(QStringLiteral("Quota used"))),
                                    QStringLiteral("fallback"), *l10n),
              "Quota used");
    EXPECT_EQ(subtitleViewerMessage(std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("fallback"), *l10n),
              "fallback");

    // The fields are name, remaining, total and error. "half" lacks the total and has no error, so
    // three providers give only two notices, the quota line before the failure.
    const auto notices = providerNotices({{QStringLiteral("os"), 3, 20, std::nullopt},
                                          {QStringLiteral("half"), 5, std::nullopt, std::nullopt},
                                          {QStringLiteral("down"), std::nullopt, std::nullopt, QStringLiteral("timeout")}});
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], (ProviderNotice{QStringLiteral("quota-os"), QStringLiteral("os: 3 of 20 left today"), false}));
    EXPECT_EQ(notices[1], (ProviderNotice{QStringLiteral("failure-down"), QStringLiteral("down: timeout"), true}));

    // Codes are turned into names and joined in the order they were selected.
    EXPECT_EQ(noSubtitleResultsText({"en", "de"}, formatters, *l10n),
              "No subtitles found for English, German. Try adding another language.");
    // The release name and the provider are left unset, so the title has to fall back to the
    // language.
    SubtitleCandidate candidate;
    candidate.token = QStringLiteral("t1");
    candidate.language = QStringLiteral("en");
    // 8.25 has an exact binary form, so this is a true tie at one decimal, and the expected "8.3"
    // pins that it is rounded up.
    candidate.rating = 8.25;
    candidate.hashMatch = true;
    const auto result = resultRow(candidate, formatters);
    EXPECT_EQ(result.title, "English") << "no release name: the language";
    EXPECT_EQ(result.rating, QStringLiteral("8.3"));
}

}  // namespace
}  // namespace tavro
