/*
 * Builds the entries of a continue-watching card's menu and carries out the removal one of them
 * stands for. The menu offers removal only if the source has the ContinueWatching facet and that
 * facet accepts the item; the removal turns a failure into text for the caller instead of throwing
 * it on.
 */
#include "player/presentation/screens/browse/continue_watching_menu.h"

#include "player/domain/source_exception.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QVariantMap>

namespace tavro {

QVariantList continueWatchingMenu(const ItemSummary& item, MediaSource* source, const AppLocalizations& texts,
                                  const QString& keyPrefix) {
    QVariantList entries{QVariantMap{{QStringLiteral("action"), QStringLiteral("details")},
                                     {QStringLiteral("label"), texts.commonDetails()},
                                     {QStringLiteral("icon"), QStringLiteral("info")},
                                     {QStringLiteral("key"), keyPrefix + QStringLiteral("details")}}};
    // Without a source, or with one lacking the facet, the menu holds "details" alone.
    auto* facet = source ? source->as<ContinueWatching>() : nullptr;
    if (facet && facet->canRemoveFromContinueWatching(item)) {
        entries << QVariantMap{{QStringLiteral("action"), QStringLiteral("remove")},
                               {QStringLiteral("label"), texts.mediaMenuRemoveFromContinueWatching()},
                               {QStringLiteral("icon"), QStringLiteral("minus")},
                               {QStringLiteral("key"), keyPrefix + QStringLiteral("remove")}};
    }
    return entries;
}

// The facet is a plain pointer, so the caller must keep its source alive until the task ends.
QCoro::Task<QString> removeFromContinueWatching(ContinueWatching* facet, ItemRef target) {
    QString failure;
    try {
        co_await facet->removeFromContinueWatching(target);
    } catch (const SourceException& e) {
        // Source errors have their own wording, so they are caught ahead of the general handler.
        failure = AppFormatters(*currentAppLocalizations()).sourceError(e);
    } catch (const std::exception&) {
        failure = currentAppLocalizations()->continueRemoveTitleFailed();
    }
    co_return failure;
}

}  // namespace tavro
