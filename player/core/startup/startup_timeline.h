#pragma once

// Named elapsed-time marks of a run (start-up, a playback), logged once.
#include <QElapsedTimer>
#include <QString>

#include <utility>
#include <vector>

namespace tavro {

class StartupTimeline {
public:
    explicit StartupTimeline(QString label);

    // The process's timeline "startup"; its clock starts on first use.
    static StartupTimeline& app();

    // Stores the elapsed milliseconds under `name` unless the name has a mark
    // already (the first one wins); answers the stored value.
    qint64 mark(const QString& name);
    // "label: name=ms name=ms ...", marks in the order they were set.
    QString summary() const;
    // The first call writes the summary to the log; later calls do nothing.
    void logOnce();

    const std::vector<std::pair<QString, qint64>>& marks() const { return marks_; }

private:
    QString label_;
    std::vector<std::pair<QString, qint64>> marks_;
    QElapsedTimer clock_;
    bool logged_ = false;
};

}  // namespace tavro
