#pragma once

// The planner: pure functions that choose how one file reaches the player
// from the server's candidates, the user's quality choice, the file's height
// and bitrate, and what the playback memory remembers of this server.
#include "player/core/playback/playback_offer.h"
#include "player/core/playback/playback_plan.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace tavro {

enum class QualityChoiceKind { autoChoice, original, fixed };
TAVRO_ENUM_NAMES(QualityChoiceKind, "auto", "original", "fixed");

// The user's quality choice for one load; a rung only for fixed.
struct QualityChoice {
    QualityChoiceKind kind = QualityChoiceKind::autoChoice;
    std::optional<QualityRung> rung;

    static QualityChoice autoChoice() { return {}; }
    static QualityChoice original() { return {QualityChoiceKind::original, std::nullopt}; }
    static QualityChoice fixed(QualityRung rung) { return {QualityChoiceKind::fixed, std::move(rung)}; }
    // Auto gives auto; a rung without a height cap (Original) gives original;
    // any other rung gives fixed.
    static QualityChoice fromRung(const QualityRung& rung);

    bool isAuto() const { return kind == QualityChoiceKind::autoChoice; }
    // "QualityChoice(<rung label, or the kind's name>)"
    QString toString() const;
    friend bool operator==(const QualityChoice&, const QualityChoice&) = default;
};

// The codec label of the leading candidate and the height rounded up to a
// bucket: what failures are remembered under.
struct FileShape {
    QString label;
    int heightBucket = 0;

    // "unknown" without a leading codec label.
    static FileShape fromCandidates(const std::vector<CandidateStrategy>& candidates, std::optional<int> height);
    // 0 when unknown or at most 0, else the first of 480, 720, 1080, 2160 at
    // least the height, 2160 for anything taller.
    static int bucketHeight(std::optional<int> height);
    friend bool operator==(const FileShape&, const FileShape&) = default;
};

struct FailureKey {
    QString label;
    int heightBucket = 0;

    static FailureKey fromShape(const FileShape& shape) { return {shape.label, shape.heightBucket}; }
    // "<label>|<bucket>", for example "h264|1080".
    QString storageKey() const { return label + u'|' + QString::number(heightBucket); }
    // Split at the last "|"; none without a "|" after the first character or
    // with a bucket that is not an integer.
    static std::optional<FailureKey> fromStorageKey(const QString& key);
    // "FailureKey(h264|1080)"
    QString toString() const { return QStringLiteral("FailureKey(") + storageKey() + u')'; }
    friend bool operator==(const FailureKey&, const FailureKey&) = default;
};

inline size_t qHash(const FailureKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.label, key.heightBucket);
}

// A stall remembered for a link path: the bitrate ceiling it set and when.
struct StallRecord {
    int ceilingKbps = 0;
    QDateTime at;

    // "StallRecord(<ceiling>kbps at <time>)"
    QString toString() const;
    friend bool operator==(const StallRecord&, const StallRecord&) = default;
};

struct PlanInputs {
    std::vector<CandidateStrategy> candidates;
    bool isWeb = false;
    // Codec support by mime type; not consulted by this platform's planner.
    std::function<bool(const QString&)> isTypeSupported = [](const QString&) { return true; };
    QualityChoice choice;
    std::optional<int> videoHeight;
    std::optional<int> bitrateKbps;
    std::optional<QString> hdrFormat;
    std::optional<int> dolbyVisionProfile;
    std::optional<StallRecord> recentStall;
    QSet<FailureKey> knownFailures;

    // The same inputs with another choice; isWeb and isTypeSupported take
    // their defaults again.
    PlanInputs copyWith(QualityChoice newChoice) const;
    FileShape shape() const { return FileShape::fromCandidates(candidates, videoHeight); }
};

PlaybackPlan planPlayback(const PlanInputs& inputs);

// The highest rung whose bitrate × 1.3 fits in kbps (a rung without a cap
// always fits); the lowest when none does; the highest without kbps;
// Original for an empty ladder.
QualityRung startingRung(const std::vector<QualityRung>& ladder, std::optional<double> kbps);

// A transcode after a playback failure.
HlsPlan fallbackPlan(const QualityChoice& choice, std::optional<int> videoHeight, std::optional<int> kbps);

// The ceiling to remember after a bandwidth fallback: 90 % of the file's
// bitrate and the measured rate, the smaller of those known (a measured rate
// below 1 counts as unknown).
std::optional<int> stallCeilingKbps(std::optional<double> fileKbps, std::optional<int> measuredKbps);

}  // namespace tavro
