/*
 * Answers GraphQL posts and scene streams from the public `scenes` vector, which tests fill and
 * mutations change in place. A post passes the key check, the JSON parse, the GraphQL parse, the
 * schema check and the graphql-js check in that order; then its root fields are resolved one by
 * one and cut down to the document's selection. Queries read scenes through `filled`, which
 * completes a sparse scene on a copy, while mutations write through the pointer from `stored`, so
 * a later read sees the change. A resolver reports failure through an `error` text, which becomes
 * a GraphQL error with status 200.
 */
#include "tests/fakes/fake_stash_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace tavro::test {

namespace {

using Json = nlohmann::ordered_json;

// Works on the raw text, so it also names documents that do not parse. `query FindScene($id: ID!)`
// gives "FindScene"; an unnamed query or one that opens with a bare brace gives an empty text.
QString operationOf(const QString& document) {
    static const QRegularExpression name(QStringLiteral(R"(^\s*(?:query|mutation)\s+(\w+))"));
    const auto match = name.match(document);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Brings ids to one form, so 7 and "7" name the same scene. Null, fractional and boolean values
// become an empty text.
std::string textOf(const Json& value) {
    // IDs come as texts or as integers.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return std::to_string(value.get<qint64>());
    return std::string();
}

// Returns a copy, and null both for an absent key and for a parent that is no object, so calls
// nest without checks. Writing to the result does not reach the stored scene.
Json member(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) ? object.at(key) : Json(nullptr);
}

// `path` is set for resolver errors, `code` for refusals before any resolver runs. `data` is null
// even if earlier root fields had succeeded.
FakeResponse graphqlErrors(const QString& message, int status, const char* code = nullptr,
                           const std::optional<QString>& field = std::nullopt) {
    Json error{{"message", message.toStdString()}};
    if (field) error["path"] = Json::array({field->toStdString()});
    if (code) error["extensions"] = Json{{"code", code}};
    return FakeResponse::json(Json{{"errors", Json::array({error})}, {"data", nullptr}}, status);
}

// Case-insensitive, with runs of digits compared as numbers ("Scene 2"
// before "Scene 10").
int naturalCompare(const QString& a, const QString& b) {
    // The indexes advance separately, since digit runs of equal value can differ in length, as
    // "007" and "7" do.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            QString x = a.mid(i, ei - i), y = b.mid(j, ej - j);
            while (x.size() > 1 && x.startsWith(u'0')) x.remove(0, 1);
            while (y.size() > 1 && y.startsWith(u'0')) y.remove(0, 1);
            // With leading zeros gone the longer run is the larger number, and runs of equal
            // length compare as text. Nothing is converted to an integer, so a long run cannot
            // overflow. For "2" against "10" the lengths 1 and 2 decide.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y)) return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toLower(), y = b[j].toLower();
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // The text with characters left sorts last: "Scene" against "Scene 2" gives 0 - 1 = -1. Two
    // texts used up together give 0, even if they differ in case or leading zeros.
    return (i < a.size()) - (j < b.size());
}

// The title a scene sorts by: its own, else its first file's name.
QString sortTitle(const Json& scene) {
    const QString title = QString::fromStdString(textOf(member(scene, "title"))).trimmed();
    if (!title.isEmpty()) return title;
    const Json files = member(scene, "files");
    return files.is_array() && !files.empty() ? QString::fromStdString(textOf(member(files[0], "basename"))) : QString();
}

// Nulls first, as the server's database orders them ascending.
int compareValues(const Json& a, const Json& b, bool natural) {
    if (a.is_null() || b.is_null()) return int(!a.is_null()) - int(!b.is_null());
    // Has to come before the text branch, where 10 would sort before 9 and fractions would all
    // turn into empty texts.
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const QString x = QString::fromStdString(textOf(a)), y = QString::fromStdString(textOf(b));
    return natural ? naturalCompare(x, y) : x.compare(y);
}

// The two null modifiers are decided first, because further down a null value counts as 0 and
// EQUALS 0 accepts it. An unknown modifier sets `error`, and the caller gives up the whole search.
bool meets(const Json& value, const Json& criterion, QString& error) {
    const QString modifier = QString::fromStdString(textOf(member(criterion, "modifier")));
    const Json wanted = member(criterion, "value");
    if (modifier == u"IS_NULL") return value.is_null();
    if (modifier == u"NOT_NULL") return !value.is_null();
    const double have = value.is_number() ? value.get<double>() : 0.0;
    const double low = wanted.is_number() ? wanted.get<double>() : 0.0;
    const Json upper = member(criterion, "value2");
    // Without value2 the range closes on its lower end, so BETWEEN 5 accepts just 5. Both ends
    // belong to the range: 5 to 10 takes 5 and 10, and NOT_BETWEEN refuses them.
    const double high = upper.is_number() ? upper.get<double>() : low;
    if (modifier == u"EQUALS") return have == low;
    if (modifier == u"NOT_EQUALS") return have != low;
    if (modifier == u"GREATER_THAN") return have > low;
    if (modifier == u"LESS_THAN") return have < low;
    if (modifier == u"BETWEEN") return have >= low && have <= high;
    if (modifier == u"NOT_BETWEEN") return have < low || have > high;
    error = QStringLiteral("unsupported modifier: ") + modifier;
    return false;
}

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

}  // namespace

