#pragma once

// The application's key-value store: every box lives in one root, the
// application data directory. The first caller of initAppStore moves the
// boxes of earlier versions out of the documents directory, then opens the
// store there; every later caller waits for the same run. A failed run is
// forgotten, so the next caller tries again.
#include "player/foundation/boxes/box_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavro {

// The 25 boxes the application knows, in the order the move walks them.
const QStringList& knownBoxNames();

// Where the store lives and where earlier versions kept it.
struct AppStoreLocations {
    std::function<QString()> support;                   // throws when there is none
    std::function<std::optional<QString>()> documents;  // none when there is none
    static AppStoreLocations standard();                // QStandardPaths
};

// Completes when the store root is ready; one shared run per process.
QCoro::Task<void> initAppStore();
// The store, once initAppStore has completed; throws std::logic_error before.
BoxStore& appBoxStore();
bool appStoreReady();

// Tests and tools: where initAppStore looks (standard locations by default),
// and forgetting the store of this process (closes its boxes).
void setAppStoreLocations(AppStoreLocations locations);
void resetAppStore();

// Moves the known boxes from `from` to `to`. Never fails: everything is
// caught and logged under "[BoxStore]".
//  - A box the store already has open stays where it is.
//  - A box present in both folders: the target wins, unless the target is an
//    empty box and the source holds entries (a move that failed half-way
//    last time), in which case the source replaces it.
//  - The source's write-ahead log is folded into the box file first, so a
//    box moves with everything that was committed to it.
//  - A rename that fails (another file system) copies through
//    "<target>.<pid>.migrating" and deletes the source afterwards.
//  - Stale lock files in `from` are deleted.
void migratePersistentBoxes(const QString& from, const std::function<bool(const QString&)>& isBoxOpen,
                            const QString& to);

// Exposed for tests: moves one file as described above; throws on failure.
void _move(const QString& source, const QString& target);
QString _normalize(QString path);

}  // namespace tavro
