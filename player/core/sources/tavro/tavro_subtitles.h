#pragma once

// The subtitle and audio operations of one file of an own-server item: the
// stored subtitle choice, per-track delays, a track's text, online subtitle
// search and download, and the preferred audio language. Only a download
// fails towards its caller; the others answer empty and write a log line.
#include "player/core/sources/tavro/tavro_source.h"

namespace tavro {

class TavroFileSubtitles : public TavroSubtitleOperations {
public:
    // A downloaded copy plays under the file id "offline".
    TavroFileSubtitles(std::shared_ptr<TavroClient> client, ItemRef item, QString fileId);

    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override;
    QCoro::Task<void> writeSubtitlePreference(QString fileId, std::optional<SubtitleTrack> track) override;
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override;
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int offsetMs, QString trackRef) override;
    QCoro::Task<std::optional<QString>> subtitleContent(QString trackId) override;
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList languages) override;
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate candidate) override;
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) override;

private:
    std::shared_ptr<TavroClient> client_;
    ItemRef item_;
    QString fileId_;
};

// The stored preference of one file in a preference answer's root object:
// none when the file is not listed or holds nothing usable.
std::optional<SubtitlePreference> storedSubtitlePreference(const Json& root, const QString& fileId);

}  // namespace tavro