// The handlers read the public fields when a request arrives, so a test may set the key, scenes
// and streams after construction.
FakeStashServer::FakeStashServer(StashSchema version, QObject* parent) : QObject(parent), schema(version) {
    http_.onRequest("POST", "/graphql", [this](const RecordedRequest& request) { return answer(request); });
    http_.onRaw("GET", "/scene/*", [this](HttpResponderPtr responder) { return stream(std::move(responder)); });
}

// Rebuilt from the recorded bodies at each call, without regard to how they were answered. A body
// that is not a JSON object throws and is left out.
std::vector<std::pair<QString, Json>> FakeStashServer::operations() const {
    std::vector<std::pair<QString, Json>> out;
    for (const auto& request : http_.requests("/graphql")) {
        try {
            const Json body = request.json();
            const QString operation = operationOf(QString::fromStdString(body.value("query", std::string())));
            if (operation != u"SystemStatus") out.emplace_back(operation, body.value("variables", Json::object()));
        } catch (...) {
        }
    }
    return out;
}

bool FakeStashServer::authorized(const RecordedRequest& request) const {
    return !apiKey || QString::fromUtf8(request.headers.valueOr("ApiKey")) == *apiKey;
}

// Leaves the test's scene as it is, so defaults are never stored. `index` must be the scene's
// position in `scenes`, or its creation time would differ from one query to another.
Json FakeStashServer::filled(const Json& scene, size_t index) const {
    const std::string id = textOf(member(scene, "id"));
    const QString base = origin() + QStringLiteral("/scene/") + QString::fromStdString(id);
    const QString key = apiKey ? QStringLiteral("apikey=") + *apiKey : QString();
    // Each position adds a minute: the scene at index 2 is 120 seconds younger than the one at
    // index 0.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'704'067'200 + qint64(index) * 60, Qt::UTC);
    Json out = Json::object();
    out["id"] = id;
    for (const char* field : {"title", "details", "date", "rating100"}) out[field] = member(scene, field);
    // An absent play count becomes 0, but an explicit null stays null, where IS_NULL can find it.
    // A null resume time becomes 0.0 like an absent one.
    out["play_count"] = scene.contains("play_count") ? scene.at("play_count") : Json(0);
    out["resume_time"] = member(scene, "resume_time").is_number() ? scene.at("resume_time").get<double>() : 0.0;
    out["created_at"] = scene.value("created_at", created.toString(Qt::ISODate).toStdString());
    out["last_played_at"] = member(scene, "last_played_at");
    Json files = Json::array();
    const Json given = member(scene, "files");
    for (size_t n = 0; given.is_array() && n < given.size(); ++n) {
        const Json& file = given[n];
        // The defaults build on each other: the second file of scene "5" gets id "5-2", basename
        // "5-2.mp4" and path "/data/scenes/5-2.mp4".
        const std::string fileId = file.contains("id") ? textOf(file.at("id")) : id + "-" + std::to_string(n + 1);
        const std::string basename = file.value("basename", fileId + ".mp4");
        files.push_back(Json{{"id", fileId},
                             {"path", file.value("path", "/data/scenes/" + basename)},
                             {"basename", basename},
                             {"duration", file.value("duration", 60.0)},
                             {"video_codec", file.value("video_codec", "h264")},
                             {"audio_codec", file.value("audio_codec", "aac")},
                             {"width", file.value("width", 1280)},
                             {"height", file.value("height", 720)},
                             {"bit_rate", file.value("bit_rate", 2'500'000)},
                             {"format", file.value("format", "mp4")}});
    }
    out["files"] = files;
    // The screenshot link already has a query, so its key follows `&`; the other two start theirs
    // with `?`.
    Json paths{{"screenshot", (base + QStringLiteral("/screenshot?t=") + QString::number(created.toSecsSinceEpoch()) +
                               (key.isEmpty() ? QString() : u'&' + key)).toStdString()},
               {"stream", (base + QStringLiteral("/stream") + (key.isEmpty() ? QString() : u'?' + key)).toStdString()},
               {"caption", (base + QStringLiteral("/caption") + (key.isEmpty() ? QString() : u'?' + key)).toStdString()}};
    // Merged key by key: a scene that gives its own stream link keeps the generated screenshot and
    // caption.
    if (const Json own = member(scene, "paths"); own.is_object()) paths.update(own);
    out["paths"] = paths;
    out["captions"] = scene.value("captions", Json::array());
    out["studio"] = member(scene, "studio");
    out["performers"] = scene.value("performers", Json::array());
    out["tags"] = scene.value("tags", Json::array());
    return out;
}

