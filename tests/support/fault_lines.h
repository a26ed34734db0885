#pragma once

// The lines of an application's output that show a fault, for every test
// that reads such output: the journeys (the executable's log), the window
// tests' captures (ui_capture.h) and the window tests' own processes
// (log_fault_watch.h).
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace tavro::test {

// A QML handler's owner destroyed under it, heap damage found by the C
// library, a sanitizer report, a crash report, a QML expression that failed
// (TypeError, ReferenceError).
inline const QRegularExpression& faultPattern() {
    static const QRegularExpression fault(
        QStringLiteral("destroyed while|malloc\\(\\)|free\\(\\)|Sanitizer|runtime error:|double free|"
                       "Segmentation fault|Aborted|Caught error:|TypeError|ReferenceError"));
    return fault;
}

// Qt's warnings of a binding or a layout that fed itself ("Binding loop
// detected", "Polish loop detected") from any QML file.
inline const QRegularExpression& loopPattern() {
    static const QRegularExpression loop(QStringLiteral("Binding loop detected|Polish loop detected"));
    return loop;
}

// The lines of `log` that match any of `patterns`, in the order written.
inline QStringList linesMatching(const QString& log, std::initializer_list<const QRegularExpression*> patterns) {
    QStringList out;
    for (const QString& line : log.split(u'\n'))
        for (const QRegularExpression* pattern : patterns)
            if (pattern->match(line).hasMatch()) {
                out << line;
                break;
            }
    return out;
}

inline QStringList faultLines(const QString& log) { return linesMatching(log, {&faultPattern()}); }
inline QStringList loopLines(const QString& log) { return linesMatching(log, {&loopPattern()}); }
// Both of the above.
inline QStringList faultOrLoopLines(const QString& log) { return linesMatching(log, {&faultPattern(), &loopPattern()}); }

}  // namespace tavro::test
