/*
 * Loads the dismissed update prompts from their box. One provider opens the box, and the notifier
 * watches that provider and reduces the stored entries to a set of keys.
 */
#include "player/core/update/update_dismissals.h"

#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

QCoro::Task<std::shared_ptr<Box>> openUpdateDismissalBox() {
    // The store has to be initialised before a box is opened from it.
    co_await initAppStore();
    co_return appBoxStore().open(QStringLiteral("update_dismissals"));
}

QCoro::Task<QSet<QString>> UpdateDismissalNotifier::build() {
    QSet<QString> dismissed;
    try {
        const std::shared_ptr<Box> box = co_await ref().watchFuture(updateDismissalBoxProvider);
        for (const QString& key : box->keys()) {
            // Anything but a stored true (another type included) is not dismissed.
            try {
                // The inner try covers a single key, so one entry of the wrong type does not
                // discard the others.
                if (box->get<bool>(key).value_or(false)) dismissed.insert(key);
            } catch (const std::exception&) {
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[UpdateDismissalNotifier] could not read dismissals: ") +
                                    describeException(std::current_exception());
        // Drops whatever was gathered before the failure; watchers get an empty set, not an error.
        co_return QSet<QString>{};
    }
    co_return dismissed;
}

const FutureProvider<std::shared_ptr<Box>> updateDismissalBoxProvider{
    "updateDismissalBoxProvider", [](Ref) { return openUpdateDismissalBox(); }};

const AsyncNotifierProvider<UpdateDismissalNotifier> updateDismissalProvider{"updateDismissalProvider"};

}  // namespace tavro
