/*
 * The scripting calls fill a map from operation name to a coroutine, a later script for a name
 * replacing the earlier one. request extracts the name from the document, logs the call, then
 * awaits the matching coroutine. The log comes first, so unscripted and failing operations are
 * also found by callsOf and operations.
 */
#pragma once

// An own-server client that answers GraphQL operations in process, by
// operation name, and records every request (name and variables) in order.
// Unscripted operations fail with SourceException(server).
#include "player/core/sources/tavro/tavro_client.h"
#include "player/foundation/async/completer.h"

#include <QRegularExpression>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace tavro::test {

struct GqlCall {
    QString operation;
    Json variables;
    std::optional<std::chrono::milliseconds> timeout;
};

class ScriptedTavroClient : public TavroClient {
public:
    using Answer = std::function<QCoro::Task<Json>(const Json& variables)>;

    // The operation name of a document ("query X(...)" or "mutation X").
    static QString operationOf(const QString& document) {
        // "query Home($id: ID!)" gives "Home". An anonymous query, or one with anything but
        // whitespace before the keyword, does not match and gives an empty name.
        static const QRegularExpression name(QStringLiteral("^\\s*(?:query|mutation)\\s+([A-Za-z0-9_]+)"));
        const auto match = name.match(document);
        return match.hasMatch() ? match.captured(1) : QString();
    }

    // Answers `operation` with `data` every time.
    void answer(const QString& operation, Json data) {
        answers_[operation] = [data](const Json&) -> QCoro::Task<Json> { co_return Json(data); };
    }
    void answerWith(const QString& operation, Answer answer) { answers_[operation] = std::move(answer); }
    void fail(const QString& operation, std::function<void()> thrower) {
        // The thrower runs when the operation is requested, so its exception reaches whoever
        // awaits that request. Should it return without throwing, the answer is a null Json.
        answers_[operation] = [thrower](const Json&) -> QCoro::Task<Json> {
            thrower();
            co_return Json();
        };
    }

    QCoro::Task<Json> request(QString document, Json variables,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) override {
        const QString operation = operationOf(document);
        calls.push_back(GqlCall{operation, variables, timeout});
        auto it = answers_.find(operation);
        if (it == answers_.end())
            throw SourceException(SourceErrorKind::server, QStringLiteral("no answer for ") + operation);
        // A lambda coroutine reads its captures from the closure, so this copy must live until the
        // await ends. It also survives the operation being scripted anew in the meantime.
        auto answer = it->second;
        co_return co_await answer(variables);
    }
    QCoro::Task<TavroCredentials> credentials() override {
        // Stays in force until the test resets it: each call throws a copy.
        if (credentialsFailure) throw *credentialsFailure;
        co_return TavroCredentials(creds);
    }
    QCoro::Task<std::optional<QString>> ensureValidMediaToken() override { co_return std::optional<QString>(mediaToken); }
    const SourceStatusNotifier& connectionStatus() const override { return status; }

    // The calls of one operation, in order.
    std::vector<GqlCall> callsOf(const QString& operation) const {
        // Returned by value, so the result does not change while further requests are logged.
        std::vector<GqlCall> out;
        for (const auto& call : calls)
            if (call.operation == operation) out.push_back(call);
        return out;
    }
    QStringList operations() const {
        QStringList out;
        for (const auto& call : calls) out << call.operation;
        return out;
    }

    std::vector<GqlCall> calls;
    TavroCredentials creds;
    std::optional<SourceException> credentialsFailure;
    std::optional<QString> mediaToken;
    SourceStatusNotifier status;

private:
    std::map<QString, Answer> answers_;
};

}  // namespace tavro::test
