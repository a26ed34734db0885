#pragma once

// tavro-peer-app as a child process: one JSON answer per command. Lines of
// the library's log and the app's "push" lines share its standard output and
// are passed over.
#include "player/foundation/json/json.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QProcessEnvironment>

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
            }
            line.clear();
            return false;
        }, 120s);
        if (line.isEmpty()) return Json(nullptr);
        return parseJson(line.toStdString());
    }
    int quit() {
        using namespace std::chrono_literals;
        process_.write("quit\n");
        spinUntil([&] { return process_.state() == QProcess::NotRunning; }, 30s);
        return process_.exitCode();
    }

private:
    QProcess process_;
    QByteArray buffer_;
};

}  // namespace tavro::test
