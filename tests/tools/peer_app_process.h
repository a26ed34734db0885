#pragma once

// tavro-peer-app as a child process: one JSON answer per command. Lines of
// the library's log share its standard output and are passed over; the app's
// "push" lines are kept aside.
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/foundation/json/json.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QList>

#include <memory>

#include <chrono>

namespace tavro::test {

class PeerAppProcess {
public:
    explicit PeerAppProcess(const QStringList& arguments,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setProcessEnvironment(environment);
        process_.start(qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/tavro-peer-app"), arguments);
    }
    // An app over the store folder, its secrets in memory, on a relay.
    static std::unique_ptr<PeerAppProcess> over(const QString& store, const QString& relayUrl,
                                                const QString& relayServiceOrigin,
                                                const QProcessEnvironment& environment) {
        return std::make_unique<PeerAppProcess>(
            QStringList{QStringLiteral("--store"), store, QStringLiteral("--relay"), relayUrl,
                        QStringLiteral("--relay-service"), relayServiceOrigin, QStringLiteral("--memory-keyring")},
            environment);
    }
    ~PeerAppProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    Json ask(const QByteArray& command) {
        using namespace std::chrono_literals;
        process_.write(command + '\n');
        QByteArray line;
        spinUntil([&] {
            buffer_ += process_.readAllStandardOutput();
            for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
                line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                if (line.startsWith('{')) return true;
                if (line.startsWith("push {")) pushes_ << parseJson(line.mid(5).toStdString());
            }
            line.clear();
            return false;
        }, 120s);
        if (line.isEmpty()) return Json(nullptr);
        return parseJson(line.toStdString());
    }
    // The process id, for stopping and continuing it.
    qint64 processId() const { return process_.processId(); }
    // The push lines read so far.
    const QList<Json>& pushes() const { return pushes_; }

    int quit() {
        using namespace std::chrono_literals;
        process_.write("quit\n");
        spinUntil([&] { return process_.state() == QProcess::NotRunning; }, 30s);
        return process_.exitCode();
    }

private:
    QProcess process_;
    QByteArray buffer_;
    QList<Json> pushes_;
};

// The text of a JSON string, empty for anything else.
inline std::string jsonText(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Starts `node` as the own server's node on the relay, answering the code
// "CODE-1" (its claim published at the relay service) with the server's
// tokens "media-1", "access-1", "device-1"; answers the node's address, empty
// when it did not start.
inline QString startOwnServerNode(TavroPeerProcess& node, const QString& relayUrl, const QString& serverOrigin,
                                  const QString& relayServiceOrigin) {
    const QString address = node.start({QStringLiteral("--relay"), relayUrl, QStringLiteral("--pair-code"),
                                        QStringLiteral("CODE-1"), QStringLiteral("--tokens"),
                                        QStringLiteral("media-1,access-1,device-1"), QStringLiteral("--node-of"),
                                        serverOrigin});
    if (!address.isEmpty())
        runTask(RelayApiClient(relayServiceOrigin).publishClaimCode(QStringLiteral("CODE-1"), QStringLiteral("home1"), address));
    return address;
}

}  // namespace tavro::test
