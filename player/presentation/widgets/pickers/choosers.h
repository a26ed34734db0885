#pragma once

// The choosers over video and in the settings. Each opens a sheet or dialog,
// answers the user's choice as a task, and never applies it: the caller does.
// Every chooser completes exactly once; closing without a choice answers none
// (the subtitle sheet: SubtitleTrackSelectionCancelled).
//
//   auto track = co_await showAudioTrackSelector(item, tracks, selected);
//   if (track && *track != selected) selectAudio(*track);
//
// The views get a `chooser` object (ChooserModel) with the rows to list and
// `choose(index)` / `dismiss()`; how a view is put on screen is the
// ChooserPresenter's business (tests install one that answers by hand).
#include "player/core/playback/playback_plan.h"
#include "player/domain/media_track.h"
#include "player/domain/quality_rung.h"
#include "player/presentation/widgets/pickers/picker_rows.h"
#include "player/presentation/widgets/pickers/subtitle_sheet_model.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQuickItem;

namespace tavro {

// What a chooser view binds to: a title, rows (maps of display fields) and
// the two ways to close it. It closes once; later calls do nothing.
class ChooserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap extra READ extra NOTIFY extraChanged)
    Q_PROPERTY(bool closed READ isClosed NOTIFY finished)
    Q_PROPERTY(QObject* sheetObject READ sheetObject CONSTANT)

public:
    ChooserModel(QString kind, QVariantList rows, QVariantMap extra = {}, QObject* parent = nullptr);

    const QString& kind() const { return kind_; }
    const QVariantList& rows() const { return rows_; }
    const QVariantMap& extra() const { return extra_; }
    bool isClosed() const { return closed_; }

    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void dismiss();
    // The quality dialog's statistics switch: flips in place, closes nothing.
    Q_INVOKABLE void toggleStats();

    // The subtitle sheet behind a "subtitles" chooser.
    SubtitleSheetModel* sheet() const { return sheet_; }
    QObject* sheetObject() const;
    void setSheet(SubtitleSheetModel* sheet) { sheet_ = sheet; }
    std::function<void(bool)> onStatsChanged;

Q_SIGNALS:
    void rowsChanged();
    void extraChanged();
    // index of the chosen row, or -1 when dismissed.
    void finished(int index);

private:
    QString kind_;
    QVariantList rows_;
    QVariantMap extra_;
    bool closed_ = false;
    QPointer<SubtitleSheetModel> sheet_;
};

// Puts a chooser's view on screen next to `context` and takes it away when
// the model finishes.
class ChooserPresenter {
public:
    virtual ~ChooserPresenter() = default;
    // The presenter may keep the model alive as long as its view lives.
    virtual void present(QQuickItem* context, std::shared_ptr<ChooserModel> model) = 0;

    // The presenter choosers use; tests install their own.
    static ChooserPresenter& current();
    static void install(ChooserPresenter* presenter);
};

// Shows a chooser's view and answers the index of the row taken, or -1 when
// it was closed without one.
QCoro::Task<int> runChooser(QQuickItem* context, std::shared_ptr<ChooserModel> model);

QCoro::Task<std::optional<AudioTrack>> showAudioTrackSelector(QQuickItem* context, std::vector<AudioTrack> tracks,
                                                              std::optional<AudioTrack> current);

struct QualityPickerOptions {
    std::optional<QString> clampNote;
    std::optional<bool> statsEnabled;
    std::function<void(bool)> onStatsChanged;
};
QCoro::Task<std::optional<QualityRung>> showQualityPicker(QQuickItem* context, std::vector<QualityRung> rungs,
                                                          QualityRung current, QString autoSubtitle,
                                                          OriginalDelivery originalDelivery,
                                                          QualityPickerOptions options = {});

// None at once without files; the only file at once without showing anything.
QCoro::Task<std::optional<MediaFile>> showQualitySelector(QQuickItem* context, std::vector<MediaFile> files);

QCoro::Task<std::optional<LanguageChoice>> showLanguagePicker(QQuickItem* context, std::optional<Locale> current);

QCoro::Task<SubtitleTrackSelection> showSubtitleTrackSelector(QQuickItem* context, SubtitleSheetInputs inputs,
                                                              SubtitleLanguageStore languages);

}  // namespace tavro
