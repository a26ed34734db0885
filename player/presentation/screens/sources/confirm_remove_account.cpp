#include "player/presentation/screens/sources/confirm_remove_account.h"

#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

namespace tavro {

QCoro::Task<DownloadFootprint> accountDownloadFootprint(ProviderContainer& container, QString accountId) {
    TimerFactory& timers = *container.read(timerFactoryProvider);
    try {
        const DownloadFootprintQuery query = container.read(downloadFootprintQueryProvider);
        co_return co_await withTimeout(query(accountId), std::chrono::seconds(5), timers);
    } catch (...) {
        co_return DownloadFootprint{};
    }
}

QString downloadSizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (bytes > 1073741823) return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

RemoveAccountTexts removeAccountTexts(const ProviderAccount& account, const DownloadFootprint& footprint,
                                      const std::optional<QString>& title, const std::optional<QString>& confirmLabel) {
    const auto t = currentAppLocalizations();
    RemoveAccountTexts texts;
    texts.title = title.value_or(t->sourcesRemoveAccountTitle());
    texts.body = footprint.count != 0
                     ? t->sourcesRemoveAccountBodyWithDownloads(account.displayName, footprint.count,
                                                                downloadSizeText(footprint.bytes))
                     : t->sourcesRemoveAccountBody(account.displayName);
    texts.cancel = t->commonCancel();
    texts.confirm = confirmLabel.value_or(t->commonRemove());
    return texts;
}

QCoro::Task<bool> confirmRemoveAccount(QObject* context, ProviderContainer& container, ProviderAccount account,
                                       std::optional<QString> title, std::optional<QString> confirmLabel) {
    QPointer<QObject> guard(context);
    const DownloadFootprint footprint = co_await accountDownloadFootprint(container, account.id);
    if (!guard) co_return false;
    QQmlEngine* engine = qmlEngine(guard.data());
    if (!engine) co_return false;
    registerSourcesScreens();
    const RemoveAccountTexts texts = removeAccountTexts(account, footprint, title, confirmLabel);
    QQmlComponent component(engine, sourcesScreenUrl("RemoveAccountDialog.qml"));
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
        {{QStringLiteral("title"), texts.title},
         {QStringLiteral("body"), texts.body},
         {QStringLiteral("cancelLabel"), texts.cancel},
         {QStringLiteral("confirmLabel"), texts.confirm},
         {QStringLiteral("parent"), QVariant::fromValue(guard->property("parent"))}},
        qmlContext(guard.data())));
    if (!dialog) co_return false;
    DialogWatcher watcher;
    QQmlProperty(dialog.get(), QStringLiteral("finished")).connectNotifySignal(&watcher, SLOT(finish()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    auto wait = watcher.done.wait();
    co_await wait;
    co_return dialog->property("confirmed").toBool();
}

}  // namespace tavro
