/*
 * Lets session tests run without a network or an event loop. The source fakes build on
 * ScriptedSource, which answers from maps and counters the test fills in beforehand, and they hand
 * out clients that answer at once. Those clients note what they were asked in plain lists, so a
 * test sets the answers, drives the session through run, and then compares the lists. Order
 * matters in them: requests and query pairs stand as they were made, not sorted.
 */
#pragma once

// Test doubles of the sessions' sources: an own-server source over the
// scripted client, a proxy that notes its targets, and the Jellyfin, Plex and
// Stash sources and clients as recording fakes (method, path and query in
// order, bodies).
#include "player/core/sources/plex/plex_media_source.h"
#include "player/core/sources/stash/stash_media_source.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/task_probe.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

namespace tavro::test {

// Runs a coroutine that finishes without waiting on events; its value.
template <typename T>
T run(QCoro::Task<T> task) {
    // The task has to be finished when startTask returns. One that is still waiting on a timer or
    // a reply fails the expectation below.
    auto probe = startTask(std::move(task));
    EXPECT_TRUE(probe->done);
    if constexpr (!std::is_void_v<T>) return probe->value();
    else probe->value();
}

// Profile and server ids are the same for each source made here, so tests that need to tell two
// sources apart must give them different account ids or kinds.
inline Source sessionTestSource(const QString& accountId, SourceKind kind) {
    Source s;
    s.account.id = accountId;
    s.account.kind = kind;
    s.profile.id = QStringLiteral("owner");
    s.server.id = QStringLiteral("s1");
    return s;
}

// A media source whose items, children and facets are set by the test.
template <typename Base>
class ScriptedSource : public Base {
public:
    explicit ScriptedSource(Source source) : source_(std::move(source)) {}
    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return std::vector<Library>{}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override {
        co_return Page<ItemSummary>{};
    }
    QCoro::Task<ItemDetail> item(ItemRef ref) override {
        // Counted before anything can fail, so refused and unknown items are included in the
        // number.
        ++itemRequests;
        // A countdown: with failItems at 2, the first two requests throw unreachable and the third
        // is answered from the map.
        if (failItems > 0) {
            --failItems;
            throw SourceException(SourceErrorKind::unreachable);
        }
        auto it = items.find(ref.id);
        if (it == items.end()) throw SourceException(SourceErrorKind::notFound);
        // Returns a copy, so the same item can be asked for again and the test can change the map
        // entry in between.
        co_return ItemDetail(it->second);
    }
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor) override {
        // The first page of a parent "p1" is noted as "p1@-", the one after it as "p1@1".
        childRequests << ref.id + u'@' + (cursor ? cursor->value : QStringLiteral("-"));
        auto it = pages.find(ref.id);
        // The cursor is simply the page index as text. Three pages are read with no cursor, then
        // "1", then "2", and the last one carries no next cursor.
        const int index = cursor ? cursor->value.toInt() : 0;
        // An unknown parent or an index past the end gives an empty page without a cursor, so a
        // caller that follows cursors stops there instead of failing.
        if (it == pages.end() || index >= int(it->second.size())) co_return Page<ItemSummary>{};
        Page<ItemSummary> page;
        page.items = it->second[index];
        if (index + 1 < int(it->second.size())) page.nextCursor = Cursor{QString::number(index + 1)};
        co_return page;
    }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

    // Keyed by the item's id alone; the rest of the reference is not looked at.
    std::map<QString, ItemDetail> items;
    // Children per parent id, page by page.
    std::map<QString, std::vector<std::vector<ItemSummary>>> pages;
    int itemRequests = 0;
    // How many of the coming item requests still fail.
    int failItems = 0;
    QStringList childRequests;
    SourceStatusNotifier status;

private:
    Source source_;
};

