/*
 * Sends scene play counts to the server with the newest mutation first and falls back to an older
 * one. The fallback runs only when stashLacksField recognises the refusal; other failures of the
 * first attempt reach the caller, so a lost connection never leads to a second mutation. Adding a
 * play reports whether it was confirmed, while a reset that cannot be done throws.
 */
#include "player/core/sources/stash/stash_plays.h"

namespace tavro {

const QString kStashSaveActivity = QStringLiteral(
    "mutation SaveActivity($id: ID!, $resume_time: Float, $playDuration: Float) {\n"
    "  sceneSaveActivity(id: $id, resume_time: $resume_time, playDuration: $playDuration)\n}\n");
const QString kStashAddPlay = QStringLiteral("mutation AddPlay($id: ID!) {\n  sceneAddPlay(id: $id) { count }\n}\n");
const QString kStashIncrementPlayCount =
    QStringLiteral("mutation IncrementPlayCount($id: ID!) {\n  sceneIncrementPlayCount(id: $id)\n}\n");
const QString kStashResetPlayCount =
    QStringLiteral("mutation ResetPlayCount($id: ID!) {\n  sceneResetPlayCount(id: $id)\n}\n");
const QString kStashUpdatePlayCount = QStringLiteral(
    "mutation UpdatePlayCount($input: SceneUpdateInput!) {\n  sceneUpdate(input: $input) { id play_count }\n}\n");

namespace {

Json idVariables(const QString& id) {
    return Json{{"id", id.toStdString()}};
}

// Missing, null and false count as unconfirmed. A number does count, even 0, since a count may be
// the answer.
bool present(const Json& data, const char* name) {
    const auto it = data.find(name);
    return it != data.end() && !it->is_null() && !(it->is_boolean() && !it->get<bool>());
}

}  // namespace

// The name is matched with its quotes, so a complaint about a different field, or about a longer
// name containing this one, does not trigger a fallback.
bool stashLacksField(const SourceException& failure, const QString& field) {
    const QString message = failure.message().value_or(QString());
    return failure.kind() == SourceErrorKind::unsupported && message.contains(QStringLiteral("Cannot query field")) &&
           message.contains(u'"' + field + u'"');
}

QCoro::Task<bool> stashAddPlay(std::shared_ptr<StashClient> client, QString sceneId) {
    const Json variables = idVariables(sceneId);
    try {
        const Json data = co_await client->query(kStashAddPlay, variables);
        // An unconfirmed answer ends here with false. Trying the older mutation as well could
        // count the play twice.
        co_return present(data, "sceneAddPlay");
    } catch (const SourceException& failure) {
        if (!stashLacksField(failure, QStringLiteral("sceneAddPlay"))) throw;
    }
    // A server before v0.25 (the await cannot sit in the handler).
    const Json data = co_await client->query(kStashIncrementPlayCount, variables);
    co_return present(data, "sceneIncrementPlayCount");
}

QCoro::Task<void> stashResetPlayCount(std::shared_ptr<StashClient> client, QString sceneId) {
    try {
        // The reply's data is not looked at: a query that does not throw counts as a reset, unlike
        // the fallback below.
        co_await client->query(kStashResetPlayCount, idVariables(sceneId));
        co_return;
    } catch (const SourceException& failure) {
        if (!stashLacksField(failure, QStringLiteral("sceneResetPlayCount"))) throw;
    }
    // A server before v0.25 (the await cannot sit in the handler).
    bool updated = false;
    try {
        const Json data =
            co_await client->query(kStashUpdatePlayCount, Json{{"input", {{"id", sceneId.toStdString()}, {"play_count", 0}}}});
        updated = present(data, "sceneUpdate");
    } catch (const SourceException& failure) {
        // Refused for the play count it names (a server before v0.18 has
        // none in the input), not for the scene or the connection.
        const bool refusedPlayCount = failure.message().value_or(QString()).contains(QStringLiteral("play_count"));
        if (failure.kind() != SourceErrorKind::unsupported && !refusedPlayCount) throw;
    }
    // Reached with false in two cases: the update was refused for the reasons let through above,
    // or it was answered without a scene.
    if (!updated)
        throw SourceException::ofFault(SourceFault::stashCannotResetPlays, std::nullopt, SourceErrorKind::unsupported);
}

}  // namespace tavro
