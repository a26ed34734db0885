#include "player/domain/media_source.h"

#include <stdexcept>

namespace tavro {

void SourceStatusNotifier::setValue(SourceConnectionStatus value) {
    if (m_value == value) return;
    m_value = value;
    Q_EMIT changed(value);
}

bool isFinishedPosition(int durationSeconds, int positionSeconds) {
    if (durationSeconds < 1) return false;
    return static_cast<double>(positionSeconds) / durationSeconds >= 0.9;
}

void requireTrendingKind(ItemKind kind) {
    if (kind != ItemKind::movie && kind != ItemKind::show) {
        throw std::invalid_argument("Invalid argument (kind): movie or show only");
    }
}

}  // namespace tavro
