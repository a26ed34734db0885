// The subtitle sheet's modes, languages, search, download and delay notices.
#include "player/foundation/async/completer.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/pickers/subtitle_sheet_model.h"
#include "tests/support/log_capture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A callback that waits until the test answers it.
template <typename T>
struct Gate {
    // Shared, so a wait already running keeps its completer when the test replaces the gate with a
    // fresh one.
    std::shared_ptr<Completer> completer = std::make_shared<Completer>();
    std::optional<T> value;
    std::exception_ptr error;
    int calls = 0;
    void answer(T v) {
        // Stored before complete(), because the waiter resumes inside that call and reads it; the
        // tests check the model right after answer().
        value = std::move(v);
        completer->complete();
    }
    void fail(std::exception_ptr e) {
        error = e;
        completer->complete();
    }
    QCoro::Task<T> wait() {
        // Counted before the wait, so a test sees the call while it is still pending.
        ++calls;
        auto c = completer;
        auto waiter = c->wait();
        co_await waiter;
        // The error is looked at first: after fail() there is no value to dereference.
        if (error) std::rethrow_exception(error);
        co_return *value;
    }
};

class SubtitleSheetTest : public ::testing::Test {
protected:
    std::unique_ptr<SubtitleSheetModel> make(std::vector<SubtitleTrack> tracks = {}) {
        SubtitleSheetInputs inputs;
        inputs.tracks = std::move(tracks);
        // The gate is read at call time, so a test can assign a new one to search between two
        // searches on the same model.
        inputs.onSearch = [this](QStringList languages) {
            searched.push_back(languages);
            return search.wait();
        };
        inputs.onDownload = [this](SubtitleCandidate) { return download.wait(); };
        // The unreachable co_return makes the lambda a coroutine, so the exception travels in the
        // task instead of being thrown at the caller.
        inputs.onSave = []() -> QCoro::Task<void> {
            throw SubtitleActionException(QStringLiteral("Server refused"));
            co_return;
        };
        // No load is set, so the languages stay at da and en unless a test taps them.
        SubtitleLanguageStore store;
        store.defaults = [] { return QStringList{"da", "en"}; };
        store.save = [this](QStringList l) { saved.push_back(l); };
        auto model = std::make_unique<SubtitleSheetModel>(inputs, store, *l10n);
        QObject::connect(model.get(), &SubtitleSheetModel::closed,
                         [this](SubtitleTrackSelection s) { results.push_back(s); });
        return model;
    }

    // The model keeps a reference to this object; the models are locals of the test bodies and so
    // are destroyed before the fixture.
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    Gate<SubtitleSearchOutcome> search;
    Gate<SubtitleTrack> download;
    std::vector<QStringList> searched;
    std::vector<QStringList> saved;
    std::vector<SubtitleTrackSelection> results;
};

// The size stepper walks small .. extra large, sets each step at once and
// stops at both ends without setting anything more.
TEST(SubtitleSheetSizeStepper, StepsBetweenSmallAndExtraLarge) {
    const auto l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    std::vector<SubtitleSize> set;
    SubtitleSheetInputs inputs;
    inputs.subtitleSize = SubtitleSize::large;
    inputs.onSubtitleSize = [&](SubtitleSize size) { set.push_back(size); };
    SubtitleSheetModel sheet(inputs, {}, *l10n);
    const auto shown = [&] {
        const QVariantMap v = sheet.view();
        return std::tuple{v.value(QStringLiteral("sizeText")).toString(), v.value(QStringLiteral("canShrink")).toBool(),
                          v.value(QStringLiteral("canGrow")).toBool()};
    };
    EXPECT_EQ(shown(), std::tuple(QStringLiteral("Large"), true, true));

    sheet.largerSize();
    EXPECT_EQ(shown(), std::tuple(QStringLiteral("Extra large"), true, false));
    sheet.largerSize();
    EXPECT_EQ(set, std::vector{SubtitleSize::extraLarge});

    // Three steps lead from extra large to small; the fourth is refused and adds nothing to the
    // list.
    for (int i = 0; i < 4; ++i) sheet.smallerSize();
    EXPECT_EQ(shown(), std::tuple(QStringLiteral("Small"), false, true));
    EXPECT_EQ(set, (std::vector{SubtitleSize::extraLarge, SubtitleSize::large, SubtitleSize::medium,
                                SubtitleSize::small}));

    // A closed sheet steps nothing.
    sheet.dismiss();
    // The size is small here, so only the closed state can stop this step.
    sheet.largerSize();
    EXPECT_EQ(set.size(), 4u);
}

