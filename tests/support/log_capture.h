#pragma once

// Collects the lines written through Qt's message functions while it lives,
// instead of printing them. One at a time. Lines may come from any thread.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavro::test {

class LogCapture {
public:
    LogCapture() {
        linesSlot().clear();
        previous_ = qInstallMessageHandler(&LogCapture::collect);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return linesSlot(); }
    QString joined() const {
        QMutexLocker lock(&mutex());
        return linesSlot().join(QLatin1Char('\n'));
    }

private:
    static QStringList& linesSlot() {
        static QStringList lines;
        return lines;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
        QMutexLocker lock(&mutex());
        linesSlot() << message;
    }

    QtMessageHandler previous_;
};

}  // namespace tavro::test
