#pragma once

// Collects the lines written through Qt's message functions while it lives.
// Lines may come from any thread. By default every line is kept and none is
// printed; a capture made with `passOn` prints each line as before (through
// the handler it replaced) and `keep` chooses what it keeps of each (the
// fault watch of the window tests keeps only the fault lines). Captures nest:
// the newest takes the lines, and the one before it takes them again once it
// is gone.
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <functional>

namespace tavro::test {

class LogCapture {
public:
    struct Options {
        bool passOn = false;
        // What to keep of a line; unset keeps the line itself.
        std::function<QStringList(const QString&)> keep;
    };

    LogCapture() : LogCapture(Options{}) {}
    explicit LogCapture(Options options) : options_(std::move(options)) {
        outer_ = current().exchange(this);
        previous_ = qInstallMessageHandler(&LogCapture::collect);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current().store(outer_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    QString joined() const {
        QMutexLocker lock(&mutex_);
        return lines_.join(QLatin1Char('\n'));
    }
    // The lines kept so far, which it then forgets.
    QStringList take() {
        QMutexLocker lock(&mutex_);
        QStringList out;
        out.swap(lines_);
        return out;
    }

private:
    static std::atomic<LogCapture*>& current() {
        static std::atomic<LogCapture*> capture{nullptr};
        return capture;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogCapture* capture = current().load()) capture->receive(type, context, message);
    }
    void receive(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (options_.passOn) {
            if (previous_ == &LogCapture::collect && outer_) outer_->receive(type, context, message);
            else if (previous_) previous_(type, context, message);
            else fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        }
        const QStringList kept = options_.keep ? options_.keep(message) : QStringList{message};
        if (kept.isEmpty()) return;
        QMutexLocker lock(&mutex_);
        lines_ += kept;
    }

    Options options_;
    LogCapture* outer_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

}  // namespace tavro::test