// Only rememberAudioLanguage leaves a trace in calls. The other operations answer at once with
// nothing, an empty value or done, so a test cannot see from here that they ran.
class FakeSubtitleOperations : public TavroSubtitleOperations {
public:
    QCoro::Task<std::optional<FetchedSubtitlePreference>> subtitlePreference() override { co_return std::nullopt; }
    QCoro::Task<void> writeSubtitlePreference(QString, std::optional<SubtitleTrack>) override { co_return; }
    QCoro::Task<std::optional<QMap<QString, int>>> subtitleOffsets() override { co_return std::nullopt; }
    QCoro::Task<WriteOutcome> saveSubtitleOffset(int, QString) override { co_return WriteOutcome::done; }
    QCoro::Task<std::optional<QString>> subtitleContent(QString) override { co_return std::nullopt; }
    QCoro::Task<SubtitleSearchOutcome> searchSubtitles(QStringList) override { co_return SubtitleSearchOutcome{}; }
    QCoro::Task<SubtitleTrack> downloadSubtitle(SubtitleCandidate) override { co_return SubtitleTrack{}; }
    QCoro::Task<std::optional<QStringList>> rememberAudioLanguage(QString language, QString fileId) override {
        calls << QStringLiteral("rememberAudioLanguage ") + language + u' ' + fileId;
        // The answer is a list of just the language passed in, whatever was remembered before.
        co_return QStringList{language};
    }
    QStringList calls;
};

// The item and file given to subtitleOperations are ignored: they all share one operations object,
// so its calls list gathers those of the whole source.
class FakeTavroSource : public ScriptedSource<TavroSource> {
public:
    static std::shared_ptr<FakeTavroSource> make(const QString& accountId) {
        return std::make_shared<FakeTavroSource>(sessionTestSource(accountId, SourceKind::tavro));
    }
    using ScriptedSource<TavroSource>::ScriptedSource;
    std::shared_ptr<TavroClient> client() const override { return scripted; }
    std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef&, const QString&) const override {
        return operations;
    }
    std::shared_ptr<ScriptedTavroClient> scripted = std::make_shared<ScriptedTavroClient>();
    std::shared_ptr<FakeSubtitleOperations> operations = std::make_shared<FakeSubtitleOperations>();
};

// An own-server source over any client, such as one speaking HTTP to an
// in-process server.
class ClientTavroSource : public ScriptedSource<TavroSource> {
public:
    // The client comes from outside and is shared with the test, which can go on using it to set
    // up or inspect the other end.
    ClientTavroSource(Source source, std::shared_ptr<TavroClient> client)
        : ScriptedSource<TavroSource>(std::move(source)), client_(std::move(client)) {}
    std::shared_ptr<TavroClient> client() const override { return client_; }
    std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef&, const QString&) const override {
        // A new object for each call, unlike in FakeTavroSource, so calls noted on it are seen
        // only by whoever asked for it.
        return std::make_shared<FakeSubtitleOperations>();
    }

private:
    std::shared_ptr<TavroClient> client_;
};

// Notes "target peer token" for each start; refuses when `refusal` is set
// (an empty refusal refuses without a message).
class RecordingProxy : public MediaProxy {
public:
    QCoro::Task<void> start(ProxyOwner owner, QString target, QString peer, std::optional<QString> token) override {
        // Refuses before noting anything, so starts and owners list accepted starts only. As this
        // is a coroutine, the exception reaches the caller when the task is awaited.
        if (refusal) throw std::invalid_argument(refusal->toStdString());
        // A missing token leaves a trailing space, as in "target peer ", which an expected string
        // has to include.
        starts << target + u' ' + peer + u' ' + token.value_or(QString());
        owners.push_back(owner);
        co_return;
    }
    QCoro::Task<void> release(ProxyOwner) override { co_return; }
    // Depends on the target's name alone and works whether or not that target was ever started.
    QString targetBaseUrl(const QString& target) const override {
        return QStringLiteral("http://127.0.0.1:5000/t/") + target;
    }
    QStringList starts;
    // Runs parallel to starts: the owner at an index belongs to the line at the same index.
    std::vector<ProxyOwner> owners;
    std::optional<QString> refusal;
};

