#pragma once

// Confirming the removal of an account: the dialog says what is removed and
// how many downloads go with it. It removes nothing itself.
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tavro {

// What an account's finished downloads occupy.
struct DownloadFootprint {
    qint64 bytes = 0;
    int count = 0;
    friend bool operator==(const DownloadFootprint&, const DownloadFootprint&) = default;
};

// The download service's count of an account's finished downloads; nothing
// unless the application installs `downloadServiceFootprint`.
using DownloadFootprintQuery = std::function<QCoro::Task<DownloadFootprint>(QString accountId)>;
extern const Provider<DownloadFootprintQuery> downloadFootprintQueryProvider;
// The footprint from the process's download service.
DownloadFootprintQuery downloadServiceFootprint(ProviderContainer& container);

// The footprint, waiting at most 5 s; a time-out or a failure gives nothing.
QCoro::Task<DownloadFootprint> accountDownloadFootprint(ProviderContainer& container, QString accountId);

// The size of downloads as the downloads screens write it: "<n> B", then KB
// and MB with one decimal, GB (from 1 GiB) with two.
QString downloadSizeText(qint64 bytes);

struct RemoveAccountTexts {
    QString title;
    QString body;
    QString cancel;
    QString confirm;
};
RemoveAccountTexts removeAccountTexts(const ProviderAccount& account, const DownloadFootprint& footprint,
                                      const std::optional<QString>& title, const std::optional<QString>& confirmLabel);

// Shows the dialog over the window of `context`; true only when the user
// confirmed. When `context` goes away while the footprint is read, no dialog
// is shown and the answer is false.
QCoro::Task<bool> confirmRemoveAccount(QObject* context, ProviderContainer& container, ProviderAccount account,
                                       std::optional<QString> title = std::nullopt,
                                       std::optional<QString> confirmLabel = std::nullopt);

// A confirmation whose confirm action destroys something (focus starts on
// Cancel); true only when confirmed. Shown as the navigator's popup
// `routeName` where the context has a navigator.
QCoro::Task<bool> confirmDestructive(QObject* context, RemoveAccountTexts texts, QString routeName);

}  // namespace tavro
