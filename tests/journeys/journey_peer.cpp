/*
 * Puts a second device beside the application and pairs the two through the application's window.
 * PeerWorld holds the relay and the lookup service, and has to be started before its addresses are
 * handed out. OtherDevice is a child process that takes commands on its standard input and answers
 * in JSON lines. pairThroughSheet carries the code from the window to that process, then goes back
 * to the window to see the pairing arrive.
 */
#include "tests/journeys/journey_peer.h"

#include "tests/support/run_task.h"
#include "tests/support/test_time.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tavro::test {

namespace {
using namespace std::chrono_literals;
QString q(const char* text) { return QString::fromUtf8(text); }
}  // namespace

PeerWorld::PeerWorld(const char* name) : relay_(name) {
    // The handler keeps a pointer to this object and answers from its public `titles`, so films
    // set there later are found too.
    service_.server().onRequest("GET", "/tmdb/*", [this](const RecordedRequest& r) { return titles.answer(r); });
}

bool PeerWorld::start() {
    if (!relay_.process()) {
        ADD_FAILURE() << "tavro-relay did not start (openssl makes its certificate)";
        return false;
    }
    if (!service_.start()) {
        ADD_FAILURE() << "the relay service did not start";
        return false;
    }
    // The service is told of the relay last, once both are known to run.
    service_.setRelays({relayUrl()});
    return true;
}

QMap<QString, QString> PeerWorld::appEnvironment(const QString& startLocation) const {
    return {{q("TAVRO_RELAY_ORIGIN"), service_.origin()}, {q("TAVRO_START_LOCATION"), startLocation}};
}

OtherDevice::OtherDevice(const QString& store, const PeerWorld& world) {
    // The child's error output goes straight to this process's own, which leaves only standard
    // output for ask() to read.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its pairing codes resolve at the relay service the application uses.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // setProcessEnvironment replaces the whole environment, so the child gets a copy of this one
    // with a single value changed.
    env.insert(q("TAVRO_RELAY_ORIGIN"), world.serviceOrigin());
    process_.setProcessEnvironment(env);
    process_.start(qEnvironmentVariable("TAVRO_BINARY_DIR") + q("/bin/tavro-peer-app"),
                   {q("--store"), store, q("--relay"), world.relayUrl(), q("--relay-service"), world.serviceOrigin(),
                    q("--memory-keyring")});
}

// Asks the child to quit and gives it ten seconds before killing it; the last wait lets the killed
// process be collected before process_ is destroyed.
OtherDevice::~OtherDevice() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

QJsonObject OtherDevice::ask(const QByteArray& command) {
    process_.write(command + '\n');
    QJsonObject answer;
    // buffer_ outlives the call because output arrives in arbitrary pieces: a first half like
    // {"ok":tr stays there until the rest and its newline come. Whatever follows the answer is
    // kept for the next call.
    spinUntil([&] {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            // Lines that do not start with a brace are dropped, so other output of the child is
            // not taken for an answer.
            if (!line.startsWith('{')) continue;
            answer = QJsonDocument::fromJson(line).object();
            return true;
        }
        return false;
    }, scaledTimeout(120s));
    return answer;
}

std::optional<Pairing> pairThroughSheet(JourneyApp& app, OtherDevice& other) {
    if (!app.clickItem(q("connections-show-code"))) return std::nullopt;
    const auto offered = app.waitFor(q("the offered code"), [](const Observation& o) {
        return o.item(q("pair-active-code")) && o.item(q("pair-active-qr-image"));
    }, 90s);
    if (!offered) return std::nullopt;
    app.keep(*offered, q("offer"));
    QString shown;
    for (const auto& t : offered->texts)
        if (t.objectName == q("pair-active-code")) shown = t.text;
    // The expected form is three characters, a hyphen and three more, such as "ABC-DEF".
    if (shown.size() != 7 || shown[3] != u'-') {
        ADD_FAILURE() << "the code reads \"" << shown.toStdString() << "\": " << offered->describe().toStdString();
        return std::nullopt;
    }
    Pairing pairing{*offered, QString(shown).remove(u'-'), {}};

    // "ABCDEF" becomes "abc-def", so the join also shows that the other device accepts the code in
    // lower case.
    const QString typed = pairing.code.left(3).toLower() + u'-' + pairing.code.mid(3).toLower();
    const QJsonObject joined = other.ask("join " + typed.toUtf8());
    // A missing "ok" reads as false, so the empty object of a timed-out ask() ends here too.
    if (!joined.value(q("ok")).toBool()) {
        ADD_FAILURE() << "join: " << QJsonDocument(joined).toJson().toStdString();
        return std::nullopt;
    }
    // Joining started its peer host: its node id is known now.
    pairing.otherNode = other.ask("status").value(q("nodeId")).toString();
    if (pairing.otherNode.isEmpty()) {
        ADD_FAILURE() << "the other device has no node id after joining";
        return std::nullopt;
    }
    const auto announced = app.waitFor(q("the pairing announced"), [](const Observation& o) {
        return o.textContaining(q("Synced with ")) != nullptr && !o.item(q("pair-sheet"));
    });
    if (!announced) return std::nullopt;
    app.keep(*announced, q("announced"));
    // The row's name contains the node id, which is why the status was asked for before this wait.
    const auto listed = app.waitFor(q("the other device among the devices"), [&](const Observation& o) {
        return o.item(q("connections-device-") + pairing.otherNode) != nullptr;
    });
    if (!listed) return std::nullopt;
    EXPECT_TRUE(listed->shows(q("PAIRED DEVICES"))) << listed->describe().toStdString();
    return pairing;
}

std::optional<Pairing> startPaired(JourneyApp& app, const PeerWorld& world, OtherDevice& other) {
    // start() returns a failure text, so a value here means the application did not come up.
    if (auto failure = app.start(world.appEnvironment(q("/sources/manage")))) {
        ADD_FAILURE() << failure->toStdString();
        return std::nullopt;
    }
    if (!app.waitForItem(q("connections-pair-cta"))) return std::nullopt;
    return pairThroughSheet(app, other);
}

}  // namespace tavro::test
