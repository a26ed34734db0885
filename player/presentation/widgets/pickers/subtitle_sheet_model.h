#pragma once

// The subtitle sheet's state: which body it shows (tracks, searching,
// results, downloading), the search languages, the last search's answer and
// the notices, and the one answer the sheet closes with.
//
// The sheet never touches the engine or a server: the player screen hands it
// the tracks, the current track, the delay value and the callbacks, and reads
// the `SubtitleTrackSelection` it closes with. Work that ends after the sheet
// closed changes nothing; nothing is cancelled when it closes.
#include "player/core/playback/subtitle_size.h"
#include "player/domain/media_track.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class AppLocalizations;

struct SubtitleTrackPicked {
    SubtitleTrack track;
    friend bool operator==(const SubtitleTrackPicked& a, const SubtitleTrackPicked& b) { return a.track == b.track; }
};
struct SubtitleTrackOff {
    friend bool operator==(const SubtitleTrackOff&, const SubtitleTrackOff&) = default;
};
struct SubtitleTrackSelectionCancelled {
    friend bool operator==(const SubtitleTrackSelectionCancelled&, const SubtitleTrackSelectionCancelled&) = default;
};
using SubtitleTrackSelection = std::variant<SubtitleTrackPicked, SubtitleTrackOff, SubtitleTrackSelectionCancelled>;

enum class SheetMode { tracks, searching, results, downloading };

// The delay shown under the tracks: none when no delay can be adjusted.
class SubtitleDelayValue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<qint64> value() const { return value_; }
    void set(std::optional<qint64> value) {
        if (value_ == value) return;
        value_ = value;
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    std::optional<qint64> value_;
};

struct SubtitleSheetInputs {
    std::vector<SubtitleTrack> tracks;
    std::optional<SubtitleTrack> current;
    bool canSaveDelay = false;
    std::function<QCoro::Task<SubtitleSearchOutcome>(QStringList languages)> onSearch;
    std::function<QCoro::Task<SubtitleTrack>(SubtitleCandidate candidate)> onDownload;
    std::function<QCoro::Task<void>(int stepMs)> onNudge;
    std::function<QCoro::Task<void>()> onResetNudge;
    std::function<QCoro::Task<void>()> onSave;
    SubtitleDelayValue* delayMs = nullptr;
    // The subtitle size setting as the sheet opens (medium while it loads)
    // and its setter, which takes effect at once.
    SubtitleSize subtitleSize = SubtitleSize::medium;
    std::function<void(SubtitleSize)> onSubtitleSize;
};

// The stored search languages (the defaults at once, the stored list later).
struct SubtitleLanguageStore {
    std::function<QStringList()> defaults;
    std::function<QCoro::Task<QStringList>()> load;
    std::function<void(QStringList)> save;
};

class SubtitleSheetModel : public QObject {
    Q_OBJECT
    // What the sheet's view shows: mode ("tracks", "searching", "results",
    // "downloading"), offSelected, tracks, delayShown, delayText,
    // canSaveDelay, delayError, sizeText, canShrink, canGrow, chips,
    // message, notices, results, noResultsText.
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)

public:
    SubtitleSheetModel(SubtitleSheetInputs inputs, SubtitleLanguageStore languages, const AppLocalizations& l10n,
                       QObject* parent = nullptr);
    ~SubtitleSheetModel() override;

    const SubtitleSheetInputs& inputs() const { return inputs_; }
    SheetMode mode() const { return mode_; }
    const QStringList& languages() const { return languages_; }
    const std::optional<SubtitleSearchOutcome>& outcome() const { return outcome_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& delayError() const { return delayError_; }
    bool isOpen() const { return open_; }

    void pickOff();
    void pickTrack(const SubtitleTrack& track);
    void search();
    void tapLanguage(const QString& code);
    void backToTracks();
    void download(const SubtitleCandidate& candidate);
    void nudge(int stepMs);
    void resetNudge();
    void saveDelay();
    SubtitleSize subtitleSize() const { return size_; }
    // The size stepper: the previous or next size, none past small or
    // extra large.
    void stepSize(int direction);
    // Closed without a choice (a tap outside, a drag down, Escape).
    void dismiss();

    QVariantMap view() const;
    Q_INVOKABLE void chooseOff() { pickOff(); }
    Q_INVOKABLE void chooseTrack(int index);
    Q_INVOKABLE void startSearch() { search(); }
    Q_INVOKABLE void toggleLanguage(const QString& code) { tapLanguage(code); }
    Q_INVOKABLE void showTracks() { backToTracks(); }
    Q_INVOKABLE void downloadResult(int index);
    Q_INVOKABLE void nudgeDelay(int stepMs) { nudge(stepMs); }
    Q_INVOKABLE void resetDelay() { resetNudge(); }
    Q_INVOKABLE void storeDelay() { saveDelay(); }
    Q_INVOKABLE void smallerSize() { stepSize(-1); }
    Q_INVOKABLE void largerSize() { stepSize(1); }
    Q_INVOKABLE void close() { dismiss(); }

Q_SIGNALS:
    void changed();
    // Emitted exactly once.
    void closed(tavro::SubtitleTrackSelection selection);

private:
    void close(SubtitleTrackSelection selection);
    void setMode(SheetMode mode);
    void runDelayAction(std::function<QCoro::Task<void>()> action, const char* logLabel, QString fallback);

    SubtitleSheetInputs inputs_;
    SubtitleLanguageStore store_;
    const AppLocalizations& l10n_;
    SheetMode mode_ = SheetMode::tracks;
    QStringList languages_;
    std::optional<SubtitleSearchOutcome> outcome_;
    std::optional<QString> message_;
    std::optional<QString> delayError_;
    SubtitleSize size_ = SubtitleSize::medium;
    bool open_ = true;
    std::shared_ptr<bool> alive_;
};

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::SubtitleTrackSelection)
