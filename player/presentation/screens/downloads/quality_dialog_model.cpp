#include "player/presentation/screens/downloads/quality_dialog_model.h"

#include "player/core/navigation/navigator.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/download_views.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

namespace tavro {

namespace {

QCoro::Task<void> awaitOptions(std::weak_ptr<bool> alive, QualityDialogModel* model,
                               QCoro::Task<std::vector<DownloadOption>> options) {
    std::vector<DownloadOption> list;
    QString failure;
    bool failed = false;
    try {
        list = co_await std::move(options);
    } catch (const std::exception& e) {
        failed = true;
        failure = AppFormatters(*currentAppLocalizations()).failureDetail(e);
    } catch (...) {
        failed = true;
        failure = describeException(std::current_exception());
    }
    const auto flag = alive.lock();
    if (!flag || !*flag) co_return;
    if (failed) model->setError(failure);
    else model->setOptions(std::move(list));
}

const QUrl dialogUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/QualityDownloadDialog.qml"));

}  // namespace

QualityDialogModel::QualityDialogModel(QString subtitle, QObject* parent)
    : QObject(parent), subtitle_(std::move(subtitle)) {
    retranslateOnLocaleChange(this);
}

QualityDialogModel::~QualityDialogModel() {
    *alive_ = false;
}

void QualityDialogModel::load(QCoro::Task<std::vector<DownloadOption>> options) {
    std::weak_ptr<bool> alive = alive_;
    QualityDialogModel* const self = this;
    awaitOptions(std::move(alive), self, std::move(options));
}

void QualityDialogModel::setOptions(std::vector<DownloadOption> options) {
    sorted_ = sortDownloadOptions(options);
    loaded_ = true;
    Q_EMIT changed();
}

void QualityDialogModel::setError(const QString& text) {
    error_ = text;
    loaded_ = true;
    Q_EMIT changed();
}

QString QualityDialogModel::state() const {
    if (!error_.isEmpty()) return QStringLiteral("error");
    if (!loaded_) return QStringLiteral("loading");
    if (sorted_.empty()) return QStringLiteral("empty");
    if (isLoneOriginal(sorted_)) return QStringLiteral("original");
    return QStringLiteral("options");
}

QString QualityDialogModel::confirmText() const {
    if (!isLoneOriginal(sorted_)) return QString();
    return loneOriginalConfirmation(*currentAppLocalizations(), sorted_.front());
}

QVariantList QualityDialogModel::options() const {
    const auto texts = currentAppLocalizations();
    QVariantList out;
    for (const DownloadOption& o : sorted_) {
        out << QVariantMap{
            {QStringLiteral("resolution"), o.resolution},
            {QStringLiteral("name"), o.resolution == QLatin1String("original") ? texts->qualityOriginal() : o.label},
            {QStringLiteral("badge"), downloadOptionBadge(*texts, o)},
            {QStringLiteral("badgeKind"), o.isPreTranscoded() ? QStringLiteral("ready")
                                          : o.isTranscoding() ? QStringLiteral("transcoding")
                                                              : QString()},
            {QStringLiteral("size"), downloadOptionSize(o)},
            {QStringLiteral("selected"), selected_ == o.resolution},
        };
    }
    return out;
}

bool QualityDialogModel::canDownload() const {
    if (starting_ || !error_.isEmpty() || !loaded_ || sorted_.empty()) return false;
    return isLoneOriginal(sorted_) || selected_.has_value();
}

void QualityDialogModel::select(const QString& resolution) {
    if (starting_) return;
    selected_ = resolution;
    Q_EMIT changed();
}

void QualityDialogModel::selectInitial() {
    if (selected_ || starting_) return;
    selected_ = initialDownloadResolution(sorted_);
    if (selected_) Q_EMIT changed();
}

bool QualityDialogModel::download() {
    if (!canDownload()) return false;
    std::optional<DownloadOption> pick;
    if (isLoneOriginal(sorted_)) {
        pick = sorted_.front();
    } else {
        for (const DownloadOption& o : sorted_)
            if (o.resolution == selected_) {
                pick = o;
                break;
            }
    }
    if (!pick) return false;
    chosen_ = pick;
    starting_ = true;
    Q_EMIT changed();
    return true;
}

DialogWatcher::DialogWatcher(QObject* dialog, QObject* context) {
    if (!dialog) {
        QMetaObject::invokeMethod(this, &DialogWatcher::finish, Qt::QueuedConnection);
        return;
    }
    QQmlProperty(dialog, QStringLiteral("finished")).connectNotifySignal(this, SLOT(finish()));
    QObject::connect(dialog, &QObject::destroyed, this, &DialogWatcher::finish);
    if (context) QObject::connect(context, &QObject::destroyed, this, &DialogWatcher::finish);
}

void DialogWatcher::finish() {
    Q_EMIT closed();
}

QCoro::Task<void> showPageDialog(QObject* context, QUrl url, QVariantMap properties, QString routeName) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine) co_return;
    // A popup of the page's navigator, so Back closes it and it leaves with
    // the page; over the page's window where nothing routes.
    QPointer<QObject> dialog;
    bool owned = false;
    auto* navigator =
        qobject_cast<Navigator*>(InheritedScope::lookup(context, QStringLiteral("navigator")).value<QObject*>());
    if (navigator && navigator->isMounted()) {
        NavRoute* route = navigator->openPopup(QVariant::fromValue(url), properties, routeName);
        dialog = route->item();
        if (!dialog) {
            navigator->removeRoute(route);
            co_return;
        }
    } else {
        QQmlComponent component(engine, url);
        properties.insert(QStringLiteral("parent"), context->property("parent"));
        dialog = component.createWithInitialProperties(properties, qmlContext(context));
        if (!dialog) co_return;
        owned = true;
        QMetaObject::invokeMethod(dialog, "open");
    }
    DialogWatcher watcher(dialog.data());
    SignalAwaiter closed(&watcher, &DialogWatcher::closed);
    co_await closed;
    // The answer came from inside the dialog's close handler; the awaiter
    // resumed after it returned, and the dialog still goes on a later turn.
    if (owned && dialog) dialog->deleteLater();
}

QCoro::Task<std::optional<DownloadOption>> pickDownloadOption(QObject* context,
                                                              QCoro::Task<std::vector<DownloadOption>> options,
                                                              QString subtitle) {
    auto model = std::make_unique<QualityDialogModel>(subtitle);
    model->load(std::move(options));
    const QUrl url = dialogUrl;
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get())}};
    const QString route = QStringLiteral("download_quality");
    co_await showPageDialog(context, url, properties, route);
    std::optional<DownloadOption> chosen = model->chosen();
    model.release()->deleteLater();
    co_return chosen;
}

QCoro::Task<void> showStorageUnavailableDialog(QObject* context) {
    const QUrl url(QStringLiteral("qrc:/qt/qml/Tavro/App/StorageUnavailableDialog.qml"));
    const QVariantMap properties;
    const QString route = QStringLiteral("storage_unavailable");
    co_await showPageDialog(context, url, properties, route);
}

}  // namespace tavro