Json FakeStashServer::scene(const QString& id) const {
    for (size_t i = 0; i < scenes.size(); ++i) {
        if (textOf(member(scenes[i], "id")) == id.toStdString()) return filled(scenes[i], i);
    }
    return nullptr;
}

// The pointer leads into `scenes` and holds until the vector grows or shrinks. With duplicate ids
// the first scene wins, as it does in `scene`.
Json* FakeStashServer::stored(const Json& id) {
    const std::string wanted = textOf(id);
    for (auto& each : scenes) {
        if (textOf(member(each, "id")) == wanted) return &each;
    }
    return nullptr;
}

// Filters, sorts and then cuts the page, so each page is a window on the final order. On failure
// it returns null with `error` set.
Json FakeStashServer::findScenes(const Json& arguments, QString& error) const {
    const Json filter = member(arguments, "filter");
    const Json criteria = member(arguments, "scene_filter");
    const QString q = QString::fromStdString(textOf(member(filter, "q"))).toLower();
    struct Entry {
        size_t index;
        Json scene;
    };
    std::vector<Entry> matching;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Json scene = filled(scenes[i], i);
        bool keep = true;
        for (const char* field : {"play_count", "resume_time"}) {
            const Json criterion = member(criteria, field);
            // An absent or null criterion restricts nothing; with both given, a scene must meet
            // both.
            if (criterion.is_object() && !meets(scene.at(field), criterion, error)) keep = false;
        }
        if (!error.isEmpty()) return nullptr;
        if (keep && !q.isEmpty()) {
            QStringList texts{QString::fromStdString(textOf(scene.at("title"))), QString::fromStdString(textOf(scene.at("details")))};
            for (const auto& file : scene.at("files"))
                texts << QString::fromStdString(textOf(file.at("basename"))) << QString::fromStdString(textOf(file.at("path")));
            keep = std::any_of(texts.begin(), texts.end(), [&q](const QString& t) { return t.toLower().contains(q); });
        }
        if (keep) matching.push_back(Entry{i, scene});
    }

    const QString sort = QString::fromStdString(textOf(member(filter, "sort")));
    const bool descending = textOf(member(filter, "direction")) == "DESC";
    if (!sort.isEmpty()) {
        // "random_42" sorts with seed 42, and plain "random" with seed 0, since its empty capture
        // converts to 0.
        static const QRegularExpression randomSort(QStringLiteral(R"(^random(?:_(\d+))?$)"));
        const auto random = randomSort.match(sort);
        static const QStringList columns{QStringLiteral("title"), QStringLiteral("date"), QStringLiteral("rating"),
                                         QStringLiteral("play_count"), QStringLiteral("last_played_at"),
                                         QStringLiteral("created_at")};
        // Has to precede the sort, because `keyOf` reads the column with at(), which throws for a
        // field the scene lacks.
        if (!random.hasMatch() && !columns.contains(sort)) {
            error = QStringLiteral("invalid sort: ") + sort;
            return nullptr;
        }
        const size_t seed = random.hasMatch() ? size_t(random.captured(1).toULongLong()) : 0;
        const auto keyOf = [&](const Json& scene) -> Json {
            // The key depends on id and seed alone, so requests with the same seed cut their pages
            // from one order as long as the scenes stay the same.
            if (random.hasMatch()) return Json(quint64(qHash(QString::fromStdString(textOf(scene.at("id"))), seed)));
            if (sort == u"title") return Json(sortTitle(scene).toStdString());
            if (sort == u"rating") return scene.at("rating100");
            return scene.at(sort.toStdString());
        };
        // The index breaks ties, so the order is total.
        std::sort(matching.begin(), matching.end(), [&](const Entry& a, const Entry& b) {
            const int order = compareValues(keyOf(a.scene), keyOf(b.scene), sort == u"title");
            // Descending turns the keys, nulls now last, but scenes with equal keys still follow
            // their order in `scenes`.
            if (order != 0) return descending ? order > 0 : order < 0;
            return a.index < b.index;
        });
    }

    const int page = std::max(1, member(filter, "page").is_number_integer() ? filter.at("page").get<int>() : 1);
    const int perPage = member(filter, "per_page").is_number_integer() ? filter.at("per_page").get<int>() : 25;
    Json list = Json::array();
    for (size_t i = 0; i < matching.size(); ++i) {
        // Page 2 with per_page 25 keeps indexes 25 to 49. A negative per_page returns every match
        // and 0 returns none. The products are 64-bit, so large page numbers do not overflow an
        // int.
        if (perPage < 0 || (qint64(i) >= qint64(page - 1) * perPage && qint64(i) < qint64(page) * perPage))
            list.push_back(matching[i].scene);
    }
    // `count` covers the matches of all pages, not just this list.
    return Json{{"count", matching.size()}, {"scenes", list}};
}

