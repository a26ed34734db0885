#pragma once

// Runs command-line tools (curl, ffmpeg, ffprobe) from a test while the event
// loop keeps going, so that servers living on the test's thread answer them.
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <vector>

namespace tavro::test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the event loop (which serves the requests: the server lives on this
// thread) until every process has ended or the limit passes.
inline bool waitForProcesses(const std::vector<QProcess*>& processes, std::chrono::milliseconds limit) {
    QEventLoop loop;
    auto allDone = [&] {
        for (QProcess* p : processes)
            if (p->state() != QProcess::NotRunning) return false;
        return true;
    };
    for (QProcess* p : processes)
        QObject::connect(p, &QProcess::finished, &loop, [&] {
            if (allDone()) loop.quit();
        });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!allDone()) loop.exec();
    return allDone();
}

inline ToolRun runTool(const QString& program, const QStringList& args, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    QProcess process;
    process.start(program, args);
    ToolRun result;
    if (!process.waitForStarted(5000)) return result;
    if (!waitForProcesses({&process}, limit)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace tavro::test
