#pragma once

// The own-server media source as playback sees it: its client, and the
// subtitle and audio operations of one file, which the client module gives
// (they talk GraphQL and write the player's log lines).
#include "player/core/playback/subtitle_preference.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/domain/media_source.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavro {

// How a source or a session reaches the local streaming proxy, read when it
// is needed.
using MediaProxyGetter = std::function<std::shared_ptr<MediaProxy>()>;

class TavroSubtitleOperations {
public:
    virtual ~TavroSubtitleOperations() = default;
    virtual QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() = 0;
    virtual QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) = 0;
    virtual QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() = 0;
    virtual QCoro::Task<WriteOutcome> saveSubtitleOffset(int offsetMs, QString trackRef) = 0;
    virtual QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) = 0;
    virtual QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) = 0;
    virtual QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) = 0;
    virtual QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) = 0;
};

class TavroSource : public MediaSource {
public:
    virtual std::shared_ptr<TavroClient> client() const = 0;
    // The operations of one file of an item ("offline" for a downloaded copy).
    virtual std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef& item,
                                                                        const QString& fileId) const = 0;
};

}  // namespace tavro
