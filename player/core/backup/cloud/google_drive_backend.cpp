/*
 * Keeps backup slots as files in the hidden application-data folder of the user's Drive. Each
 * request goes through send(), which gets a token from the auth object and repeats the request
 * once with a fresh token after a 401. list() reads all pages, derives a change token and rebuilds
 * the two maps from slot to file that reading, writing and removing rely on. The id of the file
 * this device writes is kept in the meta store, so most writes need no listing. Statuses a method
 * does not handle itself become BackupRelayException through errorFor().
 */
#include "player/core/backup/cloud/google_drive_backend.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/cloud/cloud_slot_transport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace tavro {

namespace {

// Takes in 200 to 299, so the empty 204 with which Drive confirms a deletion counts as success.
bool ok(int status) { return status >= 200 && status < 300; }

// Returns the body only if it is a JSON object. Broken JSON and valid JSON of another type, such
// as an array, both end in the same server failure.
Json driveObject(const QByteArray& body) {
    try {
        Json value = parseJson(body);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    throw BackupRelayException(BackupRelayError::server);
}

// A member as the listing token reads it: text as is, a number in decimal,
// anything else (a missing one included) "null".
QString tokenPart(const Json& file, const char* name) {
    // On a value that is not an object, find() gives end(), so a malformed list entry contributes
    // "null" parts instead of throwing.
    const auto it = file.find(name);
    if (it == file.end()) return QStringLiteral("null");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    if (it->is_number()) return QString::number(it->get<double>());
    return QStringLiteral("null");
}

// Collects reason codes from the places where Google's error formats put them: the first entry of
// "errors", the "status" and each entry of "details". A body that cannot be read gives an empty
// list, so the caller falls back to judging by the status.
QStringList reasonsOf(const QByteArray& body) {
    QStringList reasons;
    try {
        const Json answer = parseJson(body);
        const auto error = answer.is_object() ? answer.find("error") : answer.end();
        if (!answer.is_object() || error == answer.end() || !error->is_object()) return {};
        if (const auto errors = error->find("errors");
            errors != error->end() && errors->is_array() && !errors->empty() && errors->front().is_object())
            if (const auto reason = jsonText(errors->front(), "reason")) reasons << *reason;
        if (const auto status = jsonText(*error, "status")) reasons << *status;
        if (const auto details = error->find("details"); details != error->end() && details->is_array())
            for (const auto& detail : *details)
                if (detail.is_object())
                    if (const auto reason = jsonText(detail, "reason")) reasons << *reason;
    } catch (const std::exception&) {
        return {};
    }
    return reasons;
}

}  // namespace

// The object must be owned by a shared_ptr before its first request: the coroutines call
// shared_from_this() to stay alive while suspended, and that throws without an owner.
GoogleDriveBackend::GoogleDriveBackend(std::shared_ptr<GoogleAuth> auth, std::shared_ptr<HttpClient> http,
                                       std::shared_ptr<BackupMetaStore> meta, GoogleEndpoints endpoints, Clock& clock)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      meta_(std::move(meta)),
      endpoints_(std::move(endpoints)),
      clock_(clock) {}

// A 401 does not arrive here, because send() has already dealt with it. For a 403 the reason
// decides, as Drive uses that status for a full quota, for rate limits and for missing scopes
// alike; an unrecognised reason ends as server.
BackupRelayException GoogleDriveBackend::errorFor(int status, const HttpHeaders& headers, const QByteArray& body) {
    std::optional<qint64> retryMs;
    bool numeric = false;
    // Only the form in seconds is read: "120" gives 120000 ms. The date form that HTTP also allows
    // is not a number and leaves the delay unset.
    const qint64 seconds = headers.valueOr("retry-after").trimmed().toLongLong(&numeric);
    if (numeric) retryMs = seconds * 1000;
    if (status == 404) return BackupRelayException(BackupRelayError::notFound);
    if (status == 429) return BackupRelayException(BackupRelayError::rateLimited, std::nullopt, retryMs);
    if (status == 403) {
        const QStringList reasons = reasonsOf(body);
        if (reasons.contains(QStringLiteral("storageQuotaExceeded")))
            return BackupRelayException(BackupRelayError::quotaFull);
        if (reasons.contains(QStringLiteral("rateLimitExceeded")) ||
            reasons.contains(QStringLiteral("userRateLimitExceeded")))
            return BackupRelayException(BackupRelayError::rateLimited, std::nullopt, retryMs);
        if (reasons.contains(QStringLiteral("insufficientPermissions")) ||
            reasons.contains(QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT")))
            return BackupRelayException(BackupRelayError::signedOut, QStringLiteral("scope_missing"));
    }
    return BackupRelayException(BackupRelayError::server);
}

// Both numbers are written in base 36 to keep the text short: random 35 and micros 36 give
// "tavro-z10".
QString GoogleDriveBackend::boundaryFor(quint32 random, qint64 micros) {
    return QStringLiteral("tavro-") + QString::number(random, 36) + QString::number(micros, 36);
}

// Drive expects the metadata part first and the content second. Line ends must be CRLF, and the
// last boundary carries two extra dashes, which mark the end of the body.
QByteArray GoogleDriveBackend::uploadBody(const QString& boundary, const QByteArray& metadata,
                                          const QByteArray& bytes) {
    const QByteArray b = boundary.toUtf8();
    return "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n--" + b +
           "\r\nContent-Type: application/gzip\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
}

QUrl GoogleDriveBackend::fileUrl(const QUrl& base, const QString& fileId) const {
    QUrl url = base;
    // Appends the id as one more path segment: "/drive/v3/files" with id "abc" becomes
    // "/drive/v3/files/abc".
    url.setPath(base.path() + QLatin1Char('/') + fileId);
    return url;
}

// Sends a single request and returns its answer whatever the status; only transport failures
// throw. An error from fetching the token passes through unchanged, as it arises outside the try
// block.
QCoro::Task<GoogleDriveBackend::Answer> GoogleDriveBackend::once(QByteArray method, QUrl url, QByteArray body,
                                                                 QByteArray contentType, qint64 maxBody,
                                                                 bool forceRefresh) {
    auto self = shared_from_this();
    auto auth = auth_;
    const QString token = co_await auth->accessToken(forceRefresh);
    HttpClientRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    if (!contentType.isEmpty()) request.headers.set("Content-Type", contentType);
    request.body = std::move(body);
    // Sending, then reading the whole answer: 30 s each.
    request.timeout = 2 * kRequestTimeout;
    // Without this an error status would not come back as an answer, and send() could not see the
    // 401 it has to react to.
    request.acceptAnyStatus = true;
    request.maxBodyBytes = maxBody;
    HttpClientResponse response;
    try {
        response = co_await http_->send(std::move(request));
    } catch (const HttpFailure& failure) {
        // This is kept apart from a connection failure because trying again would not make the
        // answer smaller.
        if (failure.kind() == HttpFailureKind::unreadableBody)
            throw BackupFormatError("a Drive answer is larger than it may be");
        throw BackupRelayException(BackupRelayError::network);
    }
    co_return Answer{response.status, response.headers, response.body};
}

// Sends at most two requests. The second 401 comes in spite of a newly fetched token, so the
// account counts as signed out.
QCoro::Task<GoogleDriveBackend::Answer> GoogleDriveBackend::send(QByteArray method, QUrl url, QByteArray body,
                                                                 QByteArray contentType, qint64 maxBody) {
    auto self = shared_from_this();
    // The arguments are copied, not moved, because the same request may have to be sent again
    // below.
    Answer answer = co_await once(method, url, body, contentType, maxBody, false);
    if (answer.status != 401) co_return answer;
    answer = co_await once(method, url, body, contentType, maxBody, true);
    if (answer.status == 401) throw BackupRelayException(BackupRelayError::signedOut);
    co_return answer;
}

// Judges by the grant alone and sends no Drive request, so "available" means signed in, not that
// Drive can be reached.
QCoro::Task<CloudAvailability> GoogleDriveBackend::availability() {
    auto auth = auth_;
    const auto email = co_await auth->currentEmail();
    if (!email) co_return CloudSignedOut{};
    co_return CloudAvailable{email};
}

// Returns none if `cursor` equals the token of the current state, meaning nothing changed since.
// The maps are renewed in that case too, so callers that only need them pass no cursor and ignore
// the result.
QCoro::Task<std::optional<CloudListing>> GoogleDriveBackend::list(std::optional<QString> cursor) {
    auto self = shared_from_this();
    std::vector<Json> files;
    std::optional<QString> pageToken;
    QSet<QString> seenTokens;
    for (int page = 0;; ++page) {
        // Checked before the request: a listing of exactly kMaxListPages pages still succeeds, and
        // one that asks for another page fails instead of returning a part.
        if (page == kMaxListPages) throw BackupRelayException(BackupRelayError::server);
        QUrl url = endpoints_.files;
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("spaces"), QStringLiteral("appDataFolder"));
        query.addQueryItem(QStringLiteral("fields"),
                           QStringLiteral("files(id,name,version,modifiedTime,size,appProperties),nextPageToken"));
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
        if (pageToken) query.addQueryItem(QStringLiteral("pageToken"), *pageToken);
        url.setQuery(query);
        const Answer answer = co_await send("GET", url);
        if (!ok(answer.status)) throw errorFor(answer.status, answer.headers, answer.body);
        const Json object = driveObject(answer.body);
        if (const auto list = object.find("files"); list != object.end() && list->is_array())
            for (const auto& file : *list) files.push_back(file);
        pageToken = jsonText(object, "nextPageToken");
        if (!pageToken) break;
        // A token seen before would send the listing round forever.
        if (seenTokens.contains(*pageToken)) throw BackupRelayException(BackupRelayError::server);
        seenTokens.insert(*pageToken);
    }

    QStringList lines;
    for (const auto& file : files)
        lines << tokenPart(file, "name") + QLatin1Char(':') + tokenPart(file, "id") + QLatin1Char(':') +
                     tokenPart(file, "version");
    // Sorting makes the token independent of the order in which Drive lists the files. A file
    // named "a" with id "1" and version "7" contributes the line "a:1:7", so a new version, a new
    // file or a deletion changes the hash.
    lines.sort();
    const QString token = QString::fromLatin1(
        QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex());

    QHash<QString, QString> fileOfSlot;
    // Keeps every file of a slot, while fileOfSlot keeps the newest one. Two files can carry the
    // same slot id, and removing the slot has to delete both.
    QHash<QString, QStringList> filesOfSlot;
    QStringList order;
    QHash<QString, SlotInfo> chosen;
    for (const auto& file : files) {
        if (!file.is_object()) continue;
        const auto props = file.find("appProperties");
        const auto slotId = props != file.end() && props->is_object() ? jsonText(*props, "slotId") : std::nullopt;
        const auto id = jsonText(file, "id");
        // Files without a slot id are not shown as slots, though they did count towards the token
        // above.
        if (!slotId || !id) continue;
        filesOfSlot[*slotId].append(*id);
        SlotInfo info;
        info.slotId = *slotId;
        // Changes with each new version of the file and also when another file becomes the newest
        // of the slot.
        info.tag = tokenPart(file, "id") + QLatin1Char(':') + tokenPart(file, "version");
        info.deviceName = jsonText(*props, "deviceName");
        if (const auto modified = jsonText(file, "modifiedTime")) {
            const QDateTime at = QDateTime::fromString(*modified, Qt::ISODateWithMs);
            if (at.isValid()) info.updatedAt = at.toMSecsSinceEpoch();
        }
        // Drive sends the size as a string, since JSON numbers cannot hold every 64-bit value
        // exactly. Text that is not a number leaves the size unset.
        if (const auto size = jsonText(file, "size")) {
            bool numeric = false;
            const qint64 value = size->toLongLong(&numeric);
            if (numeric) info.size = value;
        }
        if (!chosen.contains(*slotId)) {
            order << *slotId;
            chosen.insert(*slotId, info);
            fileOfSlot.insert(*slotId, *id);
        } else if (info.updatedAt.value_or(0) > chosen[*slotId].updatedAt.value_or(0)) {
            chosen[*slotId] = info;
            fileOfSlot[*slotId] = *id;
        }
    }
    // Replaced only after the whole listing was read, so a failure on a later page leaves the
    // earlier maps in place.
    fileOfSlot_ = std::move(fileOfSlot);
    filesOfSlot_ = std::move(filesOfSlot);
    if (cursor == token) co_return std::nullopt;
    CloudListing listing;
    listing.token = token;
    // Slots appear in the order in which they were first met, since iterating over a QHash has no
    // fixed order.
    for (const auto& slotId : order) listing.slots.append(chosen[slotId]);
    co_return listing;
}

QCoro::Task<QByteArray> GoogleDriveBackend::readBytes(QString slotId) {
    auto self = shared_from_this();
    // A known slot is read without listing first. An unknown one costs one listing, and notFound
    // is thrown only if it is missing there as well.
    if (!fileOfSlot_.contains(slotId)) co_await list(std::nullopt);
    if (!fileOfSlot_.contains(slotId)) throw BackupRelayException(BackupRelayError::notFound);
    QUrl url = fileUrl(endpoints_.files, fileOfSlot_.value(slotId));
    url.setQuery(QStringLiteral("alt=media"));
    // A slot larger than any slot may be is not read into memory.
    const Answer answer = co_await send("GET", url, {}, {}, kMaxCloudSlotBytes + 1);
    if (answer.status == 404) {
        // The file was deleted elsewhere. Dropping the stale id makes the next read of this slot
        // list again and possibly find a successor.
        fileOfSlot_.remove(slotId);
        throw BackupRelayException(BackupRelayError::notFound);
    }
    if (!ok(answer.status)) throw errorFor(answer.status, answer.headers, answer.body);
    co_return answer.body;
}

// Creates a file if `fileId` is none, otherwise replaces the content of that file. Both send
// metadata and content in one request, so the content is not stored without its slot id.
QCoro::Task<GoogleDriveBackend::Answer> GoogleDriveBackend::upload(QByteArray method, std::optional<QString> fileId,
                                                                   QString slotId, QByteArray bytes,
                                                                   QString deviceName) {
    auto self = shared_from_this();
    const QString boundary = boundaryFor(QRandomGenerator::system()->generate(), clock_.nowMs() * 1000);
    Json metadata = Json::object();
    // Name and parent folder are set only at creation; an update leaves them out and they stay as
    // they are.
    if (!fileId) {
        metadata["name"] = (QStringLiteral("slot-") + slotId + QStringLiteral(".json.gz")).toStdString();
        metadata["parents"] = Json::array({"appDataFolder"});
    }
    metadata["appProperties"] = Json{{"slotId", slotId.toStdString()}, {"deviceName", deviceName.toStdString()}};
    QUrl url = fileId ? fileUrl(endpoints_.upload, *fileId) : endpoints_.upload;
    url.setQuery(QStringLiteral("uploadType=multipart"));
    QByteArray body = uploadBody(boundary, dumpJsonBytes(metadata), bytes);
    QByteArray contentType = "multipart/related; boundary=" + boundary.toUtf8();
    co_return co_await send(std::move(method), std::move(url), std::move(body), std::move(contentType));
}

// Tries three targets in turn: the file remembered for this device, the file a listing shows for
// the slot, and a new file. Only a 404 moves on to the next; another error throws, so that a
// passing failure does not create a duplicate.
QCoro::Task<void> GoogleDriveBackend::writeBytes(QString slotId, QByteArray bytes, QString deviceName,
                                                 QString platform) {
    (void)platform;  // Drive keeps no platform
    auto self = shared_from_this();
    if (const auto own = meta_->gdriveOwnFileId()) {
        // `bytes` is copied for each attempt, since up to three uploads may need it.
        const Answer answer = co_await upload("PATCH", own, slotId, bytes, deviceName);
        if (answer.status != 404) {
            if (!ok(answer.status)) throw errorFor(answer.status, answer.headers, answer.body);
            co_return;
        }
        // The remembered file no longer exists. Forgetting its id keeps later writes from trying
        // it again, even if the steps below fail.
        meta_->setGdriveOwnFileId(std::nullopt);
    }
    co_await list(std::nullopt);
    if (fileOfSlot_.contains(slotId)) {
        const QString fileId = fileOfSlot_.value(slotId);
        const Answer answer = co_await upload("PATCH", fileId, slotId, bytes, deviceName);
        if (answer.status != 404) {
            if (!ok(answer.status)) throw errorFor(answer.status, answer.headers, answer.body);
            // Adopts the listed file, so the next write goes straight to it without a listing.
            meta_->setGdriveOwnFileId(fileId);
            co_return;
        }
    }
    const Answer created = co_await upload("POST", std::nullopt, slotId, bytes, deviceName);
    if (!ok(created.status)) throw errorFor(created.status, created.headers, created.body);
    const auto id = jsonText(driveObject(created.body), "id");
    // Without an id the new file could not be found again directly, so an answer lacking one
    // counts as a server failure even though the upload was accepted.
    if (!id) throw BackupRelayException(BackupRelayError::server);
    meta_->setGdriveOwnFileId(*id);
    fileOfSlot_.insert(slotId, *id);
}

QCoro::Task<void> GoogleDriveBackend::remove(QString slotId) {
    auto self = shared_from_this();
    QStringList ids = filesOfSlot_.value(slotId);
    // A file created by writeBytes() is entered only in fileOfSlot_ until the next listing, so
    // that map is asked as well before paying for a request.
    if (ids.isEmpty() && fileOfSlot_.contains(slotId)) ids = {fileOfSlot_.value(slotId)};
    if (ids.isEmpty()) {
        co_await list(std::nullopt);
        ids = filesOfSlot_.value(slotId);
    }
    // Works on a copy of the ids, because a listing may replace the maps while a deletion is
    // awaited. A slot that has no files even after listing leaves nothing to do and is not an
    // error.
    for (const QString& id : ids) {
        QUrl url = fileUrl(endpoints_.files, id);
        const Answer answer = co_await send("DELETE", std::move(url));
        // A 404 means the file is already gone, which is the wanted result. It also allows a
        // removal that failed halfway to be repeated over the same ids.
        if (!ok(answer.status) && answer.status != 404) throw errorFor(answer.status, answer.headers, answer.body);
        // The next write would otherwise first try to update the file just deleted.
        if (meta_->gdriveOwnFileId() == id) meta_->setGdriveOwnFileId(std::nullopt);
    }
    // Reached only when every file is gone; after an error the entries stay, so a repeated call
    // still knows the ids.
    fileOfSlot_.remove(slotId);
    filesOfSlot_.remove(slotId);
}

QCoro::Task<void> GoogleDriveBackend::signOut() {
    auto self = shared_from_this();
    auto auth = auth_;
    // Comes first: if it throws, the remembered file id is kept along with the session.
    co_await auth->signOut();
    // The id belongs to a file of the account just left, and another account signing in next could
    // not write to it.
    meta_->setGdriveOwnFileId(std::nullopt);
    fileOfSlot_.clear();
}

}  // namespace tavro
