#pragma once

// The remembered sort of each library view, kept in secure storage like the
// other settings: "library_sort_<key>" holds the sort text, and every key
// other than "movies" and "tvShows" is listed once in the JSON list
// "library_sorts_index" (so that a reset can find them all).
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tavro {

class LibrarySortSettings {
public:
    static inline const QString keyPrefix = QStringLiteral("library_sort_");
    static inline const QString indexKey = QStringLiteral("library_sorts_index");

    explicit LibrarySortSettings(NativeAuthStorage storage) : storage_(std::move(storage)) {}
    virtual ~LibrarySortSettings() = default;

    virtual QCoro::Task<std::optional<QString>> getLibrarySort(QString key);
    virtual QCoro::Task<void> setLibrarySort(QString key, QString text);

private:
    NativeAuthStorage storage_;
};

inline const Provider<std::shared_ptr<LibrarySortSettings>> librarySortSettingsProvider{
    "librarySortSettingsProvider", [](Ref) { return std::make_shared<LibrarySortSettings>(getAuthStorage()); }};

}  // namespace tavro
