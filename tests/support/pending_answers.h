#pragma once

// Requests of an in-process peer link waiting for their answers: a request
// gets an id, the sender waits on it, and the receiving side's answer by that
// id resumes the sender.
#include "player/foundation/async/completer.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tavro::test {

template <typename Response>
class PendingAnswers {
public:
    // A new request id; wait(id) then waits for its answer.
    QString open() {
        const QString id = QString::number(++nextId_);
        pending_[id] = std::make_shared<Pending>();
        return id;
    }
    // The answer may have come already (the receiving side answered inside
    // the emission of the request).
    QCoro::Task<Response> wait(QString requestId) {
        std::shared_ptr<Pending> pending = pending_.at(requestId);
        co_await pending->done.future();
        pending_.erase(requestId);
        Response answer = *pending->answer;
        co_return answer;
    }
    // Resumes the request's sender; nothing for an unknown or answered id.
    void answer(const QString& requestId, const Response& response) {
        const auto found = pending_.find(requestId);
        if (found == pending_.end() || found->second->answer) return;
        found->second->answer = response;
        found->second->done.complete();
    }

private:
    struct Pending {
        Completer done;
        std::optional<Response> answer;
    };
    std::map<QString, std::shared_ptr<Pending>> pending_;
    int nextId_ = 0;
};

}  // namespace tavro::test
