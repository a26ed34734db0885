// The resume question and the smart play button's model, answered by hand.
#include "player/foundation/async/completer.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/choosers.h"
#include "player/presentation/widgets/pickers/recording_chooser_presenter.h"
#include "player/presentation/widgets/play_buttons/resume_dialog.h"
#include "player/presentation/widgets/play_buttons/smart_play_model.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <map>

namespace tavro {
namespace {

using PlayButtonsTest = test::AnsweredChoosersTest;

TEST_F(PlayButtonsTest, ResumeDialogAnswers) {
    // Position and duration are in seconds: 1800 of 3600 gives 50%, 30:00 and 1:00:00.
    auto resume = test::startTask(showResumeDialog(nullptr, 1800, 3600));
    const auto extra = presenter.last()->extra();
    EXPECT_EQ(extra.value("message").toString(), "You previously watched 50% of this video.");
    EXPECT_EQ(extra.value("prompt").toString(), "Resume from 30:00 or start over?");
    EXPECT_EQ(extra.value("duration").toString(), "1:00:00");
    // Choice 1 resumes and gives true; choice 0 starts over and gives false.
    presenter.last()->choose(1);
    EXPECT_EQ(resume->value(), true);

    // A duration of 0 must give 0%, not a division by zero.
    auto over = test::startTask(showResumeDialog(nullptr, 10, 0));
    EXPECT_EQ(presenter.last()->extra().value("message").toString(), "You previously watched 0% of this video.");
    presenter.last()->choose(0);
    EXPECT_EQ(over->value(), false);
}

TEST_F(PlayButtonsTest, SmartPlayDetectsAgainAndTheVersionPickerPlaysAtOnce) {
    // Keyed by width so the test can answer detections in its own order; detecting again at the
    // same width replaces the gate.
    std::map<double, std::shared_ptr<Completer>> gates;
    std::vector<QString> played;
    int detections = 0;
    SmartPlayModel model(
        [&](std::vector<MediaFile> files, double width) -> QCoro::Task<std::optional<MediaFile>> {
            ++detections;
            auto gate = std::make_shared<Completer>();
            gates[width] = gate;
            auto w = gate->wait();
            co_await w;
            if (width < 0) co_return std::nullopt;
            // Only widths above 1000 pick the last file, so 800 leads to sd and 1920 to uhd.
            co_return width > 1000 ? files.back() : files.front();
        },
        [&](const MediaFile& file) { played.push_back(file.id); });
    // Held by shared pointer because the model compares the list object, not its contents.
    auto files = std::make_shared<const std::vector<MediaFile>>(
        std::vector<MediaFile>{MediaFile{QStringLiteral("sd"), QStringLiteral("720p")},
                               MediaFile{QStringLiteral("uhd"), QStringLiteral("2160p")}});
    model.setFiles(files, 800);
    EXPECT_FALSE(model.ready()) << "disabled until the first detection answers";
    model.play();
    EXPECT_TRUE(played.empty());
    model.setScreenWidth(1920);  // the window grew: detect again
    gates[1920]->complete();
    // If the late answer for 800 were used, the label would be 720p instead of 2160p.
    gates[800]->complete();  // the older detection answers late and is dropped
    EXPECT_EQ(model.bestLabel(), "2160p");
    EXPECT_TRUE(model.hasVersions());
    model.play();
    EXPECT_EQ(played, std::vector<QString>{"uhd"});

    // An equal but newly built list detects again.
    auto again = std::make_shared<const std::vector<MediaFile>>(*files);
    const int before = detections;
    model.setFiles(again, 1920);
    model.setFiles(again, 1920);  // the same object again: nothing new
    // Two calls, one detection: the copy has equal files but is a new object, and its second use
    // is not.
    EXPECT_EQ(detections, before + 1);
    gates[1920]->complete();

    // Nothing suits: still disabled, yet the picker plays what the user picks.
    model.setFiles(files, -1);
    gates[-1]->complete();
    model.pickVersion(nullptr);
    ASSERT_NE(presenter.last(), nullptr);
    // Row 0 is sd; picking it both sets the label and plays the file without a further play().
    presenter.last()->choose(0);
    EXPECT_EQ(model.bestLabel(), "720p");
    EXPECT_EQ(played.back(), "sd");
}

}  // namespace
}  // namespace tavro
