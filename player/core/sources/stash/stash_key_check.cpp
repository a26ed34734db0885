/*
 * Sends the status query without a key and turns the outcome into an answer: success is false, an
 * unauthorized failure is true, and other failures are rethrown because they say nothing about the
 * key.
 */
#include "player/core/sources/stash/stash_key_check.h"

#include "player/domain/source_exception.h"

namespace tavro {

QCoro::Task<bool> stashRefusesWithoutKey(std::shared_ptr<SourceHttp> http, QUrl base) {
    QUrl uri = base;
    // Path reading decodes and setPath encodes again, so "/my%20app/" ends as "/my%20app/graphql".
    QString path = uri.path();
    if (path.endsWith(u'/')) path.chop(1);
    uri.setPath(path + QStringLiteral("/graphql"));
    // A null string removes the query altogether, where an empty one would leave a bare question
    // mark.
    uri.setQuery(QString());
    uri.setFragment(QString());
    const QByteArray method("POST");
    const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const std::optional<Json> body = Json{{"query", "query SystemStatus {\n  systemStatus { status }\n}"}};
    const QSet<int> passThrough;
    const std::chrono::milliseconds limit = std::chrono::seconds(5);
    try {
        co_await http->send(method, uri, headers, body, passThrough, limit);
    } catch (const SourceException& failure) {
        if (failure.kind() == SourceErrorKind::unauthorized) co_return true;
        throw;
    }
    co_return false;
}

}  // namespace tavro
