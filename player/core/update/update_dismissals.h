#pragma once

// The update prompts the user dismissed, kept in the key-value box
// "update_dismissals" (a boolean per prompt key). The update banner reads
// them as its memory.
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/notifier.h"

#include <QSet>
#include <QString>

#include <memory>

namespace tavro {

QCoro::Task<std::shared_ptr<Box>> openUpdateDismissalBox();
extern const FutureProvider<std::shared_ptr<Box>> updateDismissalBoxProvider;

// The keys stored as true; a box that cannot be read gives none (logged).
class UpdateDismissalNotifier : public AsyncNotifier<QSet<QString>> {
public:
    QCoro::Task<QSet<QString>> build() override;
};
extern const AsyncNotifierProvider<UpdateDismissalNotifier> updateDismissalProvider;

}  // namespace tavro
