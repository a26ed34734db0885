#include "player/presentation/screens/settings/diagnostics/send_logs_dialog_model.h"

#include "player/core/diagnostics/diagnostics_controller.h"
#include "player/core/logging/log_uploader.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace tavro {

std::optional<QString> sendLogsNote(const QString& text) {
    QString note = text.trimmed();
    if (note.isEmpty()) return std::nullopt;
    return note;
}

QString sendLogsFailureText(std::exception_ptr error, const AppLocalizations& l10n) {
    try {
        std::rethrow_exception(error);
    } catch (const LogUploadException& upload) {
        return AppFormatters(l10n).logUploadFailure(upload.failure(), upload.status());
    } catch (...) {
        return l10n.settingsDiagnosticsRelayUnreachable();
    }
}

SendLogsDialogModel::~SendLogsDialogModel() { *alive_ = false; }

void SendLogsDialogModel::classBegin() {
    retranslateOnLocaleChange(this);
    if (send_) return;
    ProviderContainer* container = &ProviderScope::require(this);
    send_ = [container](std::optional<QString> note) -> QCoro::Task<QString> {
        std::shared_ptr<DiagnosticsController> controller = container->notifier(diagnosticsProvider);
        co_return co_await controller->sendReport(note.value_or(QString()));
    };
}

QString SendLogsDialogModel::phaseName() const {
    switch (phase_) {
    case Phase::editing: return QStringLiteral("editing");
    case Phase::sending: return QStringLiteral("sending");
    case Phase::sent: return QStringLiteral("sent");
    case Phase::failed: return QStringLiteral("failed");
    }
    return {};
}

void SendLogsDialogModel::setPhase(Phase phase) {
    phase_ = phase;
    Q_EMIT changed();
}

void SendLogsDialogModel::send(const QString& text) {
    if (phase_ == Phase::sending || phase_ == Phase::sent || !send_) return;
    error_.clear();
    setPhase(Phase::sending);
    auto run = [](QPointer<SendLogsDialogModel> self, std::shared_ptr<bool> alive, SendLogsAction send,
                  std::optional<QString> note) -> QCoro::Task<void> {
        QString code;
        std::exception_ptr failure;
        try {
            code = co_await send(note);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            qInfo().noquote() << QStringLiteral("[Diagnostics] Sending logs failed: ") + describeException(failure);
            if (!*alive) co_return;
            self->error_ = sendLogsFailureText(failure, *currentAppLocalizations());
            self->setPhase(Phase::failed);
            co_return;
        }
        if (!*alive) co_return;
        self->code_ = code;
        self->setPhase(Phase::sent);
    };
    spawnGuarded(QStringLiteral("send logs"), run(QPointer(this), alive_, send_, sendLogsNote(text)));
}

void SendLogsDialogModel::copyCode() {
    if (code_.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code_);
    Q_EMIT copied(currentAppLocalizations()->settingsDiagnosticsCodeCopied());
}

}  // namespace tavro
