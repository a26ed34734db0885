#pragma once

// tavro-peer-app as a child process: one JSON answer per command, its
// "push" lines kept aside. Its standard output carries nothing else; any
// other line there fails the test, as a line an answer could get lost in.
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/foundation/json/json.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QList>

#include <memory>

#include <chrono>
#include <optional>

namespace tavro::test {

class PeerAppProcess {
public:
    // With `ownSession` it runs under a D-Bus session of its own, where
    // --keyring-home starts its keyring.
    explicit PeerAppProcess(const QStringList& arguments,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                            bool ownSession = false) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setProcessEnvironment(environment);
        const QString program = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/tavro-peer-app");
        if (ownSession)
            process_.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), program} + arguments);
        else
            process_.start(program, arguments);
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
    // Told to quit first, so that a session's bus and keyring end with it.
    ~PeerAppProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (process_.waitForFinished(15000)) return;
        process_.kill();
        process_.waitForFinished();
    }
    Json ask(const QByteArray& command) {
        using namespace std::chrono_literals;
        process_.write(command + '\n');
        QByteArray line;
        QByteArrayList passedOver;
        spinUntil([&] {
            buffer_ += process_.readAllStandardOutput();
            for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
                line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                if (line.startsWith('{')) return true;
                if (line.startsWith("push {")) {
                    pushes_ << parseJson(line.mid(5).toStdString());
                } else {
                    ADD_FAILURE() << "a line that is neither an answer nor a push, before the answer to \""
                                  << command.toStdString() << "\": " << line.toStdString();
                    passedOver << line;
                }
            }
            line.clear();
            return false;
        }, 120s);
        if (line.isEmpty()) {
            // Says what came instead, so that a lost answer can be told from a
            // device that stopped answering.
            ADD_FAILURE() << "no answer to \"" << command.toStdString() << "\" in 120 s (running: "
                          << (process_.state() == QProcess::Running) << "); other lines: "
                          << passedOver.join(" | ").toStdString() << "; unfinished: " << buffer_.toStdString();
            return Json(nullptr);
        }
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

// What the device's own keyring holds under `key` of the application's
// service, read with secret-tool on the device's session bus: empty when
// nothing is stored, none when the device named no bus or the tool failed.
inline std::optional<QString> keyringValue(PeerAppProcess& device, const QString& key) {
    const Json status = device.ask("status");
    const std::string bus = status.is_object() ? status.value("bus", std::string()) : std::string();
    if (bus.empty()) return std::nullopt;
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Tavro Player"), QStringLiteral("user"), key});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}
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