// "METHOD path?query" of every request, and the bodies in order.
struct RequestLog {
    QStringList lines;
    std::vector<Json> bodies;
    // Query pairs are written unencoded and in the order given, so a=1 and b=2 on /x give "GET
    // /x?a=1&b=2", and swapping them gives a different line. Bodies are added only for requests
    // that have one, so their indexes need not match those of the lines.
    void note(const QByteArray& method, const QString& path, const QueryItems& query, std::optional<Json> body = {}) {
        QStringList pairs;
        for (const auto& [k, v] : query) pairs << k + u'=' + v;
        lines << QString::fromLatin1(method) + u' ' + path + (pairs.isEmpty() ? QString() : u'?' + pairs.join(u'&'));
        if (body) bodies.push_back(*body);
    }
};

inline QUrl fakeUrl(const QString& base, const QString& path, const QueryItems& query) {
    QUrl url(base + path);
    // Starts from the query the path may already carry, so the pairs below are added to it rather
    // than replacing it.
    QUrlQuery q(url);
    // Keys and values are encoded before they are added, because QUrlQuery takes its input as
    // already percent-encoded. A value a+b goes in as a%2Bb, while commas, slashes, colons and
    // parentheses stay readable.
    for (const auto& [k, v] : query)
        q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(k)), QString::fromLatin1(QUrl::toPercentEncoding(v, ",/:()")));
    url.setQuery(q);
    return url;
}

// Headers and receiverQuery carry the same token in two forms, so a test can tell from a stream
// which way of signing in was used. Building a URL makes no request and is not logged.
class FakeJellyfinClient : public JellyfinClient {
public:
    QCoro::Task<QMap<QString, QString>> headers() override {
        co_return QMap<QString, QString>{{QStringLiteral("Authorization"), QStringLiteral("MediaBrowser Token=\"tok\"")}};
    }
    QCoro::Task<QString> deviceId() override { co_return QStringLiteral("dev1"); }
    QCoro::Task<QueryItems> receiverQuery() override { co_return QueryItems{{QStringLiteral("api_key"), QStringLiteral("tok")}}; }
    QCoro::Task<Json> send(QByteArray method, QString path, std::optional<Json> body, QueryItems query) override {
        log.note(method, path, query, body);
        // One shot: the flag clears itself, so the next send succeeds. The failed request is
        // already in the log by now, and the text method does not look at the flag.
        if (failNext) {
            failNext = false;
            throw SourceException(SourceErrorKind::unreachable);
        }
        co_return Json();
    }
    QCoro::Task<QString> text(QString path) override {
        log.note("GET", path, {});
        // A subtitle text with a single cue, the same for whatever path is asked.
        co_return QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    }
    QCoro::Task<QUrl> url(QString path, QueryItems query) override {
        co_return fakeUrl(QStringLiteral("https://jf.example"), path, query);
    }
    QString userId() const override { return QStringLiteral("user1"); }
    RequestLog log;
    bool failNext = false;
};

class FakeJellyfinSource : public ScriptedSource<JellyfinMediaSource> {
public:
    using ScriptedSource<JellyfinMediaSource>::ScriptedSource;
    std::shared_ptr<JellyfinClient> client() const override { return jellyfin; }
    QCoro::Task<JellyfinPlaybackInfo> playbackInfo(QString itemId, Json deviceProfile, QString mediaSourceId) override {
        // The request and its profile are noted before a refusal, at the same index in both lists,
        // so a test can also check what a refused request asked for.
        infoRequests << itemId + u' ' + mediaSourceId;
        profiles.push_back(deviceProfile);
        if (refuse) throw SourceException::ofFault(SourceFault::jellyfinNoCompatibleStream, std::nullopt,
                                                   SourceErrorKind::server);
        // A copy, so repeated requests get the same info until the test changes it.
        co_return JellyfinPlaybackInfo(info);
    }
    std::shared_ptr<FakeJellyfinClient> jellyfin = std::make_shared<FakeJellyfinClient>();
    JellyfinPlaybackInfo info{QStringLiteral("ps1"), {}};
    QStringList infoRequests;
    std::vector<Json> profiles;
    bool refuse = false;
};

