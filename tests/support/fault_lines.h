#pragma once

// The lines of an application's output that show a fault, for every test
// that reads such output: the journeys (the executable's log), the window
// tests' captures (ui_capture.h) and the window tests' own processes
// (log_fault_watch.h).
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tavro::test {

// A QML handler's owner destroyed under it, heap damage found by the C
// library, a sanitizer report, a crash report, a QML expression that failed
// (TypeError, ReferenceError).
inline QStringList faultLines(const QString& log) {
    static const QRegularExpression fault(
        QStringLiteral("destroyed while|malloc\\(\\)|free\\(\\)|Sanitizer|runtime error:|double free|"
                       "Segmentation fault|Aborted|Caught error:|TypeError|ReferenceError"));
    QStringList out;
    for (const QString& line : log.split(u'\n'))
        if (fault.match(line).hasMatch()) out << line;
    return out;
}

// Qt's warnings of a binding or a layout that fed itself ("Binding loop
// detected", "Polish loop detected") from any QML file.
inline QStringList loopLines(const QString& log) {
    static const QRegularExpression loop(QStringLiteral("Binding loop detected|Polish loop detected"));
    QStringList out;
    for (const QString& line : log.split(u'\n'))
        if (loop.match(line).hasMatch()) out << line;
    return out;
}

// Both of the above, in the order they were written.
inline QStringList faultOrLoopLines(const QString& log) {
    QStringList out;
    for (const QString& line : log.split(u'\n'))
        if (!faultLines(line).isEmpty() || !loopLines(line).isEmpty()) out << line;
    return out;
}

}  // namespace tavro::test
