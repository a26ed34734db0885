#pragma once

#include "player/domain/quality_rung.h"

#include <optional>

namespace tavro {

// The quality shown in statistics: the chosen rung and, for Auto, the rung in
// effect.
struct StatsQuality {
    QualityRung chosen = QualityRung::autoRung();
    std::optional<QualityRung> effective;
    friend bool operator==(const StatsQuality&, const StatsQuality&) = default;
};

enum class SubtitleNotice { notCarried, imageOnlyAtOriginal, loadFailed, preparingImage };

enum class SubtitleDelayNoticeKind { adjusted, afterSave, saved, savedLater, saveFailed };

struct SubtitleDelayNotice {
    SubtitleDelayNoticeKind kind = SubtitleDelayNoticeKind::adjusted;
    qint64 delayMs = 0;
    friend bool operator==(const SubtitleDelayNotice&, const SubtitleDelayNotice&) = default;
};

}  // namespace tavro
