/*
 * Collects named times in milliseconds, counted from the timeline's construction, and writes them
 * as one log line. Marks stay in the order they were first set, because a repeated name returns
 * the stored value and adds nothing.
 */
#include "player/core/startup/startup_timeline.h"

#include <QDebug>

namespace tavro {

StartupTimeline::StartupTimeline(QString label) : label_(std::move(label)) { clock_.start(); }

StartupTimeline& StartupTimeline::app() {
    // Deliberately not deleted, so the reference stays valid while static objects are destroyed.
    static auto* timeline = new StartupTimeline(QStringLiteral("startup"));
    return *timeline;
}

qint64 StartupTimeline::mark(const QString& name) {
    for (const auto& [existing, ms] : marks_) {
        if (existing == name) return ms;
    }
    const qint64 ms = clock_.elapsed();
    marks_.emplace_back(name, ms);
    return ms;
}

QString StartupTimeline::summary() const {
    QStringList parts;
    for (const auto& [name, ms] : marks_) parts << name + u'=' + QString::number(ms);
    return label_ + QStringLiteral(": ") + parts.join(u' ');
}

void StartupTimeline::logOnce() {
    if (logged_) return;
    logged_ = true;
    qInfo().noquote() << summary();
}

}  // namespace tavro
