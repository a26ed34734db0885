/*
 * Decides what playback should do next: how a quality pick is applied or rolled back, whether a
 * source must be reopened, what the quality control offers, where to resume and when a seek needs
 * a new stream. The functions keep no state between calls. Those that act on the player or ask the
 * user do so through callbacks passed in, and check again after waiting whether their work is
 * still wanted.
 */
#include "player/core/playback/playback_decisions.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

// Neither field set means the switch is done. Both are never set together, as a throw leaves
// overtaken false.
struct SwitchOutcome {
    bool overtaken = false;
    std::exception_ptr failure;
};

// One switch: overtaken when another switch took over, else done or failed.
QCoro::Task<SwitchOutcome> runSwitch(const QualityChoiceSteps& steps, const QualityRung& rung, bool isFallback) {
    SwitchOutcome outcome;
    try {
        // switchTo answers false when another switch took over.
        outcome.overtaken = !co_await steps.switchTo(rung, isFallback);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Stores a rung that now plays; a failure to store changes nothing else.
QCoro::Task<void> persistQuietly(const QualityChoiceSteps& steps, const QualityRung& rung) {
    std::exception_ptr failure;
    try {
        co_await steps.persist(rung);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[PlayerScreen] Could not save default quality: ") +
                                    describeException(failure);
}

}  // namespace

// The parameters are taken by value because the helpers hold references to them across
// suspensions. A rung is stored only once it plays.
QCoro::Task<void> applyQualityChoice(QualityChoiceSteps steps, QualityRung chosenRung, QualityRung previousRung) {
    steps.setRung(chosenRung);
    const SwitchOutcome first = co_await runSwitch(steps, chosenRung, false);
    // The rung is neither stored nor rolled back here, since the newer switch now decides.
    if (first.overtaken) {
        logLine(QStringLiteral("[PlayerScreen] Quality change to ") + chosenRung.label +
                QStringLiteral(" abandoned: another source switch took over"));
        co_return;
    }
    if (!first.failure) {
        co_await persistQuietly(steps, chosenRung);
        co_return;
    }

    qWarning().noquote() << QStringLiteral("[PlayerScreen] Quality change to ") + chosenRung.label +
                                QStringLiteral(" failed: ") + describeException(first.failure);
    // The failure may arrive after something newer began; restoring the old rung would then
    // override it.
    if (!steps.isCurrent()) co_return;
    steps.setRung(previousRung);
    const SwitchOutcome second = co_await runSwitch(steps, previousRung, true);
    if (second.overtaken) {
        logLine(QStringLiteral("[PlayerScreen] Restoring ") + previousRung.label +
                QStringLiteral(" abandoned: another source switch took over"));
        co_return;
    }
    if (!second.failure) {
        co_await persistQuietly(steps, previousRung);
        co_return;
    }
    qWarning().noquote() << QStringLiteral("[PlayerScreen] Restoring ") + previousRung.label +
                                QStringLiteral(" failed too: ") + describeException(second.failure);
    // Reports the failure of the restore; the first one is only logged.
    if (steps.isCurrent()) steps.onError(second.failure);
}

// A direct plan never equals an HLS plan: one of the two pointers is then null.
bool sameDelivery(const PlaybackPlan& a, const PlaybackPlan& b) {
    if (std::holds_alternative<DirectPlayPlan>(a) && std::holds_alternative<DirectPlayPlan>(b)) return true;
    const auto* ha = std::get_if<HlsPlan>(&a);
    const auto* hb = std::get_if<HlsPlan>(&b);
    return ha && hb && ha->strategy == hb->strategy && ha->rung == hb->rung;
}

bool qualityPickNeedsReopen(const std::optional<PlaybackPlan>& currentPlan, bool isFallback,
                            const PlaybackPlan& newPlan) {
    // While a fallback plays, a pick always reopens, even if the plan is the same.
    if (isFallback || !currentPlan) return true;
    return !sameDelivery(newPlan, *currentPlan);
}

// Auto stays auto whatever is delivered. Otherwise the effective rung wins: a chosen 1080p
// delivered as 720p shows 720p.
QualityRung qualityControlRung(const std::optional<QualityRung>& effectiveRung, const QualityRung& chosenRung) {
    if (chosenRung.isAuto()) return QualityRung::autoRung();
    return effectiveRung ? *effectiveRung : chosenRung;
}

bool qualityControlAvailable(bool playingLocalFile, const std::optional<PlaybackPlan>& plan,
                             std::optional<int> videoHeight) {
    if (playingLocalFile || !plan) return false;
    const auto* hls = std::get_if<HlsPlan>(&*plan);
    // Direct play and copy always have the control; a transcode needs at least one adaptive rung
    // for its height.
    if (!hls || hls->strategy == HlsStrategy::copy) return true;
    return !deriveAdaptiveLadder(videoHeight).empty();
}

std::vector<QualityRung> offeredQualityLadder(const std::optional<PlaybackOffer>& offer) {
    if (!offer || !offersTranscode(offer->strategies)) return {QualityRung::original()};
    return deriveQualityLadder(offer->height);
}

QString ResumePlan::toString() const {
    return QStringLiteral("ResumePlan(%1s)").arg(std::chrono::duration_cast<std::chrono::seconds>(position).count());
}

// An empty result means do not start: the screen is gone or the question was dismissed. An
// override skips the question, and declining it gives position zero.
QCoro::Task<std::optional<ResumePlan>> resolveResumePlan(AskResume askResume, bool mounted,
                                                         std::optional<microseconds> realDuration,
                                                         std::optional<int> resumeOverrideSeconds,
                                                         std::optional<int> savedPositionSeconds) {
    using std::chrono::seconds;
    if (!mounted) co_return std::nullopt;
    if (resumeOverrideSeconds) co_return ResumePlan{seconds(*resumeOverrideSeconds)};
    // With an unknown duration nothing is asked and the default plan is used.
    if (savedPositionSeconds && realDuration && shouldOfferResume(realDuration, *savedPositionSeconds)) {
        const int durationSeconds = static_cast<int>(std::chrono::duration_cast<seconds>(*realDuration).count());
        const std::optional<bool> answer = co_await askResume(*savedPositionSeconds, durationSeconds);
        if (!answer) co_return std::nullopt;
        co_return ResumePlan{*answer ? microseconds(seconds(*savedPositionSeconds)) : microseconds(0)};
    }
    co_return ResumePlan{};
}

// Only a windowed stream can need a restart. With an offset of 600 s and a player duration of 120
// s, a real target of 500 s restarts, a player target of 140 s does not, and 151 s does. With no
// known duration, only a seek before the window restarts.
bool shouldRestartForSeek(bool fullPlaylist, bool directPlay, microseconds playerTarget, microseconds realTarget,
                          std::optional<microseconds> playerDuration, microseconds startOffset) {
    using namespace std::chrono_literals;
    if (directPlay || fullPlaylist) return false;
    if (realTarget < startOffset) return true;
    return playerDuration && playerTarget > *playerDuration + 30s;
}

EngineMedia mediaStartingAt(QString url, QMap<QString, QString> headers, microseconds start) {
    EngineMedia media{std::move(url), std::move(headers), std::nullopt, false};
    // A zero or negative start leaves the field empty.
    if (start.count() >= 1) media.start = start;
    return media;
}

}  // namespace tavro
