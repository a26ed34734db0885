#pragma once

// The quality dialog: the download options of one item as they arrive, the
// chosen resolution, and whether Download can be pressed.
//
//   pickDownloadOption(context, source->downloadOptions(ref), title)
#include "player/domain/download_plan.h"
#include "player/foundation/async/completer.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace tavro {

class QualityDialogModel : public QObject {
    Q_OBJECT
    // "loading", "error", "empty", "original" (a lone original), "options"
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    // [{resolution, name, badge, badgeKind ("ready", "transcoding", ""),
    // size, selected}], ready ones first.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)

public:
    explicit QualityDialogModel(QString subtitle, QObject* parent = nullptr);
    ~QualityDialogModel() override;

    QString state() const;
    QString subtitle() const { return subtitle_; }
    QString errorText() const { return error_; }
    QString confirmText() const;
    QVariantList options() const;
    bool canDownload() const;
    bool starting() const { return starting_; }

    // Reads the options; the dialog shows them when they arrive.
    void load(QCoro::Task<std::vector<DownloadOption>> options);
    void setOptions(std::vector<DownloadOption> options);
    void setError(const QString& text);

    Q_INVOKABLE void select(const QString& resolution);
    // The first ready option's resolution, else the first's, when none is
    // chosen yet (the view calls it after the first frame with options).
    Q_INVOKABLE void selectInitial();
    // Takes the lone original or the selected option; false when none matches.
    Q_INVOKABLE bool download();
    const std::optional<DownloadOption>& chosen() const { return chosen_; }

Q_SIGNALS:
    void changed();

private:
    QString subtitle_;
    bool loaded_ = false;
    QString error_;
    std::vector<DownloadOption> sorted_;
    std::optional<QString> selected_;
    std::optional<DownloadOption> chosen_;
    bool starting_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Tells when a QML dialog is over: its `finished` property turned true, or
// the dialog or the object it serves was destroyed first. Await `closed`
// with a SignalAwaiter made before the dialog can close.
class DialogWatcher : public QObject {
    Q_OBJECT
public:
    explicit DialogWatcher(QObject* dialog, QObject* context = nullptr);

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void finish();
};

// Opens the dialog at `url` (a Popup with a `finished` flag) over the page of
// `context` and completes when it has closed.
QCoro::Task<void> showPageDialog(QObject* context, QUrl url, QVariantMap properties, QString routeName);

// Tells the user that a sign-in works now but its credentials could not be
// stored; only "Continue" closes it.
QCoro::Task<void> showStorageUnavailableDialog(QObject* context);

// Shows the quality dialog over the page of `context` and answers the chosen
// option, or none when the user cancels or dismisses it.
QCoro::Task<std::optional<DownloadOption>> pickDownloadOption(QObject* context,
                                                              QCoro::Task<std::vector<DownloadOption>> options,
                                                              QString subtitle);

}  // namespace tavro