TEST_F(SubtitleSheetTest, SearchThenDownloadClosesWithTheNewTrack) {
    auto sheet = make();
    sheet->search();
    EXPECT_EQ(sheet->mode(), SheetMode::searching);
    sheet->tapLanguage("de");
    EXPECT_EQ(sheet->languages(), (QStringList{"da", "en"})) << "chips do nothing while searching";

    SubtitleCandidate candidate;
    candidate.token = QStringLiteral("t");
    search.answer(SubtitleSearchOutcome{{candidate}, {}, std::nullopt, std::nullopt});
    EXPECT_EQ(sheet->mode(), SheetMode::results);
    sheet->download(candidate);
    sheet->download(candidate);
    EXPECT_EQ(download.calls, 1) << "a second tap while downloading is ignored";
    download.answer(SubtitleTrack{QStringLiteral("dl-1"), QStringLiteral("en")});
    ASSERT_EQ(results.size(), 1u);
    // The expected track omits the en that the answer carried, so the match needs track equality
    // to ignore that field.
    EXPECT_EQ(results[0], SubtitleTrackSelection(SubtitleTrackPicked{SubtitleTrack{QStringLiteral("dl-1")}}));
    sheet->dismiss();
    EXPECT_EQ(results.size(), 1u) << "the sheet answers exactly once";
}

TEST_F(SubtitleSheetTest, IssuesAndFailuresStayInTheSheet) {
    auto sheet = make();
    sheet->search();
    search.answer(SubtitleSearchOutcome{{}, {}, std::nullopt, SubtitleIssue::searchTavroOnly});
    EXPECT_EQ(sheet->mode(), SheetMode::results);
    EXPECT_EQ(sheet->message(), QStringLiteral("Subtitle search is available on Tavro servers only."));

    // The old gate is already completed and would answer the next search at once with the earlier
    // outcome.
    search = {};
    test::LogCapture log;
    sheet->search();
    // The old message is gone as soon as the search starts, before any answer.
    EXPECT_EQ(sheet->message(), std::nullopt);
    search.fail(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(sheet->mode(), SheetMode::results);
    EXPECT_EQ(sheet->message(), QStringLiteral("Subtitle search failed. Try again."));
    // A failed search leaves an empty outcome, not a missing one, so the dereference holds.
    EXPECT_TRUE(sheet->outcome()->candidates.empty());
    EXPECT_TRUE(log.joined().contains("[SubtitleTrackSelectorSheet] Search failed: boom"));

    sheet->download(SubtitleCandidate{});
    // An exception that carries an issue yields that issue's text, while the plain runtime_error
    // above got the general fallback.
    download.fail(std::make_exception_ptr(SubtitleActionException(SubtitleIssue::downloadOffline)));
    EXPECT_EQ(sheet->mode(), SheetMode::results);
    EXPECT_EQ(sheet->message(), QStringLiteral("Downloading subtitles needs a connection to your server."));
    EXPECT_TRUE(results.empty());

    // onSave throws without waiting, so the error is there when saveDelay() returns; its own text
    // wins over the fallback.
    sheet->saveDelay();
    EXPECT_EQ(sheet->delayError(), QStringLiteral("Server refused"));
    EXPECT_TRUE(log.joined().contains("[SubtitleTrackSelectorSheet] Delay save failed: "));
}

TEST_F(SubtitleSheetTest, LanguagesToggleStoreAndSearchAgainInResults) {
    auto sheet = make();
    sheet->tapLanguage("en");
    // Refused, as da is now the only language left; the one save came from removing en.
    sheet->tapLanguage("da");
    EXPECT_EQ(sheet->languages(), QStringList{"da"});
    sheet->tapLanguage("da");  // the only one stays
    EXPECT_EQ(saved.size(), 1u);

    sheet->search();
    search.answer(SubtitleSearchOutcome{});
    // Needed before the tap, because in the results the tap starts a search right away.
    search = {};
    sheet->tapLanguage("fr");
    EXPECT_EQ(sheet->mode(), SheetMode::searching);
    EXPECT_EQ(searched.back(), (QStringList{"da", "fr"}));

    search.answer(SubtitleSearchOutcome{});
    sheet->backToTracks();
    EXPECT_EQ(sheet->mode(), SheetMode::tracks);
    EXPECT_TRUE(sheet->outcome().has_value()) << "the results stay for a later look";
}

TEST_F(SubtitleSheetTest, ClosingWhileSearchingIsCancelledAndShowsNothingLater) {
    auto sheet = make({SubtitleTrack{QStringLiteral("a")}});
    QSignalSpy changes(sheet.get(), &SubtitleSheetModel::changed);
    sheet->search();
    sheet->dismiss();
    // Taken after dismiss(), so the comparison isolates what the late answer does.
    const int before = changes.count();
    search.answer(SubtitleSearchOutcome{});
    EXPECT_EQ(changes.count(), before);
    // Closing does not reset the mode, and the late answer is dropped before it could set results.
    EXPECT_EQ(sheet->mode(), SheetMode::searching);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], SubtitleTrackSelection(SubtitleTrackSelectionCancelled{}));

    // A second model feeds the same results list, hence back().
    auto off = make();
    off->pickOff();
    EXPECT_EQ(results.back(), SubtitleTrackSelection(SubtitleTrackOff{}));
}

}  // namespace
}  // namespace tavro
