#pragma once

// Fetches a URL with curl while the event loop keeps turning (the server
// asked may live in this process): the status, the body and the answer's
// head lower-cased.
#include "tests/support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

namespace tavro::test {

struct CurlAnswer {
    int status = 0;
    QByteArray body;
    QByteArray headers;
};

inline CurlAnswer curlFetch(const QString& url, const QStringList& extra = {},
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QTemporaryDir dir;
    const QString headerFile = dir.filePath(QStringLiteral("head"));
    QProcess process;
    QStringList args{QStringLiteral("-s"), QStringLiteral("-D"), headerFile, QStringLiteral("-w"), QStringLiteral("\n%{http_code}")};
    args << extra << url;
    process.start(QStringLiteral("curl"), args);
    spinUntil([&] { return process.state() == QProcess::NotRunning; }, limit);
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype cut = out.lastIndexOf('\n');
    CurlAnswer answer{out.mid(cut + 1).toInt(), out.left(cut), {}};
    QFile head(headerFile);
    if (head.open(QIODevice::ReadOnly)) answer.headers = head.readAll().toLower();
    return answer;
}

}  // namespace tavro::test
