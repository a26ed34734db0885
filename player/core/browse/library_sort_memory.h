#pragma once

// The remembered sort of each library view: a process-wide memory (which
// also keeps filter ids) in front of the stored text "<sort id>|<direction>"
// (only the sort id and the direction survive a restart).
//
//   const QString key = librarySortKey(library);                  // "<source id>/<library id>"
//   auto memory = container.read(rememberedSortsProvider);
//   memory->remember(key, query);
//   settings->setLibrarySort(key, encodeLibrarySortText(query));
#include "player/domain/library.h"
#include "player/foundation/state/provider.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace tavro {

QString librarySortKey(const LibraryRef& library);

// "<sort id>|desc", "<sort id>|asc", or "<sort id>|" without a direction.
QString encodeLibrarySortText(const BrowseQuery& query);
// Splits at the last "|": the sort id before it, the direction after it
// ("desc", "asc", anything else none). None for no text, no "|", or an empty
// sort id. Filter ids are empty and the page size is the default.
std::optional<BrowseQuery> decodeLibrarySortText(const std::optional<QString>& text);

// One entry per library key; an entry may hold none (the stored sort was read
// and was empty), which still counts as known.
class RememberedSorts {
public:
    bool knows(const QString& key) const { return entries_.contains(key); }
    std::optional<BrowseQuery> get(const QString& key) const { return entries_.value(key); }
    void remember(const QString& key, std::optional<BrowseQuery> query) { entries_.insert(key, std::move(query)); }
    // Stores only when the key is not known yet.
    void rememberIfUnknown(const QString& key, std::optional<BrowseQuery> query) {
        if (!knows(key)) remember(key, std::move(query));
    }

private:
    QHash<QString, std::optional<BrowseQuery>> entries_;
};

extern const Provider<std::shared_ptr<RememberedSorts>> rememberedSortsProvider;

}  // namespace tavro
