/*
 * Holds the parts of the session types that need no source: text and equality of a problem, the
 * thrown form of an issue, and the runner for side fetches that must not disturb each other.
 */
#include "player/presentation/screens/player/session/playback_session.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

QString PlaybackProblem::toString() const {
    QString inner;
    if (issue)
        inner = toName(*issue);
    else if (message)
        inner = *message;
    else if (error)
        inner = error->logText();
    return QStringLiteral("PlaybackProblem(") + inner + u')';
}

bool operator==(const PlaybackProblem& a, const PlaybackProblem& b) {
    // Two absent errors are equal, and one absent error differs from a present one. Two present
    // errors are compared by kind, fault, message and detail.
    auto sameError = [](const std::optional<SourceException>& x, const std::optional<SourceException>& y) {
        if (!x || !y) return !x && !y;
        return x->kind() == y->kind() && x->fault() == y->fault() && x->message() == y->message() &&
               x->detail() == y->detail();
    };
    return a.issue == b.issue && a.message == b.message && sameError(a.error, b.error);
}

PlaybackIssueException::PlaybackIssueException(PlaybackIssue issue)
    : issue_(issue), what_("PlaybackIssueException(" + toStdName(issue) + ")") {}

QCoro::Task<void> runIsolated(std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> fetches) {
    // Each fetch runs guarded in a task of its own; all start before any is
    // awaited.
    auto guarded = [](QString name, std::function<QCoro::Task<void>()> fetch) -> QCoro::Task<void> {
        // The failure is kept and logged here, so the task ends normally and the awaiting loop
        // below goes on to the next one. Name and fetch are taken by value because a coroutine
        // lambda reads its captures from its function object, which must outlive the wait.
        std::exception_ptr failure;
        try {
            co_await fetch();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qWarning().noquote() << QStringLiteral("[runIsolated] ") + name + QStringLiteral(" failed: ") +
                                        describeException(failure);
    };
    std::vector<QCoro::Task<void>> running;
    running.reserve(fetches.size());
    for (auto& [name, fetch] : fetches) running.push_back(guarded(name, fetch));
    for (auto& task : running) co_await std::move(task);
}

}  // namespace tavro
