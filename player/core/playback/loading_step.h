#pragma once

#include "player/domain/enum_names.h"

#include <QHash>
#include <QString>

namespace tavro {

// In this order.
enum class LoadingStepKind { startingStream, preparingStream, startingTranscode, connectingP2p, checkingCompatibility };
TAVRO_ENUM_NAMES(LoadingStepKind, "startingStream", "preparingStream", "startingTranscode", "connectingP2p",
                 "checkingCompatibility");

// One step of opening a stream: the percentage for preparingStream, the attempt
// and its limit for startingTranscode.
struct LoadingStep {
    LoadingStepKind kind = LoadingStepKind::startingStream;
    int percent = 0;
    int attempt = 0;
    int maxAttempts = 0;

    // "LoadingStep(<kind>, <percent>%, <attempt>/<maxAttempts>)"
    QString toString() const {
        return QStringLiteral("LoadingStep(%1, %2%, %3/%4)").arg(toName(kind)).arg(percent).arg(attempt).arg(maxAttempts);
    }
    friend bool operator==(const LoadingStep&, const LoadingStep&) = default;
};

inline size_t qHash(const LoadingStep& step, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(step.kind), step.percent, step.attempt, step.maxAttempts);
}

}  // namespace tavro
