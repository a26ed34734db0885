// The choosers answer exactly once, with the row the user took, none when
// closed, and the subtitle sheet's own answers.
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/choosers.h"
#include "player/presentation/widgets/pickers/recording_chooser_presenter.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using ChoosersTest = test::AnsweredChoosersTest;

// The null context is enough because the fixture's presenter receives the model; the QML presenter
// would dismiss it at once. The test then plays the user by calling the model directly.
TEST_F(ChoosersTest, AudioAnswersTheChosenTrackOnceAndNoneWhenDismissed) {
    const std::vector<AudioTrack> tracks{{QStringLiteral("1"), QStringLiteral("eng"), std::nullopt, true},
                                         {QStringLiteral("2"), QStringLiteral("spa")}};
    auto picked = test::startTask(showAudioTrackSelector(nullptr, tracks, tracks[0]));
    ASSERT_NE(presenter.last(), nullptr);
    EXPECT_EQ(presenter.last()->rows().size(), 2);
    EXPECT_TRUE(presenter.last()->rows()[0].toMap().value("selected").toBool());
    // Row 1 maps to tracks[1], whose id is "2".
    presenter.last()->choose(1);
    ASSERT_TRUE(picked->done);
    EXPECT_EQ(picked->value()->id, "2");
    EXPECT_EQ(presenter.last(), nullptr) << "the model goes with the answer";

    auto dismissed = test::startTask(showAudioTrackSelector(nullptr, tracks, std::nullopt));
    presenter.last()->dismiss();
    ASSERT_TRUE(dismissed->done);
    EXPECT_EQ(dismissed->value(), std::nullopt);
}

// The first choose(1) closes the model, so choose(0) and dismiss() send nothing. Without that
// guard the answers would be 1, 0 and -1.
TEST(ChooserModel, ClosesOnce) {
    ChooserModel model(QStringLiteral("audio"), {QVariantMap{}, QVariantMap{}});
    std::vector<int> answers;
    QObject::connect(&model, &ChooserModel::finished, [&](int i) { answers.push_back(i); });
    model.choose(1);
    model.choose(0);
    model.dismiss();
    EXPECT_EQ(answers, std::vector<int>{1});
    EXPECT_TRUE(model.isClosed());
}

TEST_F(ChoosersTest, QualityStatsSwitchFlipsInPlaceAndTheRungIsStillAnswered) {
    std::vector<bool> changes;
    QualityPickerOptions options;
    options.clampNote = QStringLiteral("Limited to 480p by your connection");
    options.statsEnabled = false;
    options.onStatsChanged = [&](bool on) { changes.push_back(on); };
    std::vector<QualityRung> rungs{QualityRung::autoRung(), QualityRung::original(), QualityRung::ladder()[1]};
    auto choice = test::startTask(showQualityPicker(nullptr, rungs, QualityRung::autoRung(), QStringLiteral("Direct Play"),
                                                    OriginalDelivery::directPlay, options));
    // A plain pointer, to be used only up to choose(): the model may go once the answer is given.
    auto* model = presenter.last();
    EXPECT_EQ(model->extra().value("clampNote").toString(), "Limited to 480p by your connection");
    // The switch starts at false, so two flips report true and then false. Neither emits finished,
    // which is why the task is still waiting afterwards.
    model->toggleStats();
    model->toggleStats();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(choice->done);
    // Index 2 is the third rung in the list, ladder()[1], and not the third rung of the ladder.
    model->choose(2);
    ASSERT_TRUE(choice->done);
    EXPECT_EQ(*choice->value(), QualityRung::ladder()[1]);

    // The settings' picker: no switch, no note.
    auto settings = test::startTask(showQualityPicker(nullptr, rungs, QualityRung::autoRung(), QString(),
                                                      OriginalDelivery::preference));
    // The default options hold neither a note nor a switch value, so no key is added to extra and
    // the view can tell that there is nothing to show.
    EXPECT_TRUE(presenter.last()->extra().isEmpty());
    presenter.last()->dismiss();
    EXPECT_EQ(settings->value(), std::nullopt);
}

// Both short cuts return before a model is made, so the tasks have their values without any call
// to choose() and the presenter has recorded nothing.
TEST_F(ChoosersTest, VersionSheetSkipsTheSheetForNoneOrOneFile) {
    auto none = test::startTask(showQualitySelector(nullptr, {}));
    EXPECT_EQ(none->value(), std::nullopt);
    auto one = test::startTask(showQualitySelector(nullptr, {MediaFile{QStringLiteral("only")}}));
    EXPECT_EQ(one->value()->id, "only");
    EXPECT_TRUE(presenter.shown.empty());

    MediaFile known{QStringLiteral("a"), QStringLiteral("1080p")};
    // A file without a quality label still gets a row with a readable title, and choosing it
    // answers the file itself, found by index rather than by that title.
    MediaFile unknown{QStringLiteral("b")};
    auto two = test::startTask(showQualitySelector(nullptr, {known, unknown}));
    EXPECT_EQ(presenter.last()->rows()[1].toMap().value("title").toString(), "Unknown");
    presenter.last()->choose(1);
    EXPECT_EQ(two->value()->id, "b");
}

TEST_F(ChoosersTest, LanguagePicker) {
    auto language = test::startTask(showLanguagePicker(nullptr, std::nullopt));
    // Pins the first row to the system default, also when no current language is given.
    presenter.last()->choose(0);
    EXPECT_EQ(*language->value(), LanguageChoice(LanguageSystemDefault{}));

}

TEST_F(ChoosersTest, SubtitleSheetAnswersItsSelectionOrCancelled) {
    SubtitleSheetInputs inputs;
    inputs.tracks = {SubtitleTrack{QStringLiteral("a"), QStringLiteral("eng")}};
    auto dismissed = test::startTask(showSubtitleTrackSelector(nullptr, inputs, {}));
    // Closes from the model's side: finished carries -1, the sheet is told to dismiss, and the
    // answer is the cancelled one it started with.
    presenter.last()->dismiss();
    ASSERT_TRUE(dismissed->done);
    EXPECT_EQ(dismissed->value(), SubtitleTrackSelection(SubtitleTrackSelectionCancelled{}));

    auto picked = test::startTask(showSubtitleTrackSelector(nullptr, inputs, {}));
    // Closes from the sheet's side: its closed signal stores the track and then calls choose(0),
    // which completes the task.
    presenter.last()->sheet()->pickTrack(inputs.tracks[0]);
    ASSERT_TRUE(picked->done);
    EXPECT_EQ(picked->value(), SubtitleTrackSelection(SubtitleTrackPicked{inputs.tracks[0]}));

    auto off = test::startTask(showSubtitleTrackSelector(nullptr, inputs, {}));
    // Turning subtitles off is a selection of its own and must not be confused with cancelling,
    // although neither names a track.
    presenter.last()->sheet()->pickOff();
    EXPECT_EQ(off->value(), SubtitleTrackSelection(SubtitleTrackOff{}));
}

}  // namespace
}  // namespace tavro
