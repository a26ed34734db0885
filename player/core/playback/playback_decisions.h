#pragma once

// Small decisions the player screen takes at fixed points: a quality pick,
// the quality control in the chrome, where playback starts, whether a seek
// restarts the server stream, and what the engine is given to open. They
// hold no state; the screen passes in what they read.
#include "player/core/playback/playback_offer.h"
#include "player/core/playback/playback_plan.h"
#include "player/domain/media_source.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace tavro {

using std::chrono::microseconds;

// Shows a quality pick, switches to it, stores it as the default quality;
// when the switch fails, goes back to the previous rung the same way (a
// fallback switch) and reports a second failure through onError while the
// screen is still current. `switchTo` answers false when another switch took
// over; nothing is stored then.
struct QualityChoiceSteps {
    std::function<void(const QualityRung&)> setRung;
    std::function<QCoro::Task<bool>(QualityRung rung, bool isFallback)> switchTo;
    std::function<QCoro::Task<void>(QualityRung rung)> persist;
    std::function<bool()> isCurrent;
    std::function<void(std::exception_ptr)> onError;
};
QCoro::Task<void> applyQualityChoice(QualityChoiceSteps steps, QualityRung chosenRung, QualityRung previousRung);

// Both direct, or both HLS with the same strategy and equal rungs; reason and
// adaptive flag do not matter.
bool sameDelivery(const PlaybackPlan& a, const PlaybackPlan& b);
// A fallback always reopens, and so does a pick without a current plan.
bool qualityPickNeedsReopen(const std::optional<PlaybackPlan>& currentPlan, bool isFallback,
                            const PlaybackPlan& newPlan);
// Auto stays Auto; else the rung the server applied, when known, else the
// chosen one.
QualityRung qualityControlRung(const std::optional<QualityRung>& effectiveRung, const QualityRung& chosenRung);
// Not while a downloaded copy plays or without a plan; a transcode only when
// the file's height gives an adaptive ladder.
bool qualityControlAvailable(bool playingLocalFile, const std::optional<PlaybackPlan>& plan,
                             std::optional<int> videoHeight);
// The rungs the quality picker offers for a file: the file's ladder when the
// server can transcode it, else Original alone (only the file itself plays).
std::vector<QualityRung> offeredQualityLadder(const std::optional<PlaybackOffer>& offer);

// Where playback starts, in real media time.
struct ResumePlan {
    microseconds position{0};

    // "ResumePlan(<whole seconds>s)"
    QString toString() const;
    friend bool operator==(const ResumePlan&, const ResumePlan&) = default;
};

// Asks the user (saved seconds, duration seconds): true resume, false start
// over, none dismissed.
using AskResume = std::function<QCoro::Task<std::optional<bool>>(int savedSeconds, int durationSeconds)>;

// None stops the load (not mounted, or the question was dismissed). A resume
// position from the route wins without asking; a saved position is offered
// when shouldOfferResume (media_source.h) holds; otherwise the start.
QCoro::Task<std::optional<ResumePlan>> resolveResumePlan(AskResume askResume, bool mounted,
                                                         std::optional<microseconds> realDuration,
                                                         std::optional<int> resumeOverrideSeconds,
                                                         std::optional<int> savedPositionSeconds);

// Never for direct play or a whole playlist. Otherwise a seek restarts the
// server stream when it lands before the stream's start, or more than 30 s
// beyond what the engine has of it.
bool shouldRestartForSeek(bool fullPlaylist, bool directPlay, microseconds playerTarget, microseconds realTarget,
                          std::optional<microseconds> playerDuration, microseconds startOffset);

// What the engine opens: the start position travels with the media, so the
// caller never seeks after opening.
struct EngineMedia {
    QString url;
    QMap<QString, QString> headers;
    std::optional<microseconds> start;  // none below 1 µs
    bool seekAfterOpen = false;

    friend bool operator==(const EngineMedia&, const EngineMedia&) = default;
};
EngineMedia mediaStartingAt(QString url, QMap<QString, QString> headers, microseconds start);

}  // namespace tavro