Json FakeStashServer::resolve(const QString& field, const Json& arguments, QString& error) {
    if (field == u"systemStatus") return Json{{"status", status.toStdString()}};
    if (field == u"findScenes") return findScenes(arguments, error);
    // sceneUpdate names its scene inside its input.
    const Json id = field == u"sceneUpdate" ? member(member(arguments, "input"), "id") : member(arguments, "id");
    // An unknown id is a null answer for findScene and an error for the fields after it. That
    // check must stay above the mutations, which write through this pointer.
    Json* target = stored(id);
    if (field == u"findScene") return target ? scene(QString::fromStdString(textOf(id))) : Json(nullptr);
    if (!target) {
        error = QStringLiteral("scene with id %1 not found").arg(QString::fromStdString(textOf(id)));
        return nullptr;
    }
    const Json count = member(*target, "play_count");
    const int plays = count.is_number_integer() ? count.get<int>() : 0;
    if (field == u"sceneSaveActivity") {
        // The resume time is stored only when the scripted answer is true, so with false or null
        // the scene stays unchanged.
        const bool saved = saveActivityAnswer.is_boolean() && saveActivityAnswer.get<bool>();
        if (saved && member(arguments, "resume_time").is_number()) (*target)["resume_time"] = arguments.at("resume_time").get<double>();
        return saveActivityAnswer;
    }
    if (field == u"sceneIncrementPlayCount") {
        (*target)["play_count"] = plays + 1;
        (*target)["last_played_at"] = nowText().toStdString();
        return plays + 1;
    }
    if (field == u"sceneAddPlay") {
        // Without times, one play at the present moment is added. Two times on a count of 3 make
        // it 5; last_played_at takes the last entry as listed, and the history holds this call's
        // times alone.
        Json times = member(arguments, "times");
        if (!times.is_array() || times.empty()) times = Json::array({nowText().toStdString()});
        (*target)["play_count"] = plays + int(times.size());
        (*target)["last_played_at"] = times.back();
        return Json{{"count", plays + int(times.size())}, {"history", times}};
    }
    if (field == u"sceneUpdate") {
        // A key that is absent from the input leaves its field alone, while an explicit null is
        // stored as null.
        const Json input = member(arguments, "input");
        for (const char* key : {"title", "play_count"})
            if (input.contains(key)) (*target)[key] = input.at(key);
        return *target;
    }
    if (field == u"sceneResetPlayCount") {
        (*target)["play_count"] = 0;
        (*target)["last_played_at"] = nullptr;
        return 0;
    }
    error = QStringLiteral("no resolver for ") + field;
    return nullptr;
}

