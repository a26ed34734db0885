/*
 * Answers the relay's configuration and pairing routes from in-memory maps. Each handler asks
 * `scripted` first, so a forced status leaves the claims untouched. Newer claims can be posted,
 * read and deleted over HTTP; older ones come from the test and are only read.
 */
#include "tests/fakes/fake_relay_service.h"

#include <QUrl>

namespace tavro::test {

FakeRelayService::FakeRelayService(TimerFactory& timers) : server_(timers) {
    server_.onRequest("GET", "/client-config", [this](const RecordedRequest& r) {
        if (auto s = scripted(r)) return *s;
        // Made an array explicitly, so that no relays gives [] and not null.
        nlohmann::ordered_json relays = nlohmann::ordered_json::array();
        for (const QString& relay : relays_) relays.push_back(relay.toStdString());
        return FakeResponse::json({{"p2p", {{"relays", relays}}}});
    });
    server_.onRequest("POST", "/pairing/v2/claim", [this](const RecordedRequest& r) {
        if (auto s = scripted(r)) return *s;
        const auto body = r.json();
        // Posting the same lookup key again replaces the earlier claim.
        v2_[QString::fromStdString(body.at("lookup_key").get<std::string>())] =
            QString::fromStdString(body.at("sealed").get<std::string>());
        return FakeResponse::text({}, 204);
    });
    server_.onRequest("", "/pairing/v2/claim/*", [this](const RecordedRequest& r) {
        if (auto s = scripted(r)) return *s;
        const QString key = QString::fromUtf8(r.path.mid(int(qstrlen("/pairing/v2/claim/"))));
        // Reading leaves the claim in place; a second DELETE gets 404.
        if (!v2_.contains(key)) return FakeResponse::text("not found", 404);
        if (r.method == "DELETE") {
            v2_.remove(key);
            return FakeResponse::text({}, 204);
        }
        return FakeResponse::json({{"sealed", v2_.value(key).toStdString()}});
    });
    server_.onRequest("GET", "/pairing/claim/*", [this](const RecordedRequest& r) {
        if (auto s = scripted(r)) return *s;
        const QString code =
            QUrl::fromPercentEncoding(r.path.mid(int(qstrlen("/pairing/claim/"))));
        if (!v1_.contains(code)) return FakeResponse::text("not found", 404);
        return FakeResponse::json({{"node_addr", v1_.value(code).toStdString()}});
    });
}

// Keys are sorted, so the shortest matching prefix wins: with "/pairing" at 500 and
// "/pairing/claim" at 404, "/pairing/claim/x" answers 500. A zero entry is passed over and a
// longer prefix can still match.
std::optional<FakeResponse> FakeRelayService::scripted(const RecordedRequest& request) const {
    for (auto it = statuses_.begin(); it != statuses_.end(); ++it) {
        if (it.value() != 0 && request.path.startsWith(it.key())) return FakeResponse::text("scripted", it.value());
    }
    return std::nullopt;
}

}  // namespace tavro::test
