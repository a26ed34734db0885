/*
 * Saves each library's sort text under its own storage key and records keys other than the two
 * fixed ones in a JSON list. Reading touches the sort entry alone; writing stores the entry first
 * and then extends the list if the key is new.
 */
#include "player/core/settings/library_sort_settings.h"

#include "player/foundation/json/json.h"

#include <QDebug>

namespace tavro {

QCoro::Task<std::optional<QString>> LibrarySortSettings::getLibrarySort(QString key) {
    co_return co_await storage_.read(keyPrefix + key);
}

QCoro::Task<void> LibrarySortSettings::setLibrarySort(QString key, QString text) {
    co_await storage_.write(keyPrefix + key, text);
    if (key == QStringLiteral("movies") || key == QStringLiteral("tvShows")) co_return;
    Json index = Json::array();
    if (const auto stored = co_await storage_.read(indexKey)) {
        try {
            index = parseJson(stored->toUtf8());
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[Settings] library_sorts_index is unreadable, starting a new one: ") +
                                        QString::fromUtf8(e.what());
        }
        // Readable JSON of another type, such as an object, also starts a new list.
        if (!index.is_array()) index = Json::array();
    }
    const std::string entry = key.toStdString();
    // Entries that are not strings are skipped here but written back unchanged.
    for (const auto& existing : index)
        if (existing.is_string() && existing.get<std::string>() == entry) co_return;
    index.push_back(entry);
    co_await storage_.write(indexKey, QString::fromStdString(index.dump()));
}

}  // namespace tavro