// Requests share one log whatever their kind, which shows their order across containers, pings and
// puts. Each container request gets the same decision, whatever its path.
class FakePlexClient : public PlexServerClient {
public:
    QCoro::Task<Json> container(QString path, QueryItems query) override {
        // Added before the request is noted, so lines from container end in includeGuids=1 and
        // expected strings must include it. Pings and puts are noted as they came.
        query.emplace_back(QStringLiteral("includeGuids"), QStringLiteral("1"));
        log.note("GET", path, query);
        co_return Json(decision);
    }
    QCoro::Task<QueryItems> headers() override {
        co_return QueryItems{{QStringLiteral("X-Plex-Product"), QStringLiteral("Tavro Player")},
                             {QStringLiteral("X-Plex-Version"), QStringLiteral("1")},
                             {QStringLiteral("X-Plex-Client-Identifier"), QStringLiteral("cid")},
                             {QStringLiteral("Accept"), QStringLiteral("application/json")},
                             {QStringLiteral("X-Plex-Token"), QStringLiteral("ptok")}};
    }
    QCoro::Task<void> ping(QString path, QueryItems query) override {
        // Noted as a GET like a container request; only the missing includeGuids pair sets the two
        // apart.
        log.note("GET", path, query);
        co_return;
    }
    QCoro::Task<void> put(QString path, QueryItems query) override {
        log.note("PUT", path, query);
        co_return;
    }
    QCoro::Task<QString> text(QString path) override {
        log.note("GET", path, {});
        co_return QString();
    }
    QCoro::Task<QUrl> url(QString path, QueryItems query) override {
        co_return fakeUrl(QStringLiteral("https://plex.example:32400"), path, query);
    }
    RequestLog log;
    // An empty object unless the test sets it before the request.
    Json decision = Json::object();
};

// Gives out the same client each time, so the log covers all that was asked through this source.
class FakePlexSource : public ScriptedSource<PlexMediaSource> {
public:
    using ScriptedSource<PlexMediaSource>::ScriptedSource;
    std::shared_ptr<PlexServerClient> client() const override { return plex; }
    std::shared_ptr<FakePlexClient> plex = std::make_shared<FakePlexClient>();
};

// Queries, their variables and text paths go to separate lists, so the order between a query and a
// text request cannot be read from them.
class FakeStashClient : public StashClient {
public:
    QCoro::Task<QMap<QString, QString>> headers() override {
        QMap<QString, QString> out;
        // With an empty key neither the header nor the receiver's query pair is sent, which is how
        // a test plays a server without a key.
        if (!key.isEmpty()) out.insert(QStringLiteral("ApiKey"), key);
        co_return out;
    }
    QCoro::Task<QueryItems> receiverQuery() override {
        QueryItems out;
        if (!key.isEmpty()) out.emplace_back(QStringLiteral("apikey"), key);
        co_return out;
    }
    QCoro::Task<Json> query(QString document, Json variables) override {
        // A document and its variables share an index in the two lists. The answer is an empty
        // object whatever was asked.
        documents << document;
        bodies.push_back(variables);
        co_return Json::object();
    }
    QCoro::Task<QString> text(QString path) override {
        texts << path;
        co_return QString();
    }
    // Takes no query items, so a path that needs a query must already contain it.
    QCoro::Task<QUrl> url(QString path) override { co_return QUrl(QStringLiteral("https://stash.example") + path); }
    QString key = QStringLiteral("skey");
    QStringList documents;
    std::vector<Json> bodies;
    QStringList texts;
};

// The client is a public member, so a test can clear or change its key before building a session
// and read the lists afterwards.
class FakeStashSource : public ScriptedSource<StashMediaSource> {
public:
    using ScriptedSource<StashMediaSource>::ScriptedSource;
    std::shared_ptr<StashClient> client() const override { return stash; }
    std::shared_ptr<FakeStashClient> stash = std::make_shared<FakeStashClient>();
};

}  // namespace tavro::test
