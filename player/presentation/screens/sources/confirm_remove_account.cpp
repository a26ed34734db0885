/*
 * Asks the user to confirm removing an account and returns the answer as a bool.
 * confirmRemoveAccount() reads how much the account has downloaded, builds the texts from that and
 * passes them to confirmDestructive(), which opens the dialog and waits until it closes. The
 * footprint comes through a provider holding a query function, so the source of the numbers can be
 * replaced. The context object may be destroyed during the waits; it is therefore held in a
 * QPointer, and its loss counts as "not confirmed".
 */
#include "player/presentation/screens/sources/confirm_remove_account.h"

#include "player/core/downloads/download_providers.h"

#include "player/core/navigation/navigator.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

namespace tavro {

namespace {

// The id is taken by value so that it lives in the coroutine's frame across the wait; a reference
// could dangle by then.
QCoro::Task<DownloadFootprint> serviceFootprint(ProviderContainer* container, QString accountId) {
    const std::shared_ptr<DownloadService> service = co_await container->future(downloadManagerProvider);
    const AccountDownloadTotals totals = service->accountDownloads(accountId);
    co_return DownloadFootprint{totals.bytes, totals.count};
}

}  // namespace

// The query keeps only the container's address, so the container must outlive the query and the
// tasks it starts.
DownloadFootprintQuery downloadServiceFootprint(ProviderContainer& owner) {
    ProviderContainer* const container = &owner;
    return [container](QString accountId) { return serviceFootprint(container, std::move(accountId)); };
}

QCoro::Task<DownloadFootprint> accountDownloadFootprint(ProviderContainer& container, QString accountId) {
    TimerFactory& timers = *container.read(timerFactoryProvider);
    // Making the query is inside the try as well, so a throwing provider also ends in an empty
    // footprint. Its count of 0 selects the text without downloads, and the question can still be
    // asked.
    try {
        const DownloadFootprintQuery query = container.read(downloadFootprintQueryProvider);
        co_return co_await withTimeout(query(accountId), std::chrono::seconds(5), timers);
    } catch (...) {
        co_return DownloadFootprint{};
    }
}

QString downloadSizeText(qint64 bytes) {
    // The unit is chosen before rounding: 1536 gives "1.5 KB", while 1048575 is still below the MB
    // limit and gives "1024.0 KB". GB is tested before MB, which takes what is left.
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
    // The count decides, not the size: downloads that occupy 0 bytes are still mentioned.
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
    // The context is checked before any text is built, as reading the footprint may have taken
    // seconds.
    if (!guard) co_return false;
    const RemoveAccountTexts texts = removeAccountTexts(account, footprint, title, confirmLabel);
    co_return co_await confirmDestructive(guard.data(), texts, QStringLiteral("remove_account"));
}

QCoro::Task<bool> confirmDestructive(QObject* context, RemoveAccountTexts texts, QString routeName) {
    QPointer<QObject> guard(context);
    if (!guard) co_return false;
    QQmlEngine* engine = qmlEngine(guard.data());
    if (!engine) co_return false;
    // Has to come before the dialog is loaded from its URL below.
    registerSourcesScreens();
    QVariantMap properties{{QStringLiteral("title"), texts.title},
                           {QStringLiteral("body"), texts.body},
                           {QStringLiteral("cancelLabel"), texts.cancel},
                           {QStringLiteral("confirmLabel"), texts.confirm}};
    // A popup of the screen's navigator, so Back closes it and it leaves with
    // the screen; over the screen's window where nothing routes.
    QPointer<QObject> dialog;
    // Tells who disposes of the dialog: it becomes true only for one created here, while a popup's
    // item is left to the navigator.
    bool owned = false;
    auto* navigator =
        qobject_cast<Navigator*>(InheritedScope::lookup(guard.data(), QStringLiteral("navigator")).value<QObject*>());
    if (navigator && navigator->isMounted()) {
        NavRoute* route = navigator->openPopup(QVariant::fromValue(sourcesScreenUrl("RemoveAccountDialog.qml")),
                                               properties, routeName);
        dialog = route->item();
        if (!dialog) {
            // A route whose item could not be made is taken off again, so no empty popup stays
            // open.
            navigator->removeRoute(route);
            co_return false;
        }
    } else {
        QQmlComponent component(engine, sourcesScreenUrl("RemoveAccountDialog.qml"));
        // The dialog's parent is the context's own parent, given as an initial property so that it
        // is in place before open() is called.
        properties.insert(QStringLiteral("parent"), guard->property("parent"));
        dialog = component.createWithInitialProperties(properties, qmlContext(guard.data()));
        if (!dialog) co_return false;
        // An object made by createWithInitialProperties() belongs to the caller, so it has to be
        // deleted below.
        owned = true;
        QMetaObject::invokeMethod(dialog, "open");
    }
    // Over when the dialog answers, or when it or the screen goes first (a
    // navigator popup leaves with its screen) without an answer.
    DialogWatcher watcher(dialog.data(), guard.data());
    SignalAwaiter closed(&watcher, &DialogWatcher::closed);
    co_await closed;
    // Either object may be gone by now. A lost screen, a lost dialog or one closed without
    // confirming all give false. This is read before the dialog is scheduled for deletion.
    const bool confirmed = guard && dialog && dialog->property("confirmed").toBool();
    // The answer came from inside the dialog's own close handler; the awaiter
    // resumed after it returned, and the dialog still goes on a later turn.
    if (owned && dialog) dialog->deleteLater();
    co_return confirmed;
}

const Provider<DownloadFootprintQuery> downloadFootprintQueryProvider{
    "downloadFootprintQueryProvider", [](Ref) -> DownloadFootprintQuery {
        // The default answers with zeros at once and needs no download service.
        return [](QString) -> QCoro::Task<DownloadFootprint> { co_return DownloadFootprint{}; };
    }};

}  // namespace tavro
