#pragma once

// A fake server of tests/tools (tavro-fake-server unless named) as a child
// process on loopback, changed through lines on its input while it runs.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::test {

class FakeServerProgram {
public:
    // `program`: the tool's name beside this test program.
    explicit FakeServerProgram(QString program = QStringLiteral("tavro-fake-server")) : program_(std::move(program)) {}
    ~FakeServerProgram();
    FakeServerProgram(const FakeServerProgram&) = delete;
    FakeServerProgram& operator=(const FakeServerProgram&) = delete;

    // Starts it with `args`; the failure, or none once it listens.
    std::optional<QString> start(const QStringList& args = {});
    // "http://127.0.0.1:<port>".
    QString origin() const { return origin_; }
    // Sends one command and waits until the server has applied it.
    bool command(const QString& line);
    // Everything it printed so far (a command's answer lines come before its "done").
    QString output() const { return output_; }

private:
    QString program_;
    QProcess process_;
    QString output_;
    QString origin_;
};

}  // namespace tavro::test
