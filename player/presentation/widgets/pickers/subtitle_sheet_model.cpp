/*
 * Drives the subtitle sheet as a small state machine that QML redraws from one map. User actions
 * change members and emit changed, and view() then rebuilds the whole map from those members.
 * Search, download and delay actions run as coroutines that catch their callback's failure and
 * touch the model again only after checking that it is still alive and open. Closing goes through
 * the private close(), which lets the first answer through and drops later ones.
 */
#include "player/presentation/widgets/pickers/subtitle_sheet_model.h"

#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/gen/app_localizations.h"
#include "player/presentation/widgets/pickers/picker_rows.h"

namespace tavro {

SubtitleSheetModel::SubtitleSheetModel(SubtitleSheetInputs inputs, SubtitleLanguageStore languages,
                                       const AppLocalizations& l10n, QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      store_(std::move(languages)),
      l10n_(l10n),
      size_(inputs_.subtitleSize),
      alive_(std::make_shared<bool>(true)) {
    // The defaults come synchronously, so the chips have a selection before the load below
    // answers.
    if (store_.defaults) languages_ = store_.defaults();
    if (inputs_.delayMs) connect(inputs_.delayMs, &SubtitleDelayValue::changed, this, &SubtitleSheetModel::changed);
    if (store_.load) {
        // The coroutine can outlast the model, so it holds a weak reference to the flag and a copy
        // of the callback. No member may be read after the co_await until the flag has been
        // checked, and open_ is itself a member.
        std::weak_ptr<bool> alive = alive_;
        auto load = store_.load;
        spawnGuarded(QStringLiteral("subtitle languages load"), [this, alive, load]() -> QCoro::Task<void> {
            QStringList stored = co_await load();
            auto a = alive.lock();
            if (!a || !*a || !open_) co_return;
            languages_ = stored;
            Q_EMIT changed();
        });
    }
}

// Clears the flag before the members go away, so a coroutine that resumes later leaves without
// using them.
SubtitleSheetModel::~SubtitleSheetModel() {
    *alive_ = false;
}

// Emits changed even when the mode stays the same, so callers set message_ and outcome_ first and
// one signal publishes them all.
void SubtitleSheetModel::setMode(SheetMode mode) {
    mode_ = mode;
    Q_EMIT changed();
}

// open_ is cleared before the signal goes out, so a slot that calls dismiss() or picks again
// causes no second answer. The mode is left as it was and changed is not emitted.
void SubtitleSheetModel::close(SubtitleTrackSelection selection) {
    if (!open_) return;
    open_ = false;
    Q_EMIT closed(selection);
}

void SubtitleSheetModel::pickOff() {
    close(SubtitleTrackOff{});
}

void SubtitleSheetModel::pickTrack(const SubtitleTrack& track) {
    close(SubtitleTrackPicked{track});
}

void SubtitleSheetModel::dismiss() {
    close(SubtitleTrackSelectionCancelled{});
}

// Leaves only the results: during a search or download the pending answer sets the mode itself.
// outcome_ and message_ are kept.
void SubtitleSheetModel::backToTracks() {
    if (mode_ == SheetMode::results) setMode(SheetMode::tracks);
}

void SubtitleSheetModel::search() {
    if (!open_ || !inputs_.onSearch) return;
    message_.reset();
    setMode(SheetMode::searching);
    std::weak_ptr<bool> alive = alive_;
    auto onSearch = inputs_.onSearch;
    const QStringList languages = languages_;
    spawnGuarded(QStringLiteral("subtitle search"), [this, alive, onSearch, languages]() -> QCoro::Task<void> {
        std::optional<SubtitleSearchOutcome> answer;
        std::exception_ptr failure;
        try {
            answer = co_await onSearch(languages);
        } catch (...) {
            failure = std::current_exception();
        }
        // Logged before the liveness check and without any member, so a failure that comes after
        // closing still reaches the log.
        if (failure)
            qWarning().noquote() << QStringLiteral("[SubtitleTrackSelectorSheet] Search failed: ") +
                                        describeException(failure);
        auto a = alive.lock();
        if (!a || !*a || !open_) co_return;
        if (answer) {
            outcome_ = *answer;
            // An issue takes precedence and is turned into localized text; without one the
            // answer's own message is used, which may be empty.
            message_ = answer->issue ? std::optional<QString>(subtitleIssueText(*answer->issue, l10n_)) : answer->message;
        } else {
            // An empty outcome replaces the earlier one, so candidates of a previous search do not
            // stay listed under the failure message.
            outcome_ = SubtitleSearchOutcome{};
            message_ = subtitleViewerMessage(failure, l10n_.subtitleSearchFailed(), l10n_);
        }
        setMode(SheetMode::results);
    });
}

// A toggle that gives nothing back means the tap is refused, and then nothing is saved or
// signalled. With da and en chosen, tapping en leaves da; tapping da after that is refused. In the
// results a change searches again, because the listed candidates belong to the old languages.
void SubtitleSheetModel::tapLanguage(const QString& code) {
    if (mode_ == SheetMode::searching) return;
    const auto next = toggleSubtitleLanguage(languages_, code);
    if (!next) return;
    languages_ = *next;
    if (store_.save) store_.save(languages_);
    Q_EMIT changed();
    if (mode_ == SheetMode::results) search();
}

void SubtitleSheetModel::download(const SubtitleCandidate& candidate) {
    if (!open_ || mode_ == SheetMode::downloading || !inputs_.onDownload) return;
    message_.reset();
    setMode(SheetMode::downloading);
    std::weak_ptr<bool> alive = alive_;
    auto onDownload = inputs_.onDownload;
    // The candidate is captured by value, since downloadResult() passes a reference into outcome_,
    // which may be replaced before the coroutine ends.
    spawnGuarded(QStringLiteral("subtitle download"), [this, alive, onDownload, candidate]() -> QCoro::Task<void> {
        std::optional<SubtitleTrack> track;
        std::exception_ptr failure;
        try {
            track = co_await onDownload(candidate);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qWarning().noquote() << QStringLiteral("[SubtitleTrackSelectorSheet] Download failed: ") +
                                        describeException(failure);
        auto a = alive.lock();
        if (!a || !*a || !open_) co_return;
        if (track) {
            close(SubtitleTrackPicked{*track});
            co_return;
        }
        // No track means the call threw, so failure is set here. The earlier outcome_ is untouched
        // and its candidates can be tried again.
        message_ = subtitleViewerMessage(failure, l10n_.subtitleDownloadFailed(), l10n_);
        setMode(SheetMode::results);
    });
}

// Shared path of nudge, reset and save. An error goes to delayError_, apart from message_ and the
// mode, so a search or its results stay as they are. Success emits nothing further here: a new
// delay shows through SubtitleDelayValue::changed.
void SubtitleSheetModel::runDelayAction(std::function<QCoro::Task<void>()> action, const char* logLabel,
                                        QString fallback) {
    if (!action) return;
    delayError_.reset();
    Q_EMIT changed();
    std::weak_ptr<bool> alive = alive_;
    const QString label = QString::fromLatin1(logLabel);
    spawnGuarded(QStringLiteral("subtitle delay"), [this, alive, action, label, fallback]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await action();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return;
        qWarning().noquote() << QStringLiteral("[SubtitleTrackSelectorSheet] ") + label + QStringLiteral(": ") +
                                    describeException(failure);
        auto a = alive.lock();
        if (!a || !*a || !open_) co_return;
        delayError_ = subtitleViewerMessage(failure, fallback, l10n_);
        Q_EMIT changed();
    });
}

void SubtitleSheetModel::stepSize(int direction) {
    // Depends on the sizes being consecutive enum values from small to extraLarge. From large, a
    // step of 1 gives extraLarge; one more falls outside the range and returns before the setter
    // is called. A direction of 0 counts as a step up.
    const int next = int(size_) + (direction < 0 ? -1 : 1);
    if (!open_ || next < int(SubtitleSize::small) || next > int(SubtitleSize::extraLarge)) return;
    size_ = static_cast<SubtitleSize>(next);
    Q_EMIT changed();
    if (inputs_.onSubtitleSize) inputs_.onSubtitleSize(size_);
}

void SubtitleSheetModel::nudge(int stepMs) {
    // Tested here because the lambda below is never empty, so runDelayAction's own check could not
    // notice an unset onNudge.
    auto onNudge = inputs_.onNudge;
    if (!onNudge) return;
    runDelayAction([onNudge, stepMs] { return onNudge(stepMs); }, "Delay nudge failed",
                   l10n_.subtitleDelayAdjustFailed());
}

void SubtitleSheetModel::resetNudge() {
    runDelayAction(inputs_.onResetNudge, "Delay reset failed", l10n_.subtitleDelayResetFailed());
}

void SubtitleSheetModel::saveDelay() {
    runDelayAction(inputs_.onSave, "Delay save failed", l10n_.subtitleDelaySaveFailed());
}

// The index counts into inputs_.tracks, so the rows view() hands out have to keep that order.
void SubtitleSheetModel::chooseTrack(int index) {
    if (index >= 0 && std::size_t(index) < inputs_.tracks.size()) pickTrack(inputs_.tracks[std::size_t(index)]);
}

void SubtitleSheetModel::downloadResult(int index) {
    if (!outcome_ || index < 0 || std::size_t(index) >= outcome_->candidates.size()) return;
    download(outcome_->candidates[std::size_t(index)]);
}

QVariantMap SubtitleSheetModel::view() const {
    // Indexed by the enum's value: the names must follow the order of SheetMode.
    static const char* const modes[] = {"tracks", "searching", "results", "downloading"};
    const AppFormatters formatters(l10n_);
    QVariantMap v;
    v.insert(QStringLiteral("mode"), QString::fromLatin1(modes[int(mode_)]));
    v.insert(QStringLiteral("offSelected"), !inputs_.current.has_value());
    QVariantList tracks;
    for (const auto& row : subtitleTrackRows(inputs_.tracks, inputs_.current, formatters, l10n_))
        tracks << QVariantMap{{QStringLiteral("title"), row.title},
                              {QStringLiteral("subtitle"), row.subtitle},
                              {QStringLiteral("selected"), row.selected}};
    v.insert(QStringLiteral("tracks"), tracks);
    // A missing delay object and an object without a value look the same to the view: delayShown
    // is false.
    const auto delay = inputs_.delayMs ? inputs_.delayMs->value() : std::nullopt;
    v.insert(QStringLiteral("delayShown"), delay.has_value());
    v.insert(QStringLiteral("delayText"), delay ? subtitleDelayText(*delay, l10n_) : QString());
    v.insert(QStringLiteral("canSaveDelay"), inputs_.canSaveDelay);
    v.insert(QStringLiteral("delayError"), delayError_.value_or(QString()));
    v.insert(QStringLiteral("sizeText"), formatters.subtitleSizeName(size_));
    v.insert(QStringLiteral("canShrink"), size_ != SubtitleSize::small);
    v.insert(QStringLiteral("canGrow"), size_ != SubtitleSize::extraLarge);
    QVariantList chips;
    for (const auto& code : subtitleLanguageChips(languages_))
        chips << QVariantMap{{QStringLiteral("code"), code},
                             {QStringLiteral("label"), formatters.languageName(code).value_or(code)},
                             {QStringLiteral("selected"), languages_.contains(code)}};
    v.insert(QStringLiteral("chips"), chips);
    v.insert(QStringLiteral("message"), message_.value_or(QString()));
    std::vector<SubtitleProviderStatus> providers;
    if (outcome_)
        for (const auto& record : outcome_->providers) providers.push_back(SubtitleProviderStatus::fromGraphQL(record));
    QVariantList notices;
    for (const auto& n : providerNotices(providers))
        notices << QVariantMap{{QStringLiteral("key"), n.key}, {QStringLiteral("text"), n.text},
                               {QStringLiteral("warning"), n.warning}};
    v.insert(QStringLiteral("notices"), notices);
    QVariantList results;
    // Candidates keep their order here, which downloadResult() relies on for its index.
    if (outcome_)
        for (const auto& c : outcome_->candidates) {
            const auto r = resultRow(c, formatters);
            results << QVariantMap{{QStringLiteral("key"), r.key},
                                   {QStringLiteral("title"), r.title},
                                   {QStringLiteral("language"), r.language},
                                   {QStringLiteral("exactMatch"), r.exactMatch},
                                   {QStringLiteral("rating"), r.rating.value_or(QString())},
                                   {QStringLiteral("provider"), r.provider},
                                   {QStringLiteral("hearingImpaired"), r.hearingImpaired}};
        }
    v.insert(QStringLiteral("results"), results);
    v.insert(QStringLiteral("noResultsText"), noSubtitleResultsText(languages_, formatters, l10n_));
    return v;
}

}  // namespace tavro
