/*
 * Collects boxes whose files were set aside as unreadable and turns them into lines of text. The
 * store's callback only queues take(), which moves the news into the notice's own list and signals
 * the change. The texts are built on each read from that list, and dismissing empties it.
 */
#include "player/presentation/app/stored_data_notice.h"

#include "player/core/storage/app_store.h"
#include "player/foundation/boxes/box_store.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QPointer>

namespace tavro {

namespace {

QString whatItHeld(const AppLocalizations& texts, const QString& boxName) {
    const QString name = boxName.toLower();
    if (name == u"source_accounts") return texts.storedDataAccounts();
    if (name == u"files_index") return texts.storedDataFolderLibraries();
    if (name == u"playback_progress") return texts.storedDataWatchPositions();
    if (name == u"download_tasks" || name == u"downloaded_media") return texts.storedDataDownloads();
    // Tested after the names with a text of their own; a name matching nothing is quoted in lower
    // case by the last line.
    if (isRebuiltByItself(name)) return texts.storedDataServerCache();
    return texts.storedDataOther(name);
}

}  // namespace

bool isRebuiltByItself(const QString& boxName) {
    static const QStringList rebuilt{
        QStringLiteral("source_cache"),     QStringLiteral("graphqlclientstore"),   QStringLiteral("tavro_fetch_log"),
        QStringLiteral("files_media_info"), QStringLiteral("peer_files_index"),     QStringLiteral("peer_files_revisions"),
        QStringLiteral("playback_memory"),
    };
    // Box names are compared in lower case, so "Files_Media_Info" matches files_media_info and
    // gets the rebuilding text.
    return rebuilt.contains(boxName.toLower());
}

QString unreadableBoxText(const AppLocalizations& texts, const SetAsideBox& box) {
    const QString what = whatItHeld(texts, box.name);
    return isRebuiltByItself(box.name) ? texts.storedDataUnreadableRebuilding(what, box.keptAt)
                                       : texts.storedDataUnreadableKept(what, box.keptAt);
}

StoredDataNotice::StoredDataNotice(QObject* parent)
    : StoredDataNotice(appStoreReady() ? &appBoxStore() : nullptr, parent) {}

StoredDataNotice::StoredDataNotice(BoxStore* store, QObject* parent) : QObject(parent), store_(store) {
    retranslateOnLocaleChange(this);
    if (!store_) return;
    // The store calls from inside an open; the news is taken on the event
    // loop's next turn, after the opener has its box.
    store_->onSetAside([self = QPointer<StoredDataNotice>(this)] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(), [self] { if (self) self->take(); }, Qt::QueuedConnection);
    });
}

StoredDataNotice::~StoredDataNotice() {
    // Removes the callback from the store, which must therefore outlive the notice.
    if (store_) store_->onSetAside({});
}

void StoredDataNotice::take() {
    if (!store_) return;
    auto taken = store_->takeSetAside();
    // If two callbacks are queued before the loop turns, the first take may collect both boxes;
    // the second then finds nothing and emits no signal.
    if (taken.empty()) return;
    for (SetAsideBox& box : taken) boxes_.push_back(std::move(box));
    Q_EMIT changed();
}

QString StoredDataNotice::title() const { return currentAppLocalizations()->storedDataUnreadableTitle(); }

QStringList StoredDataNotice::lines() const {
    const auto texts = currentAppLocalizations();
    QStringList out;
    for (const SetAsideBox& box : boxes_) out << unreadableBoxText(*texts, box);
    return out;
}

void StoredDataNotice::dismiss() {
    if (boxes_.empty()) return;
    boxes_.clear();
    Q_EMIT changed();
}

}  // namespace tavro
