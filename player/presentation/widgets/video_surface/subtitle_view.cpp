/*
 * Prepares subtitle text and scale, and passes padding from a controller to the one view attached
 * to it. View and controller point at each other; attaching a newer view redirects the controller,
 * while the older view keeps its own pointer but receives nothing more.
 */
#include "player/presentation/widgets/video_surface/subtitle_view.h"

#include <algorithm>
#include <cmath>

namespace tavro {

QString subtitleDisplayText(const QStringList& lines) {
    QStringList kept;
    for (const auto& line : lines) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) kept << t;
    }
    return kept.join(u'\n');
}

double subtitleAutoScale(double width, double height) {
    const double share = width * height / (1920.0 * 1080.0);
    // Infinite or NaN sizes fall back to full scale, because clamping cannot repair a NaN.
    if (!std::isfinite(share)) return 1;
    // The root turns an area share into a length factor: 960 × 540 is a quarter of the area and
    // gives 0.5.
    return std::sqrt(std::clamp(share, 0.0, 1.0));
}

TavroSubtitleViewState::~TavroSubtitleViewState() {
    if (controller_ && controller_->view_ == this) controller_->view_ = nullptr;
}

void TavroSubtitleViewState::setController(TavroSubtitleViewController* controller) {
    if (controller_ == controller) return;
    // A replaced view lets go of the controller only while it still holds it.
    if (controller_ && controller_->view_ == this) controller_->view_ = nullptr;
    controller_ = controller;
    if (controller_) controller_->view_ = this;
    Q_EMIT controllerChanged();
}

void TavroSubtitleViewState::applyPadding(std::optional<QMarginsF> padding, int durationMs) {
    liftPadding_ = padding;
    durationMs_ = durationMs;
    Q_EMIT paddingChanged();
}

void TavroSubtitleViewController::setPadding(QMarginsF insets, int durationMs) {
    if (view_) view_->applyPadding(insets, durationMs);
}

void TavroSubtitleViewController::resetPadding(int durationMs) {
    if (view_) view_->applyPadding(std::nullopt, durationMs);
}

}  // namespace tavro
