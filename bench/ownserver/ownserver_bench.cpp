// The own-server client against the fake own server on 127.0.0.1, beside curl
// posting the same request bodies to the same server in the same run:
//   requests/1     one ServerCompatibility request at a time through
//                  TavroServerClient (printing, token, transport, decoding)
//                  vs `curl` posting the same body once per iteration
//   requests/100   100 requests in flight at once vs `curl --parallel` with
//                  100 transfers of that body
//   mapping        a 60-item MoviesFiltered page mapped to summaries vs a bare
//                  nlohmann parse of the same answer text
// Counters: "curl_ms" / "parse_us" are the reference's time per iteration,
// "ratio" ours (wall time per iteration) over it.
#include "graphql_documents.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/core/sources/tavro/tavro_mapping.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace tavro {
namespace {

struct World {
    test::FakeTavroServer server{QStringLiteral("bench-token")};
    std::shared_ptr<TavroServerClient> client;
    QTemporaryDir dir;
    QString bodyFile;

    World() {
        server.start();
        TavroClientParts parts;
        TavroCredentials credentials;
        credentials.accessToken = QStringLiteral("bench-token");
        credentials.serverUrl = server.origin();
        parts.loadCredentials = [credentials]() -> QCoro::Task<TavroCredentials> { co_return TavroCredentials(credentials); };
        parts.saveCredentials = [](TavroCredentials) -> QCoro::Task<void> { co_return; };
        parts.transport = std::make_shared<HttpTavroTransport>(
            std::make_shared<SourceHttp>(std::make_shared<HttpClient>()), server.origin());
        client = TavroServerClient::create(std::move(parts));
        Json body = Json::object();
        body["query"] = gql::serverCompatibilityDocument().text().toStdString();
        body["variables"] = Json::object();
        bodyFile = dir.filePath(QStringLiteral("body.json"));
        QFile f(bodyFile);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(body.dump()));
    }

    // Wall time of curl posting the body `count` times, `parallel` at once.
    double curlMs(int count, int parallel) {
        QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null")};
        if (parallel > 1) args << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QString::number(parallel);
        for (int i = 0; i < count; ++i) {
            if (i > 0) args << QStringLiteral("--next") << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null");
            args << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json") << QStringLiteral("-H")
                 << QStringLiteral("Authorization: Bearer bench-token") << QStringLiteral("--data-binary")
                 << u'@' + bodyFile << server.origin() + QStringLiteral("/api/graphql");
        }
        QProcess curl;
        QElapsedTimer timer;
        timer.start();
        curl.start(QStringLiteral("curl"), args);
        // The fake server answers on this thread: keep the event loop turning.
        test::spinUntil([&] { return curl.state() == QProcess::NotRunning; }, std::chrono::minutes(1));
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

World& world() {
    static World w;
    return w;
}

void Requests(benchmark::State& state) {
    const int inFlight = int(state.range(0));
    World& w = world();
    QElapsedTimer timer;
    qint64 ours = 0;
    for (auto _ : state) {
        timer.start();
        std::vector<std::shared_ptr<test::TaskProbe<Json>>> probes;
        for (int i = 0; i < inFlight; ++i) {
            Json none = Json::object();
            probes.push_back(test::startTask(w.client->request(gql::serverCompatibilityDocument(), none)));
        }
        test::spinUntil([&] {
            for (const auto& p : probes)
                if (!p->done) return false;
            return true;
        }, std::chrono::minutes(1));
        ours += timer.nsecsElapsed();
    }
    const double oursMs = double(ours) / 1e6 / double(state.iterations());
    const double curl = w.curlMs(inFlight, inFlight);
    state.counters["curl_ms"] = curl;
    state.counters["ratio"] = oursMs / curl;
}
BENCHMARK(Requests)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(20);

void Mapping(benchmark::State& state) {
    test::FakeTavroLibrary library;
    Json movies = Json::array();
    const Json base = library.fixture()["movies"][0];
    for (int i = 0; i < 60; ++i) {
        Json m = base;
        m["id"] = "m" + std::to_string(i);
        movies.push_back(m);
    }
    library.fixture()["movies"] = movies;
    const Json page = *library.answer(QStringLiteral("MoviesFiltered"), Json{{"first", 60}});
    const std::string text = page.dump();
    const SourceId id{QStringLiteral("mb:owner:b")};
    std::size_t mapped = 0;
    QElapsedTimer ours;
    qint64 oursNs = 0;
    for (auto _ : state) {
        ours.start();
        const Json data = Json::parse(text);
        for (const Json& edge : data["movies"]["edges"]) mapped += movieSummary(id, edge["node"]).title.size();
        oursNs += ours.nsecsElapsed();
    }
    benchmark::DoNotOptimize(mapped);
    QElapsedTimer timer;
    timer.start();
    std::size_t parsed = 0;
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) parsed += Json::parse(text).size();
    benchmark::DoNotOptimize(parsed);
    const double parseUs = double(timer.nsecsElapsed()) / 1e3 / kRounds;
    state.counters["parse_us"] = parseUs;
    state.counters["ratio"] = double(oursNs) / 1e3 / double(state.iterations()) / parseUs;
}
BENCHMARK(Mapping)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro
