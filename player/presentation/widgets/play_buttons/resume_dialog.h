#pragma once

#include <QCoro/QCoroTask>

#include <optional>

class QQuickItem;

namespace tavro {

// Asks whether to resume at the stored position: true resume, false start
// over, none when closed otherwise. A tap outside does not close it; "Resume"
// has the keyboard focus when it opens.
QCoro::Task<std::optional<bool>> showResumeDialog(QQuickItem* context, int positionSeconds, int durationSeconds);

}  // namespace tavro
