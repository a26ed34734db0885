#pragma once

// The cast receiver of receiver.js beside this file, run by node on a
// loopback address with a certificate made for it (openssl req -x509). The
// TLS framing comes from the npm package "castv2" that
// scripts/install_npm_tools puts under build/npm-tools; without node, openssl
// or that package, `missing()` says which, for the test to skip with.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <optional>

namespace tavro::test {

class CastReceiverProcess {
public:
    static QString script() {
        return qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/fakes/cast_receiver/receiver.js");
    }
    static QString modules() {
        return qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/build/npm-tools/node_modules");
    }
    static std::optional<QString> missing() {
        for (const char* tool : {"node", "openssl", "ffprobe"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
        if (!QFile::exists(modules() + QStringLiteral("/castv2/package.json")))
            return QStringLiteral("the npm package castv2 is not installed (scripts/install_npm_tools)");
        return std::nullopt;
    }

    // Starts the receiver on `host` (a 127.0.0.x address) with the flags of
    // receiver.js; `error()` is empty once it listens.
    explicit CastReceiverProcess(const QString& host, const QStringList& flags = {}) : host_(host) {
        const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
        const QString key = dir_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
                       "2", "-subj", "/CN=cast-receiver", "-keyout", key, "-out", cert});
        if (!openssl.waitForFinished(20'000) || openssl.exitCode() != 0) {
            error_ = QStringLiteral("openssl could not make a certificate: ") +
                     QString::fromUtf8(openssl.readAllStandardError());
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), modules());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("node"),
                       QStringList{script(), "--host", host, "--cert", cert, "--key", key} + flags);
        QElapsedTimer waited;
        waited.start();
        while (port_ == 0 && waited.elapsed() < 20'000) {
            if (!process_.waitForReadyRead(200) && process_.state() == QProcess::NotRunning) break;
            readOutput();
        }
        if (port_ == 0) error_ = QStringLiteral("the receiver did not start: ") + QString::fromUtf8(output_);
    }
    ~CastReceiverProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process_.processId()), SIGCONT);
        process_.kill();
        process_.waitForFinished(5000);
    }
    CastReceiverProcess(const CastReceiverProcess&) = delete;
    CastReceiverProcess& operator=(const CastReceiverProcess&) = delete;

    bool running() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    const QString& host() const { return host_; }
    quint16 port() const { return port_; }
    QString hostPort() const { return host_ + QLatin1Char(':') + QString::number(port_); }

    // Every line the receiver printed so far ("recv <ns> <type>", "load <type> <url>", ...).
    QStringList lines() {
        readOutput();
        return QString::fromUtf8(output_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The lines that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix) {
        QStringList found;
        for (const QString& line : lines())
            if (line.startsWith(prefix)) found << line;
        return found;
    }

    // SIGSTOP and SIGCONT: a receiver that hangs without closing its sockets.
    void freeze() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(process_.processId()), SIGCONT); }

private:
    void readOutput() {
        output_ += process_.readAll();
        if (port_ != 0) return;
        for (const QByteArray& line : output_.split('\n'))
            if (line.startsWith("listening ")) port_ = quint16(line.mid(10).trimmed().toUInt());
    }

    QTemporaryDir dir_;
    QProcess process_;
    QString host_;
    quint16 port_ = 0;
    QString error_;
    QByteArray output_;
};

}  // namespace tavro::test
