// The choosers on screen: each view opens over a window, shows its rows and
// answers through the same model. The captures are kept under
// <build>/ui-captures/pickers for a look.
#include "player/foundation/async/completer.h"
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/pickers/choosers.h"
#include "player/presentation/widgets/play_buttons/resume_dialog.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

// Each test follows the same path: a chooser is opened as a running task, capture() lets the scene
// settle and keeps a picture, the drawn objects are found by name and their signals raised, and
// the test then waits for the task to finish before it reads the answer.
class ChooserViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt takes the graphics API only before the first Quick window exists, so it is set once
        // for the suite and not in SetUp(). The software renderer lets grabWindow() work without a
        // GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerVideoControlsQmlTypes();
        // The expectations compare literal English texts, so the locale must not depend on the
        // machine that runs the tests.
        setChosenAppLocale(Locale(QStringLiteral("en")));
    }

    void SetUp() override {
        // As in the application: the style and the kit the views are drawn with.
        installAppStyle(engine);
        AppTexts::install(engine);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // The stage's root item follows the window, so the choosers are laid out in 900 by 640.
        // The margin check in the audio test counts on that height.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 640);
        view->setSource(QUrl(QStringLiteral("qrc:/tavro/pickers/ChooserStage.qml")));
        // A fatal failure here makes gtest skip the test body, which would otherwise hand a null
        // root() to the choosers.
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        test::settleScene(100);
    }

    QQuickItem* root() const { return view->rootObject(); }
    // The search starts at the window's content item, the parent of the stage's root, so items
    // placed beside the root are found as well. text() and shown() accept a null result, while a
    // test that uses the pointer directly needs the object to be there.
    QObject* find(const QString& name) const { return test::findQuickObject(view->contentItem(), name); }
    // A missing object reads as an empty string, so comparing with a non-empty text also proves
    // that the object exists.
    QString text(const QString& name) const {
        QObject* o = find(name);
        return o ? o->property("text").toString() : QString();
    }
    // False covers both a hidden object and an absent one. For a Quick item, `visible` also reads
    // false when one of its parents is hidden.
    bool shown(const QString& name) const {
        QObject* object = find(name);
        return object && object->property("visible").toBool();
    }
    // Besides keeping the picture, this is the wait the tests lean on: it settles the scene first,
    // so the checks after a capture read the state that was drawn.
    void capture(const QString& name) {
        test::settleScene();
        const QImage image = view->grabWindow();
        test::keepCapture(image, QStringLiteral("pickers"), name);
        // A blank or single-colour window fails here. The check is not fatal, so the rest of the
        // test still runs.
        EXPECT_GT(test::colourCount(image, 5), 8u) << name.toStdString();
    }

    // The view uses this engine, so the engine is declared first: members are destroyed in reverse
    // order and the view goes before it.
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(ChooserViewTest, AudioSheetWithTracksAndEmpty) {
    const std::vector<AudioTrack> tracks{{QStringLiteral("1"), QStringLiteral("eng"), std::nullopt, true},
                                         {QStringLiteral("2"), QStringLiteral("spa"), QStringLiteral("Commentary")}};
    // The first track is current and the second gets picked below, so the answer cannot be
    // mistaken for the track that was already playing.
    auto picked = test::startTask(showAudioTrackSelector(root(), tracks, tracks[0]));
    capture(QStringLiteral("audio-tracks"));
    EXPECT_TRUE(shown(QStringLiteral("audio-sheet")));
    EXPECT_EQ(find(QStringLiteral("audio-track-1"))->property("title").toString(), "Commentary");
    // The last row stands clear of the window's bottom edge (the glass runs
    // into it; a row on the edge reads as cut off).
    auto* last = qobject_cast<QQuickItem*>(find(QStringLiteral("audio-track-1")));
    ASSERT_NE(last, nullptr);
    // The row's own coordinates start at its corner, so they are mapped to the scene before being
    // compared with the window. At a height of 640 the row has to end at 616 or higher.
    const QRectF lastRow = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
    EXPECT_GE(view->height() - lastRow.bottom(), 24) << "last row ends at " << lastRow.bottom();
    // Signals can be invoked by name, so this raises the row's own signal without having to aim a
    // mouse event at it.
    QMetaObject::invokeMethod(find(QStringLiteral("audio-track-1")), "chosen");
    // The answer arrives through the event loop, which has to keep turning until the task is done.
    // The check is fatal because the next line reads the value.
    ASSERT_TRUE(test::spinUntil([&] { return picked->done; }, std::chrono::seconds(5)));
    // Row names count from zero while the ids here start at one, so "audio-track-1" is the track
    // with id "2".
    EXPECT_EQ(picked->value()->id, "2");

    // With no tracks the sheet still opens and shows a text in place of the rows, and the task
    // stays pending until the sheet is closed.
    auto empty = test::startTask(showAudioTrackSelector(root(), {}, std::nullopt));
    capture(QStringLiteral("audio-empty"));
    EXPECT_EQ(text(QStringLiteral("audio-sheet-empty")), "No audio tracks available");
    QMetaObject::invokeMethod(find(QStringLiteral("audio-sheet")), "close");
    ASSERT_TRUE(test::spinUntil([&] { return empty->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(empty->value(), std::nullopt) << "closing without a choice answers none";
}

TEST_F(ChooserViewTest, QualityDialogWithClampNoteAndSwitch) {
    std::vector<bool> stats;
    QualityPickerOptions options{QStringLiteral("Limited to 480p by your connection"), false,
                                 [&](bool on) { stats.push_back(on); }};
    std::vector<QualityRung> rungs{QualityRung::autoRung(), QualityRung::original()};
    for (const auto& r : QualityRung::ladder()) rungs.push_back(r);
    auto choice = test::startTask(showQualityPicker(root(), rungs, QualityRung::autoRung(), QStringLiteral("Direct Play"),
                                                    OriginalDelivery::lossless, options));
    capture(QStringLiteral("quality"));
    EXPECT_EQ(text(QStringLiteral("quality-clamp-note")), "Limited to 480p by your connection");
    EXPECT_TRUE(shown(QStringLiteral("quality-stats-toggle")));
    // The current rung is Auto, so its key carries "selected". The 720p row below is looked up by
    // the plain form of the key.
    EXPECT_TRUE(shown(QStringLiteral("quality-rung-selected-Auto")));
    // 720p is neither Auto nor Original, so its subtitle comes from its bitrate cap and not from
    // the "Direct Play" text passed in above.
    EXPECT_EQ(find(QStringLiteral("quality-rung-720p"))->property("subtitle").toString(), "Transcodes · up to 4000 kbps");
    QMetaObject::invokeMethod(find(QStringLiteral("quality-rung-720p")), "chosen");
    ASSERT_TRUE(test::spinUntil([&] { return choice->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(choice->value()->label, "720p");
}

TEST_F(ChooserViewTest, LanguageResumeAndVersion) {
    auto language = test::startTask(showLanguagePicker(root(), Locale(QStringLiteral("pt"), QStringLiteral("BR"))));
    capture(QStringLiteral("language"));
    EXPECT_TRUE(find(QStringLiteral("language-option-pt-BR"))->property("selected").toBool());
    // Following the system is a choice with a value of its own, so the answer is unwrapped and
    // compared with LanguageSystemDefault.
    QMetaObject::invokeMethod(find(QStringLiteral("language-option-system")), "chosen");
    ASSERT_TRUE(test::spinUntil([&] { return language->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(*language->value(), LanguageChoice(LanguageSystemDefault{}));

    // The position comes first, then the duration, both in seconds: 1800 of 3600 gives 50%, and
    // 3600 reads as "1:00:00".
    auto resume = test::startTask(showResumeDialog(root(), 1800, 3600));
    capture(QStringLiteral("resume"));
    EXPECT_EQ(text(QStringLiteral("resume-message")), "You previously watched 50% of this video.");
    EXPECT_EQ(text(QStringLiteral("resume-duration")), "1:00:00");
    auto* resumeButton = qobject_cast<QQuickItem*>(find(QStringLiteral("resume-resume")));
    ASSERT_NE(resumeButton, nullptr);
    EXPECT_TRUE(resumeButton->hasActiveFocus()) << "Resume has the keyboard focus";
    QMetaObject::invokeMethod(resumeButton, "clicked");
    ASSERT_TRUE(test::spinUntil([&] { return resume->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(resume->value(), true);

    MediaFile a{QStringLiteral("a"), QStringLiteral("2160p"), QStringLiteral("hevc"), QStringLiteral("HDR10"),
                1'610'612'736, 4'200'000, true};
    // Only the id is set. Picking this bare file shows that a version without size, bitrate or
    // codec can still be chosen and is answered by its id.
    MediaFile b{QStringLiteral("b")};
    auto version = test::startTask(showQualitySelector(root(), {a, b}));
    capture(QStringLiteral("version"));
    EXPECT_EQ(find(QStringLiteral("version-0"))->property("subtitle").toString(), "4.2 Mbps • 1.50 GB • Direct Play");
    QMetaObject::invokeMethod(find(QStringLiteral("version-1")), "chosen");
    ASSERT_TRUE(test::spinUntil([&] { return version->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(version->value()->id, "b");
}

struct Gate {
    std::shared_ptr<Completer> done = std::make_shared<Completer>();
};

// Walks one sheet through its states: tracks, searching, results, downloading, failed download and
// closed. Two gates hold the search and the download open, so each waiting state lasts long enough
// to be captured.
TEST_F(ChooserViewTest, SubtitleSheetStates) {
    // The inputs keep a pointer to this value, so it has to outlive the open sheet. The sheet is
    // closed before the test ends.
    SubtitleDelayValue delay;
    delay.set(-300);
    SubtitleSheetInputs inputs;
    inputs.tracks = {SubtitleTrack{QStringLiteral("a"), QStringLiteral("eng")},
                     SubtitleTrack{QStringLiteral("b"), QStringLiteral("fre"), QStringLiteral("Forced")}};
    inputs.current = inputs.tracks[1];
    inputs.canSaveDelay = true;
    inputs.delayMs = &delay;
    auto searchGate = std::make_shared<Completer>();
    // Shared between the test and the search callback: the test fills it while the search is
    // waiting, and the callback reads it only after the gate has opened.
    auto outcome = std::make_shared<SubtitleSearchOutcome>();
    // A coroutine lambda reads its captures from the closure object, even after a co_await, so the
    // closure has to live until the search has ended.
    inputs.onSearch = [searchGate, outcome](QStringList) -> QCoro::Task<SubtitleSearchOutcome> {
        auto w = searchGate->wait();
        co_await w;
        co_return SubtitleSearchOutcome(*outcome);
    };
    auto downloadGate = std::make_shared<Completer>();
    inputs.onDownload = [downloadGate](SubtitleCandidate) -> QCoro::Task<SubtitleTrack> {
        auto w = downloadGate->wait();
        co_await w;
        // The co_await above makes this a coroutine, so the exception is held in the task and
        // reaches whoever awaits it, not the code that makes the call.
        throw SubtitleActionException(SubtitleIssue::downloadFailed);
    };
    // The store reads "en" and "da" and drops what is saved. Danish is not among the quick
    // languages, so its chip, checked further down, can only come from this selection.
    SubtitleLanguageStore store{[] { return QStringList{"en", "da"}; }, {}, [](QStringList) {}};

    auto selection = test::startTask(showSubtitleTrackSelector(root(), inputs, store));
    capture(QStringLiteral("subtitles-tracks"));
    EXPECT_EQ(text(QStringLiteral("subtitle-delay-value")), "-300 ms");
    EXPECT_TRUE(find(QStringLiteral("subtitle-track-1"))->property("selected").toBool());
    EXPECT_TRUE(shown(QStringLiteral("subtitle-delay-save")));

    QMetaObject::invokeMethod(find(QStringLiteral("subtitle-search-online")), "chosen");
    test::settleScene(50);
    capture(QStringLiteral("subtitles-searching"));
    SubtitleCandidate c;
    // The token becomes the result row's key, which is the name the row is found by below.
    c.token = QStringLiteral("result-1");
    c.language = QStringLiteral("en");
    c.releaseName = QStringLiteral("Harbour.S02E05.WEB");
    c.hashMatch = true;
    c.rating = 8.4;
    c.providerName = QStringLiteral("opensubs");
    // Candidates and providers must be in place before the gate opens, since the callback copies
    // the outcome as soon as it resumes.
    outcome->candidates = {c};
    outcome->providers = {Json{{"name", "opensubs"}, {"quotaRemaining", 17}, {"quotaTotal", 20}}};
    searchGate->complete();
    capture(QStringLiteral("subtitles-results"));
    EXPECT_TRUE(shown(QStringLiteral("result-1")));
    EXPECT_EQ(text(QStringLiteral("quota-opensubs")), "opensubs: 17 of 20 left today");
    EXPECT_TRUE(shown(QStringLiteral("language-chip-da")));

    // Choosing a result starts the download and does not answer the sheet. `selection` stays
    // pending, and the failure is shown inside the same sheet.
    QMetaObject::invokeMethod(find(QStringLiteral("result-1")), "chosen");
    capture(QStringLiteral("subtitles-downloading"));
    downloadGate->complete();
    capture(QStringLiteral("subtitles-download-failed"));
    EXPECT_EQ(text(QStringLiteral("subtitle-search-message")), "Could not download that subtitle. Try again.");

    QMetaObject::invokeMethod(find(QStringLiteral("subtitle-sheet")), "close");
    ASSERT_TRUE(test::spinUntil([&] { return selection->done; }, std::chrono::seconds(5)));
    // Closing gives the cancelled answer, which differs from SubtitleTrackOff: one is no decision,
    // the other turns subtitles off.
    EXPECT_EQ(selection->value(), SubtitleTrackSelection(SubtitleTrackSelectionCancelled{}));
}

TEST_F(ChooserViewTest, SubtitleSheetWithoutTracksAndAFailedSearch) {
    SubtitleSheetInputs inputs;
    inputs.onSearch = [](QStringList) -> QCoro::Task<SubtitleSearchOutcome> {
        // A plain runtime error carries no subtitle issue, so the sheet is expected to show its
        // general search failure text and not "unreachable".
        throw std::runtime_error("unreachable");
        // Never reached, but the co_return makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of being held in the task.
        co_return SubtitleSearchOutcome{};
    };
    // The stored languages are the defaults: English alone.
    SubtitleLanguageStore store{[] { return QStringList{"en"}; }, {}, [](QStringList) {}};
    auto selection = test::startTask(showSubtitleTrackSelector(root(), inputs, store));
    capture(QStringLiteral("subtitles-empty"));
    EXPECT_EQ(text(QStringLiteral("subtitle-no-tracks")), "This file has no subtitles.");
    // Without tracks the search row is not shown. The search is started from the button of the
    // empty state instead.
    EXPECT_FALSE(shown(QStringLiteral("subtitle-search-online")));
    QMetaObject::invokeMethod(find(QStringLiteral("subtitle-sheet-empty-search")), "clicked");
    capture(QStringLiteral("subtitles-search-failed"));
    EXPECT_EQ(text(QStringLiteral("subtitle-search-message")), "Subtitle search failed. Try again.");
    // The failure and the empty result are shown together, and the stored code "en" appears by its
    // name.
    EXPECT_EQ(text(QStringLiteral("subtitle-no-results")), "No subtitles found for English. Try adding another language.");
    QMetaObject::invokeMethod(find(QStringLiteral("subtitle-back-to-tracks")), "clicked");
    test::settleScene(50);
    // Going back leads to a page that offers Off even though the file has no tracks, so the sheet
    // can still be answered with a choice.
    EXPECT_TRUE(shown(QStringLiteral("subtitle-off")));
    QMetaObject::invokeMethod(find(QStringLiteral("subtitle-off")), "chosen");
    ASSERT_TRUE(test::spinUntil([&] { return selection->done; }, std::chrono::seconds(5)));
    EXPECT_EQ(selection->value(), SubtitleTrackSelection(SubtitleTrackOff{}));
}

}  // namespace
}  // namespace tavro