// Refusals before the resolvers have status 401, 400 or 422 and leave the scenes untouched.
FakeResponse FakeStashServer::answer(const RecordedRequest& request) {
    if (!authorized(request)) return FakeResponse::text("", 401);
    Json body;
    try {
        body = request.json();
    } catch (...) {
        return FakeResponse::text("bad json", 400);
    }
    const QString text = QString::fromStdString(body.value("query", std::string()));
    const Json variables = body.value("variables", Json::object());
    std::optional<gql::GqlDocument> document;
    try {
        document = gql::GqlDocument::parse(text);
    } catch (const gql::GqlSyntaxError& e) {
        return graphqlErrors(QStringLiteral("Syntax Error: ") + QString::fromUtf8(e.what()), 422, "GRAPHQL_PARSE_FAILED");
    }
    const StashSchemaCheck check(schema);
    if (const auto problem = check.problem(*document, variables))
        return graphqlErrors(*problem, 422, "GRAPHQL_VALIDATION_FAILED");
    // `schema` is public and can change between requests, so a checker for another version is
    // replaced; otherwise the running one is kept.
    if (!reference_ || reference_->version() != schema) reference_ = std::make_unique<StashReferenceCheck>(schema);
    if (const auto problem = reference_->problem(text, variables))
        return graphqlErrors(*problem, 422, "GRAPHQL_VALIDATION_FAILED");

    const gql::GqlDefinition& operation = document->definitions().front();
    const QString root = operation.operation == gql::GqlOperationType::mutation ? QStringLiteral("Mutation") : QStringLiteral("Query");
    Json data = Json::object();
    for (const auto& field : operation.selections) {
        QString error;
        const Json value = resolve(field.name, StashSchemaCheck::arguments(field, variables), error);
        // The first failing field ends the answer, but what earlier fields of the same mutation
        // changed stays changed.
        if (!error.isEmpty()) return graphqlErrors(error, 200, nullptr, field.alias.isEmpty() ? field.name : field.alias);
        const std::string key = (field.alias.isEmpty() ? field.name : field.alias).toStdString();
        data[key] = check.project(check.fieldType(root, field.name), field.selections, value);
    }
    return FakeResponse::json(Json{{"data", data}});
}

// The coroutine holds `responder` by value, which keeps it alive across the suspension; `request`
// refers into it.
QCoro::Task<void> FakeStashServer::stream(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    const bool keyed = !apiKey || QString::fromUtf8(request.headers.valueOr("ApiKey")) == *apiKey ||
                       request.queryItems().queryItemValue(QStringLiteral("apikey")) == *apiKey;
    if (!keyed) {
        responder->respond(401);
        co_return;
    }
    const QStringList parts = request.decodedPath().split(u'/', Qt::SkipEmptyParts);
    // "/scene/5/stream" splits into scene, 5 and stream, and "5" is looked up in `streams`. Other
    // paths under the route, such as the screenshot links, get 404.
    const auto it = parts.size() == 3 && parts[2] == u"stream" ? streams.find(parts[1]) : streams.end();
    if (it == streams.end()) {
        responder->respond(404);
        co_return;
    }
    // Copied before the co_await, so the path holds even if a test changes `streams` while the
    // file is sent.
    const QString file = it->second;
    co_await serveFile(responder, file, "video/x-matroska");
}

}  // namespace tavro::test
