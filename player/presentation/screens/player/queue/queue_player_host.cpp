/*
 * Connects the queue to its QML page. The items text is decoded when the component completes, and
 * the result is either an error reason or the entries handed to navigation_, which then holds the
 * position and the list state. The own-server source is followed separately, since it can change
 * while the page is open. Most properties are computed on reading and share the changed signal, so
 * a step that alters the entry, the list or the source has to emit it.
 */
#include "player/presentation/screens/player/queue/queue_player_host.h"

#include "player/core/router/legacy_routes.h"
#include "player/core/router/screen_registry.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/route/source_player_params.h"

#include <QDebug>
#include <QtQml/qqml.h>

namespace tavro {

QueuePlayerHost::QueuePlayerHost(QQuickItem* parent) : QQuickItem(parent) {
    retranslateOnLocaleChange(this);
}

QueuePlayerHost::~QueuePlayerHost() = default;

void QueuePlayerHost::setItems(const QString& items) {
    // Before completion the text is only stored, and componentComplete decodes it. After that
    // decode a new value still emits itemsChanged but leaves the queue as it is.
    if (items == items_) return;
    items_ = items;
    Q_EMIT itemsChanged();
    // The queue is decoded once, when the page starts.
    if (isComponentComplete() && !decoded_) decodeQueue();
}

// The host does not own the container, so the caller keeps it alive. Set it before completion,
// because the source subscription is made only there.
void QueuePlayerHost::setContainer(ProviderContainer* container) { container_ = container; }

ProviderContainer* QueuePlayerHost::container() const {
    return container_ ? container_ : ProviderScope::of(this);
}

void QueuePlayerHost::componentComplete() {
    QQuickItem::componentComplete();
    if (ProviderContainer* c = container()) {
        sourceSubscription_ = c->listen(legacyTavroSourceIdProvider,
                                        [this](const auto&, const std::optional<SourceId>&) { refreshSource(); });
    }
    // The listener reports changes, so the source already present is read once here.
    refreshSource();
    decodeQueue();
}

void QueuePlayerHost::decodeQueue() {
    // Set before the outcome is known, so a failed decode counts too and is not tried again.
    decoded_ = true;
    auto decoded = decodeQueueItems(items_);
    if (auto* reason = std::get_if<QString>(&decoded)) {
        error_ = *reason;
        qInfo().noquote() << QStringLiteral("Error decoding queue: ") + *reason;
    } else {
        error_.reset();
        auto entries = std::get<std::vector<QueueItem>>(std::move(decoded));
        qInfo().noquote() << QStringLiteral("Queue decoded: %1 items").arg(entries.size());
        navigation_.setEntries(std::move(entries));
    }
    Q_EMIT changed();
}

void QueuePlayerHost::refreshSource() {
    ProviderContainer* c = container();
    std::optional<SourceId> source = c ? c->read(legacyTavroSourceIdProvider) : std::nullopt;
    // Without this check an unchanged source would emit changed and make bindings recompute for
    // nothing.
    if (source == source_) return;
    source_ = std::move(source);
    Q_EMIT changed();
}

QString QueuePlayerHost::errorText() const {
    if (!error_) return {};
    // The bare reason is stored and wrapped in the localized sentence on each read, so the text
    // follows the current language.
    return currentAppLocalizations()->queueDecodeFailed(*error_);
}

bool QueuePlayerHost::unavailable() const {
    const QueueItem* entry = navigation_.current();
    // A failed decode and an empty queue have their own properties, so neither is reported as
    // unavailable.
    if (error_ || !entry) return false;
    ProviderContainer* c = container();
    if (!c || !source_) return true;
    // A session is made here only to learn whether one can be; the player
    // page makes its own.
    const auto params = SourcePlayerParams::fromLocation(queueEntryLocation(*source_, *entry));
    return !params || !sourcePlayerSession(*c, *params);
}

QString QueuePlayerHost::playerKey() const {
    const QueueItem* entry = navigation_.current();
    // The key is withheld while the entry cannot be played. This check runs unavailable() again on
    // each read, including its trial session.
    return entry && !unavailable() ? QueueNavigation::playerKey(*entry) : QString();
}

QString QueuePlayerHost::playerLocation() const {
    const QueueItem* entry = navigation_.current();
    return entry && source_ && !unavailable() ? queueEntryLocation(*source_, *entry) : QString();
}

QVariantList QueuePlayerHost::rows() const {
    const auto l10n = currentAppLocalizations();
    QVariantList rows;
    const auto& entries = navigation_.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QueueItem& entry = entries[i];
        const bool current = int(i) == navigation_.index();
        // The current row is marked with a triangle and the others with their position from 1:
        // with the second of three playing, the markers are 1, the triangle, 3.
        rows.append(QVariantMap{
            {QStringLiteral("marker"), current ? QStringLiteral("\u25B6") : QString::number(i + 1)},
            {QStringLiteral("title"), entry.title},
            {QStringLiteral("kind"), entry.type == QStringLiteral("movie") ? l10n->queueItemMovie() : l10n->queueItemEpisode()},
            {QStringLiteral("current"), current},
        });
    }
    return rows;
}

void QueuePlayerHost::playAtIndex(int index) {
    // An index outside the queue changes nothing and emits nothing. Picking the current entry does
    // emit, as it closes the list.
    if (navigation_.playAt(index)) Q_EMIT changed();
}

void QueuePlayerHost::playNext() {
    if (navigation_.playNext()) Q_EMIT changed();
}

void QueuePlayerHost::playPrevious() {
    if (navigation_.playPrevious()) Q_EMIT changed();
}

void QueuePlayerHost::toggleQueueOverlay() {
    navigation_.toggleList();
    Q_EMIT changed();
}

void registerQueuePlayer() {
    // The static initialiser runs once, so repeated calls do not register the QML type again; the
    // screen binding below runs on each call.
    static const bool registered = [] {
        qmlRegisterType<QueuePlayerHost>("Tavro.QueuePlayer", 1, 0, "QueuePlayerHost");
        return true;
    }();
    (void)registered;
    ScreenRegistry::bind(QStringLiteral("queue_player"), QUrl(QStringLiteral("qrc:/tavro/queue_player/QueuePlayerScreen.qml")));
}

}  // namespace tavro
