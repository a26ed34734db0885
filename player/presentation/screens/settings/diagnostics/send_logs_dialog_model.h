#pragma once

// The send-logs dialog's steps: the note is edited, sent (the dialog cannot
// be closed meanwhile), then the relay's share code or the failure is shown;
// a failure can be sent again with the same note.
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class AppLocalizations;

// Sends the logs with the note (none without one); the share code.
using SendLogsAction = std::function<QCoro::Task<QString>(std::optional<QString> note)>;

// The note as sent: white space around it removed, nothing left is none.
std::optional<QString> sendLogsNote(const QString& text);
// The failed step's text for what the send threw.
QString sendLogsFailureText(std::exception_ptr error, const AppLocalizations& l10n);

class SendLogsDialogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "editing", "sending", "sent" or "failed".
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The longest note, in characters.
    Q_PROPERTY(int noteLimit READ noteLimit CONSTANT)

public:
    enum class Phase { editing, sending, sent, failed };

    explicit SendLogsDialogModel(QObject* parent = nullptr) : QObject(parent) {}
    ~SendLogsDialogModel() override;

    Phase phase() const { return phase_; }
    QString phaseName() const;
    QString code() const { return code_; }
    QString error() const { return error_; }
    static constexpr int maxNoteLength = 2000;
    int noteLimit() const { return maxNoteLength; }

    // The opener's send; by default the diagnostics controller's report.
    void setSendAction(SendLogsAction action) { send_ = std::move(action); }

    // Sends the note; only while editing or after a failure.
    Q_INVOKABLE void send(const QString& note);
    // Puts the share code on the clipboard, then `copied`.
    Q_INVOKABLE void copyCode();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void copied(const QString& message);

private:
    void setPhase(Phase phase);

    SendLogsAction send_;
    Phase phase_ = Phase::editing;
    QString code_;
    QString error_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
