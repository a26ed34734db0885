/*
 * Plays an OAuth server and a Drive app-data folder behind one HTTP server, with its state in
 * memory. Requests land in handle, where a scripted response wins over the usual answer; otherwise
 * the path decides. Sign-in runs from an authorization code or an approved device code through
 * token to signedIn, which issues the access token that userinfo and the Drive calls then check
 * against the clock. One counter, next_, numbers codes, tokens and created files: from 0, a
 * sign-in by code could yield code-1, at-2 and rt-3.
 */
#include "tests/fakes/fake_google.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

namespace tavro::test {

namespace {

using JsonValue = nlohmann::ordered_json;

// Part of the scope granted by default. The scope is only reported, in token answers and by
// /tokeninfo; authorised looks at the token alone, so narrowing grantedScope does not shut the
// Drive calls.
const QString kDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive.appdata");
// The user code of every device code.
constexpr const char* kUserCode = "WXYZ-1234";

FakeResponse oauthError(const char* error, int status = 400) {
    return FakeResponse::json(JsonValue{{"error", error}}, status);
}

QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// QUrlQuery leaves '+' as it is, whereas form encoding uses it for a space. Replacing it before
// percent-decoding keeps a real plus intact: "a+b%2Bc" becomes "a b%2Bc" here and "a b+c" in
// field.
QUrlQuery formOf(const RecordedRequest& request) {
    QByteArray body = request.body;
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

QString field(const QUrlQuery& form, const char* name) {
    return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// The metadata and the content of a multipart/related upload, or none when
// the body is not exactly the two-part form.
std::optional<std::pair<JsonValue, QByteArray>> multipart(const RecordedRequest& request) {
    const QByteArray type = request.headers.valueOr("content-type");
    const QByteArray prefix = "multipart/related; boundary=";
    if (!type.startsWith(prefix)) return std::nullopt;
    const QByteArray boundary = type.mid(prefix.size());
    // The frame is compared byte for byte, so header names, their order and the line ends must
    // match exactly.
    const QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    const QByteArray middle = "\r\n--" + boundary + "\r\nContent-Type: application/gzip\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const QByteArray& body = request.body;
    if (!body.startsWith(head) || !body.endsWith(tail)) return std::nullopt;
    // The first separator after the head ends the metadata; the gzip bytes behind it may hold any
    // value without moving the split.
    const qsizetype split = body.indexOf(middle, head.size());
    if (split < 0) return std::nullopt;
    try {
        JsonValue meta = JsonValue::parse(body.mid(head.size(), split - head.size()).toStdString());
        const qsizetype start = split + middle.size();
        return std::make_pair(std::move(meta), body.mid(start, body.size() - tail.size() - start));
    } catch (const std::exception&) {
        // Metadata that is not JSON counts as a malformed upload, which drive answers with 400.
        return std::nullopt;
    }
}

}  // namespace

FakeGoogle::FakeGoogle(Clock& clock, TimerFactory& timers) : clock_(clock), server_(timers) {
    grantedScope = QStringLiteral("openid email ") + kDriveScope;
    server_.onRequest("", "/*", [this](const RecordedRequest& request) { return handle(request); });
}

// Entries are tried oldest first and each is used once; an empty method matches all methods.
void FakeGoogle::failNext(const QByteArray& method, const QByteArray& pathPrefix, FakeResponse response) {
    scripted_.push_back({method, pathPrefix, std::move(response)});
}

// Sets the expiry to 0 and keeps the entries. Refresh tokens are untouched, so a client can still
// refresh its way back in.
void FakeGoogle::expireAccessTokens() {
    for (auto it = accessTokens_.begin(); it != accessTokens_.end(); ++it) it.value() = 0;
}

QString FakeGoogle::issueRefreshToken() {
    const QString token = QStringLiteral("rt-%1").arg(++next_);
    refreshTokens_.insert(token);
    return token;
}

void FakeGoogle::revokeRefreshTokens() { refreshTokens_.clear(); }

QString FakeGoogle::putFile(File file) {
    if (file.id.isEmpty()) file.id = QStringLiteral("f%1").arg(++next_);
    if (file.modifiedMs == 0) file.modifiedMs = clock_.nowMs();
    files_.append(file);
    return file.id;
}

// The pointer leads into files_ and holds only until that list changes.
const FakeGoogle::File* FakeGoogle::file(const QString& id) const {
    for (const auto& f : files_)
        if (f.id == id) return &f;
    return nullptr;
}

// Counts failed grants too, since token notes the type before any check; a request answered by a
// script never reaches token and is not counted.
int FakeGoogle::tokenRequests(const QString& grantType) const { return int(grantTypes_.count(grantType)); }

bool FakeGoogle::authorised(const RecordedRequest& request) const {
    const QByteArray header = request.headers.valueOr("authorization");
    if (!header.startsWith("Bearer ")) return false;
    const auto it = accessTokens_.find(QString::fromUtf8(header.mid(7)));
    // An expiry equal to the current time is already too late.
    return it != accessTokens_.end() && it.value() > clock_.nowMs();
}

FakeResponse FakeGoogle::handle(const RecordedRequest& request) {
    for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
        if ((it->method.isEmpty() || it->method == request.method) && request.path.startsWith(it->prefix)) {
            FakeResponse response = it->response;
            scripted_.erase(it);
            return response;
        }
    }
    const QUrlQuery query = request.queryItems();
    if (request.path == "/o/oauth2/v2/auth") {
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QUrlQuery back;
        if (authorizationError) {
            back.addQueryItem(QStringLiteral("error"), *authorizationError);
        } else {
            const QString code = QStringLiteral("code-%1").arg(++next_);
            // The challenge and redirect address are kept with the code, and token compares them
            // when the code is exchanged.
            codes_.insert(code, {query.queryItemValue(QStringLiteral("code_challenge")), redirect});
            back.addQueryItem(QStringLiteral("code"), code);
        }
        // The state goes back on success and on error alike, so the client can match either answer
        // to its request.
        back.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        return FakeResponse::redirect((redirect + QStringLiteral("?") + back.toString(QUrl::FullyEncoded)).toUtf8());
    }
    if (request.path == "/token" && request.method == "POST") return token(request);
    if (request.path == "/device/code" && request.method == "POST") {
        const QString code = QStringLiteral("device-%1").arg(++next_);
        devicePolls_.insert(code, 0);
        return FakeResponse::json(JsonValue{{"device_code", code.toStdString()},
                                            {"user_code", kUserCode},
                                            {"verification_url", (origin() + QStringLiteral("/device")).toStdString()},
                                            {"expires_in", 1800},
                                            {"interval", deviceIntervalSeconds}});
    }
    if (request.path == "/device" && request.method == "POST") {
        // Every pending code shares the one user code.
        if (field(formOf(request), "user_code") != QLatin1String(kUserCode) || devicePolls_.isEmpty())
            return FakeResponse::text("no such code", 404);
        // One approval covers every code waiting at this moment; a code asked for later is not
        // included.
        for (auto it = devicePolls_.begin(); it != devicePolls_.end(); ++it) deviceApproved_.insert(it.key());
        return FakeResponse::text("signed in: you can close this page");
    }
    if (request.path == "/revoke" && request.method == "POST") {
        const QString token = field(formOf(request), "token");
        revokedTokens << token;
        refreshTokens_.remove(token);
        return FakeResponse::json(JsonValue::object());
    }
    if (request.path == "/tokeninfo") {
        if (!accessTokens_.contains(query.queryItemValue(QStringLiteral("access_token"))))
            return oauthError("invalid_token");
        return FakeResponse::json(JsonValue{{"scope", grantedScope.toStdString()}});
    }
    if (request.path == "/v1/userinfo") {
        if (!authorised(request)) return FakeResponse::json(JsonValue{{"error", "invalid_token"}}, 401);
        return FakeResponse::json(JsonValue{{"email", email.toStdString()}});
    }
    if (request.path.startsWith("/drive/v3/files") || request.path.startsWith("/upload/drive/v3/files"))
        return drive(request);
    return FakeResponse::text("no such endpoint", 404);
}

FakeResponse FakeGoogle::signedIn() {
    JsonValue answer{{"access_token", QStringLiteral("at-%1").arg(++next_).toStdString()},
                     {"expires_in", accessLifetimeSeconds},
                     {"scope", grantedScope.toStdString()},
                     {"token_type", "Bearer"}};
    // Expiry is kept in milliseconds of clock_, so a lifetime of 3600 ends at now plus 3,600,000,
    // and a test can pass it by moving the clock.
    accessTokens_.insert(QString::fromStdString(answer["access_token"].get<std::string>()),
                         clock_.nowMs() + accessLifetimeSeconds * 1000);
    if (answerRefreshToken) {
        const QString refresh = QStringLiteral("rt-%1").arg(++next_);
        refreshTokens_.insert(refresh);
        answer["refresh_token"] = refresh.toStdString();
    }
    if (answerIdToken) {
        const QByteArray claims = QByteArray::fromStdString(JsonValue{{"email", email.toStdString()}}.dump());
        // Three parts joined by dots, of which only the middle one, the claims with the email,
        // depends on the account. The last part is a fixed word, not a signature.
        answer["id_token"] = (QStringLiteral("eyJhbGciOiJub25lIn0.") + b64url(claims) + QStringLiteral(".sig")).toStdString();
    }
    return FakeResponse::json(answer);
}

FakeResponse FakeGoogle::token(const RecordedRequest& request) {
    const QUrlQuery form = formOf(request);
    const QString grant = field(form, "grant_type");
    grantTypes_ << grant;
    if (grant == QLatin1String("authorization_code")) {
        const auto it = codes_.find(field(form, "code"));
        if (it == codes_.end()) return oauthError("invalid_grant");
        const Code code = it.value();
        // Erased before the checks, so a code works once and a wrong verifier uses it up as well.
        codes_.erase(it);
        // The S256 method of PKCE: the hash of the verifier must encode to the challenge sent with
        // the authorization request.
        const QByteArray challenge = QCryptographicHash::hash(field(form, "code_verifier").toLatin1(),
                                                              QCryptographicHash::Sha256);
        if (b64url(challenge) != code.challenge || field(form, "redirect_uri") != code.redirectUri)
            return oauthError("invalid_grant");
        return signedIn();
    }
    if (grant == QLatin1String("refresh_token")) {
        if (!refreshTokens_.contains(field(form, "refresh_token"))) return oauthError("invalid_grant");
        // signedIn reads the flag, so it is switched off around the call and the test's setting is
        // put back. The refresh token just used stays valid for further refreshes.
        const bool keep = answerRefreshToken;
        answerRefreshToken = false;  // a refresh answer carries no new refresh token
        FakeResponse answer = signedIn();
        answerRefreshToken = keep;
        return answer;
    }
    if (grant == QLatin1String("urn:ietf:params:oauth:grant-type:device_code")) {
        const auto it = devicePolls_.find(field(form, "device_code"));
        if (it == devicePolls_.end()) return oauthError("invalid_grant");
        // The count before this poll selects the answer, and the last answer repeats: with
        // authorization_pending then approve, poll 0 gets 428 and poll 1 signs in. An approval
        // through /device overrides the list.
        const int poll = it.value()++;
        const QString answer = deviceApproved_.contains(it.key())
                                   ? QStringLiteral("approve")
                                   : deviceAnswers.value(std::min<int>(poll, int(deviceAnswers.size()) - 1));
        if (answer == QLatin1String("approve")) {
            // The key is read before the erase invalidates the iterator. With the entry gone, a
            // second exchange of the same code gets invalid_grant.
            deviceApproved_.remove(it.key());
            devicePolls_.erase(it);
            return signedIn();
        }
        return oauthError(answer.toUtf8().constData(), answer == QLatin1String("authorization_pending") ? 428 : 403);
    }
    return oauthError("unsupported_grant_type");
}

// Version and size are strings, as Drive writes 64-bit numbers in JSON. A modifiedMs of 1500
// becomes "1970-01-01T00:00:01.500Z".
JsonValue FakeGoogle::fileJson(const File& file) const {
    JsonValue props = JsonValue::object();
    for (auto it = file.appProperties.begin(); it != file.appProperties.end(); ++it)
        props[it.key().toStdString()] = it.value().toStdString();
    return JsonValue{
        {"id", file.id.toStdString()},
        {"name", file.name.toStdString()},
        {"version", std::to_string(file.version)},
        {"modifiedTime",
         QDateTime::fromMSecsSinceEpoch(file.modifiedMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
        {"size", std::to_string(file.bytes.size())},
        {"appProperties", props},
    };
}

FakeResponse FakeGoogle::drive(const RecordedRequest& request) {
    if (!authorised(request)) return FakeResponse::json(JsonValue{{"error", {{"code", 401}}}}, 401);
    const QUrlQuery query = request.queryItems();
    const bool upload = request.path.startsWith("/upload");
    const QByteArray base = upload ? "/upload/drive/v3/files" : "/drive/v3/files";
    // "/drive/v3/files/f3" gives "f3"; the bare collection path gives an empty id, which the
    // branches below use to tell a listing or a creation from work on one file.
    const QString id = QString::fromUtf8(request.path.mid(base.size() + 1));
    const auto index = [&]() -> qsizetype {
        for (qsizetype i = 0; i < files_.size(); ++i)
            if (files_[i].id == id) return i;
        return -1;
    };
    const FakeResponse notFound = FakeResponse::json(JsonValue{{"error", {{"code", 404}}}}, 404);

    if (!upload && id.isEmpty() && request.method == "GET") {
        if (query.queryItemValue(QStringLiteral("spaces")) != QLatin1String("appDataFolder"))
            return FakeResponse::json(JsonValue{{"error", {{"code", 400}}}}, 400);
        const int pageSize = query.queryItemValue(QStringLiteral("pageSize")).toInt();
        // A page token is "p" and a position; a missing one reads as 0. Five files with pageSize 2
        // come as 0 and 1 with p2, 2 and 3 with p4, then 4 without a token.
        const int start = query.queryItemValue(QStringLiteral("pageToken")).mid(1).toInt();
        JsonValue page{{"files", JsonValue::array()}};
        for (int i = start; i < std::min<int>(start + pageSize, int(files_.size())); ++i)
            page["files"].push_back(fileJson(files_[i]));
        // Points back to the start each time, so the listing never ends by itself and a client has
        // to notice the repeat.
        if (repeatPageToken) page["nextPageToken"] = "p0";
        else if (start + pageSize < files_.size()) page["nextPageToken"] = "p" + std::to_string(start + pageSize);
        return FakeResponse::json(page);
    }
    if (!upload && request.method == "GET") {
        const auto i = index();
        if (i < 0 || query.queryItemValue(QStringLiteral("alt")) != QLatin1String("media")) return notFound;
        FakeResponse answer = FakeResponse::text(files_[i].bytes);
        answer.headers.set("Content-Type", "application/gzip");
        return answer;
    }
    if (!upload && request.method == "DELETE") {
        const auto i = index();
        if (i < 0) return notFound;
        files_.removeAt(i);
        return FakeResponse::text({}, 204);
    }
    if (upload && query.queryItemValue(QStringLiteral("uploadType")) == QLatin1String("multipart")) {
        const auto parts = multipart(request);
        if (!parts) return FakeResponse::json(JsonValue{{"error", {{"code", 400}}}}, 400);
        const auto& [meta, bytes] = *parts;
        File* target = nullptr;
        // A PATCH raises the version and keeps the name, whatever name its metadata carries.
        if (request.method == "PATCH") {
            const auto i = index();
            if (i < 0) return notFound;
            target = &files_[i];
            ++target->version;
        } else if (request.method == "POST" && id.isEmpty()) {
            File created;
            created.id = QStringLiteral("f%1").arg(++next_);
            created.name = QString::fromStdString(meta.value("name", std::string()));
            files_.append(created);
            // Taken after the append, which may move the list's storage; nothing adds or removes
            // files from here to the return.
            target = &files_.last();
        } else {
            return notFound;
        }
        target->modifiedMs = clock_.nowMs();
        target->bytes = bytes;
        // Properties are merged: a key that is sent is set or replaced, and one that is not sent
        // keeps its value.
        if (const auto it = meta.find("appProperties"); it != meta.end() && it->is_object())
            for (const auto& [key, value] : it->items())
                target->appProperties[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
        return FakeResponse::json(JsonValue{{"id", target->id.toStdString()}});
    }
    return notFound;
}

}  // namespace tavro::test
