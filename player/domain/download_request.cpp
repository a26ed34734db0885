/*
 * Completes download metadata with show data and recovers an item's kind from stored names.
 */
#include "player/domain/download_request.h"

namespace tavro {

DownloadMetadata DownloadMetadata::withShow(const QString& newShowId, const std::optional<QString>& newShowPosterRef,
                                            const QString& newShowTitle) const {
    DownloadMetadata copy = *this;
    if (!copy.showId) copy.showId = newShowId;
    if (!copy.showPosterRef) copy.showPosterRef = newShowPosterRef;
    if (!copy.showTitle) {
        copy.showTitle = newShowTitle;
        // The prefix is tied to the missing show title, so a second call adds nothing: "Pilot"
        // becomes "Show - Pilot" once.
        copy.title = newShowTitle + QStringLiteral(" - ") + title;
    }
    return copy;
}

ItemKind downloadItemKind(const std::optional<QString>& kindName, const std::optional<QString>& mediaType) {
    if (kindName) {
        // An unknown name is treated like a missing one and falls through to the media type.
        if (const auto kind = enumFromName<ItemKind>(*kindName)) return *kind;
    }
    return mediaType == QStringLiteral("episode") ? ItemKind::episode : ItemKind::movie;
}

}  // namespace tavro
