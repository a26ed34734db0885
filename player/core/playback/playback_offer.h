#pragma once

// The ways a server offers to stream one file, as every playback session
// answers them.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavro {

// One way to stream a file: strategy "DIRECT_PLAY", "REMUX", "HLS_COPY",
// "TRANSCODE", or "$unknown" for a value this player does not know.
struct CandidateStrategy {
    QString strategy;
    QString mimeType;
    std::optional<QString> videoCodec;

    friend bool operator==(const CandidateStrategy&, const CandidateStrategy&) = default;
};

// The stream candidates of one file, in the server's order of preference.
struct PlaybackOffer {
    QString fileId;
    std::vector<CandidateStrategy> strategies;
    std::optional<double> duration;  // seconds
    std::optional<int> height;
    std::optional<qint64> bitrate;  // bits per second
    std::optional<qint64> sizeBytes;  // the file's size as its source lists it
    std::optional<QString> hdrFormat;
    std::optional<int> dolbyVisionProfile;
    std::optional<QStringList> preferredAudioLanguages;

    friend bool operator==(const PlaybackOffer&, const PlaybackOffer&) = default;
};

// kbit/s rounded half away from zero; none for none or a value not above 0.
std::optional<int> kbpsFromBitsPerSecond(std::optional<qint64> bitsPerSecond);

// Whether the server can stream the file as a transcode at all (a folder of
// files cannot).
bool offersTranscode(const std::vector<CandidateStrategy>& candidates);

}  // namespace tavro
