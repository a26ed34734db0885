#pragma once

// What the peer link's tests over real peers share: a tavro-peer run by the
// test, and the check of a file read through the local streaming proxy.
#include "player/core/p2p/native_p2p_service.h"
#include "tests/support/curl_fetch.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace tavro::test {

// A tavro-peer: started with its arguments, its "ready" line awaited for the
// node's address, told to quit (or killed) at the end.
class TavroPeerProcess {
public:
    ~TavroPeerProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Starts it and answers its endpoint address, or an empty text when it
    // was not ready in time (output() then says why).
    QString start(const QStringList& arguments) {
        const QString bin = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/tavro-peer");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(bin, arguments);
        QString ready;
        spinUntil([&] {
            output_ += process_.readAllStandardOutput();
            for (const QByteArray& line : output_.split('\n'))
                if (line.startsWith("ready ")) ready = QString::fromUtf8(line.mid(6));
            return !ready.isEmpty();
        }, std::chrono::seconds(120));
        return ready;
    }
    const QByteArray& output() const { return output_; }

    // One line of input, and the next line of output (after those awaited
    // before) that starts with `prefix`; empty when none came in time.
    void send(const QByteArray& line) { process_.write(line + '\n'); }
    QString await(const QByteArray& prefix, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
        QString found;
        spinUntil([&] {
            output_ += process_.readAllStandardOutput();
            for (qsizetype end = output_.indexOf('\n', read_); end >= 0; end = output_.indexOf('\n', read_)) {
                const QByteArray line = output_.mid(read_, end - read_);
                read_ = end + 1;
                if (line.startsWith(prefix)) {
                    found = QString::fromUtf8(line);
                    return true;
                }
            }
            return false;
        }, limit);
        return found;
    }

private:
    QProcess process_;
    QByteArray output_;
    qsizetype read_ = 0;
};

// A started peer service of this process over the test relay.
inline std::shared_ptr<NativeP2pService> startedPeer(const QString& relay) {
    NativeP2pServiceDeps deps;
    deps.identity = nullptr;
    deps.resolveRelays = [relay]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{relay}}; };
    auto service = std::make_shared<NativeP2pService>(deps);
    runTask(service->initialize(), std::chrono::seconds(120));
    spinUntil([&] { return service->nodeAddr().has_value(); }, std::chrono::seconds(120));
    return service;
}

// Writes `size` bytes of a pattern that repeats no short run to `path`;
// answers them (empty when the file could not be written).
inline QByteArray writePatternedFile(const QString& path, qsizetype size) {
    QByteArray content(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) content[i] = char((i * 7 + i / 4096) % 256);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != size) return {};
    return content;
}

// curl reads bytes 100 to 199 of `url`, then all of it: both the file's.
inline void expectRangeAndWholeRead(const QString& url, const QByteArray& content) {
    const CurlAnswer part = curlFetch(url, {QStringLiteral("-r"), QStringLiteral("100-199")}, std::chrono::seconds(120));
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == content.mid(100, 100));
    const CurlAnswer whole = curlFetch(url, {}, std::chrono::seconds(120));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), content.size());
    EXPECT_TRUE(whole.body == content);
}

}  // namespace tavro::test
