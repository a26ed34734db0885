#pragma once

// Fetching a URL with curl from a benchmark while the event loop keeps
// turning, so that a server in the same process can answer it.
#include <QEventLoop>
#include <QProcess>
#include <QString>

namespace tavro::bench {

// Answers the bytes curl received into `outPath` (or -1 when it failed).
inline qint64 curlDownload(const QString& url, const QString& outPath = QStringLiteral("/dev/null")) {
    QProcess curl;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    curl.start(QStringLiteral("curl"), {"-sS", "-o", outPath, "-w", "%{size_download}", url});
    if (!curl.waitForStarted(5000)) return -1;
    if (curl.state() != QProcess::NotRunning) loop.exec();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) return -1;
    return curl.readAllStandardOutput().toLongLong();
}

}  // namespace tavro::bench
