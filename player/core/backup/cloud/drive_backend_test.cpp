#include "player/core/backup/cloud/google_drive_backend.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_slot_transport.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tavro;
using test::FakeGoogle;
using test::FakeResponse;
using test::relayFailure;
using test::runTask;

namespace {

struct DriveWorld {
    DriveWorld() : google(clock), storage(std::make_shared<InMemorySecureStorage>()) {
        EXPECT_TRUE(google.start());
        auth = GoogleTokenAuth::create(storage, http,
                                       {QStringLiteral("client"), QStringLiteral("secret"), QStringLiteral("desktop"),
                                        GoogleEndpoints::at(google.origin())},
                                       clock);
        Json grant{{"email", "ada@example.com"},
                   {"refreshToken", google.issueRefreshToken().toStdString()},
                   {"clientKind", "desktop"}};
        runTask(storage.write(QString::fromLatin1(kGoogleGrantKey), QString::fromUtf8(dumpJsonBytes(grant))));
        drive = std::make_shared<GoogleDriveBackend>(auth, http, meta, GoogleEndpoints::at(google.origin()), clock);
    }
    QString put(const QString& slotId, qint64 modifiedMs, QByteArray bytes = "x") {
        FakeGoogle::File file;
        file.name = QStringLiteral("slot-") + slotId + QStringLiteral(".json.gz");
        if (!slotId.isEmpty()) file.appProperties = {{QStringLiteral("slotId"), slotId}, {QStringLiteral("deviceName"), QStringLiteral("Desk")}};
        file.modifiedMs = modifiedMs;
        file.bytes = std::move(bytes);
        return google.putFile(file);
    }
    int listRequests() { return google.server().count("/drive/v3/files"); }

    FakeClock clock;
    FakeGoogle google;
    NativeAuthStorage storage;
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
    std::shared_ptr<BackupMetaStore> meta =
        std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<GoogleTokenAuth> auth;
    std::shared_ptr<GoogleDriveBackend> drive;
};

FakeResponse driveError(int status, const char* body, QByteArray retryAfter = {}) {
    FakeResponse response = FakeResponse::text(body, status);
    response.headers.set("Content-Type", "application/json");
    if (!retryAfter.isEmpty()) response.headers.set("Retry-After", retryAfter);
    return response;
}

}  // namespace

TEST(GoogleDriveBackend, ListsEveryPageAndKeepsATokenOfTheFolder) {
    DriveWorld w;
    for (int i = 0; i < 249; ++i) w.put(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), 1000 + i);
    w.put(QString(), 5000);  // not a slot, yet part of the folder
    const auto listing = runTask(w.drive->list(std::nullopt));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->slots.size(), 249);
    const auto pages = w.google.server().requests("/drive/v3/files");
    ASSERT_EQ(pages.size(), 3);
    EXPECT_FALSE(pages[0].queryItems().hasQueryItem(QStringLiteral("pageToken")));
    EXPECT_EQ(pages[1].queryItems().queryItemValue(QStringLiteral("pageToken")), QStringLiteral("p100"));
    EXPECT_EQ(pages[2].queryItems().queryItemValue(QStringLiteral("pageToken")), QStringLiteral("p200"));
    EXPECT_EQ(pages[0].queryItems().queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded),
              QStringLiteral("files(id,name,version,modifiedTime,size,appProperties),nextPageToken"));
    EXPECT_EQ(pages[0].queryItems().queryItemValue(QStringLiteral("pageSize")), QStringLiteral("100"));
    EXPECT_EQ(pages[0].queryItems().queryItemValue(QStringLiteral("spaces")), QStringLiteral("appDataFolder"));
    const SlotInfo& first = listing->slots.front();
    EXPECT_EQ(first.slotId, QStringLiteral("s000"));
    EXPECT_EQ(first.deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(first.updatedAt, 1000);
    EXPECT_EQ(first.size, 1);
    EXPECT_TRUE(first.tag.endsWith(QStringLiteral(":1")));

    // Unchanged: the same token, and none with it as the cursor.
    EXPECT_EQ(runTask(w.drive->list(std::nullopt))->token, listing->token);
    EXPECT_FALSE(runTask(w.drive->list(listing->token)));
    // The token is the hash of the sorted "name:id:version" lines.
    QStringList lines;
    for (const auto& f : w.google.files())
        lines << f.name + QLatin1Char(':') + f.id + QLatin1Char(':') + QString::number(f.version);
    lines.sort();
    EXPECT_EQ(listing->token, QString::fromLatin1(QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(),
                                                                           QCryptographicHash::Sha256)
                                                      .toHex()));
    // Deleting the file that is no slot still changes the token.
    w.google.server().clearRequests();
    runTask(w.drive->remove(QStringLiteral("s000")));
    EXPECT_TRUE(runTask(w.drive->list(listing->token)));
}

TEST(GoogleDriveBackend, ARepeatedPageTokenEndsTheListing) {
    DriveWorld w;
    for (int i = 0; i < 120; ++i) w.put(QStringLiteral("s%1").arg(i), 1000);
    w.google.repeatPageToken = true;
    EXPECT_EQ(relayFailure(w.drive->list(std::nullopt)).kind(), BackupRelayError::server);
    EXPECT_LE(w.listRequests(), 3);
}

TEST(GoogleDriveBackend, TheNewestFileOfASlotWinsAndDeletingTakesThemAll) {
    DriveWorld w;
    const QString older = w.put(QStringLiteral("a"), 1000, "older");
    const QString newer = w.put(QStringLiteral("a"), 2000, "newer");
    const QString firstTie = w.put(QStringLiteral("b"), 3000, "first");
    w.put(QStringLiteral("b"), 3000, "second");
    const auto listing = runTask(w.drive->list(std::nullopt));
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->slots.size(), 2);
    EXPECT_TRUE(listing->slots[0].tag.startsWith(newer + QLatin1Char(':')));
    EXPECT_TRUE(listing->slots[1].tag.startsWith(firstTie + QLatin1Char(':')));
    EXPECT_EQ(runTask(w.drive->readBytes(QStringLiteral("a"))), QByteArray("newer"));
    EXPECT_EQ(runTask(w.drive->readBytes(QStringLiteral("b"))), QByteArray("first"));
    runTask(w.drive->remove(QStringLiteral("a")));
    EXPECT_FALSE(w.google.file(older));
    EXPECT_FALSE(w.google.file(newer));
    runTask(w.drive->remove(QStringLiteral("gone")));  // no file: no error
}

TEST(GoogleDriveBackend, ReadingASlotNoFileCarriesFailsAfterOneListing) {
    DriveWorld w;
    w.put(QStringLiteral("a"), 1000);
    EXPECT_EQ(relayFailure(w.drive->readBytes(QStringLiteral("zz"))).kind(), BackupRelayError::notFound);
    EXPECT_EQ(w.listRequests(), 1);
    // A file deleted since the listing: notFound, and the next read lists again.
    const QString id = w.put(QStringLiteral("b"), 1000);
    runTask(w.drive->list(std::nullopt));
    w.google.failNext("GET", "/drive/v3/files/" + id.toUtf8(), driveError(404, "{}"));
    EXPECT_EQ(relayFailure(w.drive->readBytes(QStringLiteral("b"))).kind(), BackupRelayError::notFound);
    EXPECT_EQ(runTask(w.drive->readBytes(QStringLiteral("b"))), QByteArray("x"));
}

TEST(GoogleDriveBackend, AnOversizedSlotIsNeverReadWhole) {
    DriveWorld w;
    w.put(QStringLiteral("a"), 1000, QByteArray(kMaxCloudSlotBytes + 100, 'z'));
    EXPECT_THROW(runTask(w.drive->readBytes(QStringLiteral("a"))), BackupFormatError);
}

TEST(GoogleDriveBackend, WritesCreateOnceThenUpdateAndRecreateAFileDeletedElsewhere) {
    DriveWorld w;
    runTask(w.drive->writeBytes(QStringLiteral("aa"), "one", QStringLiteral("Desk"), QStringLiteral("linux")));
    const auto created = w.google.server().requests("/upload/drive/v3/files");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].method, "POST");
    EXPECT_EQ(created[0].query, "uploadType=multipart");
    // The body byte for byte, from the boundary the content type names.
    const QByteArray type = created[0].headers.valueOr("content-type");
    const QString boundary = QString::fromUtf8(type.mid(QByteArray("multipart/related; boundary=").size()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tavro-[0-9a-z]+$")).match(boundary).hasMatch()) << type.toStdString();
    EXPECT_EQ(created[0].body,
              QByteArray("--") + boundary.toUtf8() + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                  R"({"name":"slot-aa.json.gz","parents":["appDataFolder"],"appProperties":{"slotId":"aa","deviceName":"Desk"}})" +
                  "\r\n--" + boundary.toUtf8() + "\r\nContent-Type: application/gzip\r\n\r\none\r\n--" +
                  boundary.toUtf8() + "--\r\n");
    const auto own = w.meta->gdriveOwnFileId();
    ASSERT_TRUE(own);
    ASSERT_TRUE(w.google.file(*own));
    EXPECT_EQ(w.google.file(*own)->appProperties.value(QStringLiteral("slotId")), QStringLiteral("aa"));

    w.google.server().clearRequests();
    runTask(w.drive->writeBytes(QStringLiteral("aa"), "two", QStringLiteral("Desk"), QStringLiteral("linux")));
    const auto updated = w.google.server().requests("/upload/drive/v3/files/" + own->toUtf8());
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].method, "PATCH");
    EXPECT_FALSE(updated[0].body.contains("\"name\""));
    EXPECT_EQ(w.google.file(*own)->bytes, QByteArray("two"));
    EXPECT_EQ(w.google.files().size(), 1);

    // Deleted elsewhere: the update answers 404, a listing finds nothing, a new file is made.
    runTask(w.drive->remove(QStringLiteral("aa")));
    w.meta->setGdriveOwnFileId(*own);
    runTask(w.drive->writeBytes(QStringLiteral("aa"), "three", QStringLiteral("Desk"), QStringLiteral("linux")));
    ASSERT_EQ(w.google.files().size(), 1);
    EXPECT_NE(w.meta->gdriveOwnFileId(), own);
    EXPECT_EQ(w.meta->gdriveOwnFileId(), w.google.files()[0].id);

    // A lost own file id: the listing's file of the slot is updated, not a second one made.
    w.meta->setGdriveOwnFileId(std::nullopt);
    runTask(w.drive->writeBytes(QStringLiteral("aa"), "four", QStringLiteral("Desk"), QStringLiteral("linux")));
    ASSERT_EQ(w.google.files().size(), 1);
    EXPECT_EQ(w.google.files()[0].bytes, QByteArray("four"));
    EXPECT_EQ(w.meta->gdriveOwnFileId(), w.google.files()[0].id);
}

TEST(GoogleDriveBackend, AnUnauthorisedRequestIsSentOnceMoreWithAFreshToken) {
    DriveWorld w;
    w.put(QStringLiteral("a"), 1000);
    runTask(w.drive->list(std::nullopt));
    EXPECT_EQ(w.google.tokenRequests(QStringLiteral("refresh_token")), 1);
    w.google.expireAccessTokens();
    ASSERT_TRUE(runTask(w.drive->list(std::nullopt)));
    EXPECT_EQ(w.google.tokenRequests(QStringLiteral("refresh_token")), 2);

    w.google.failNext("GET", "/drive/v3/files", driveError(401, "{}"));
    w.google.failNext("GET", "/drive/v3/files", driveError(401, "{}"));
    EXPECT_EQ(relayFailure(w.drive->list(std::nullopt)).kind(), BackupRelayError::signedOut);
    EXPECT_EQ(w.google.tokenRequests(QStringLiteral("refresh_token")), 3);
}

TEST(GoogleDriveBackend, DriveRefusalsMapToFailureKinds) {
    struct Case {
        int status;
        const char* body;
        QByteArray retryAfter;
        BackupRelayError kind;
        std::optional<QString> code;
        std::optional<qint64> retryAfterMs;
    };
    const Case cases[] = {
        {403, R"({"error":{"errors":[{"reason":"storageQuotaExceeded"}]}})", {}, BackupRelayError::quotaFull, {}, {}},
        {403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})", "7", BackupRelayError::rateLimited, {}, 7000},
        {403, R"({"error":{"status":"PERMISSION_DENIED","details":[{"reason":"ACCESS_TOKEN_SCOPE_INSUFFICIENT"}]}})", {},
         BackupRelayError::signedOut, QStringLiteral("scope_missing"), {}},
        {403, R"({"error":{"errors":[{"reason":"insufficientPermissions"}]}})", {}, BackupRelayError::signedOut,
         QStringLiteral("scope_missing"), {}},
        {403, "not json", {}, BackupRelayError::server, {}, {}},
        {429, "{}", "120", BackupRelayError::rateLimited, {}, 120000},
        {429, "{}", "soon", BackupRelayError::rateLimited, {}, {}},
        {404, "{}", {}, BackupRelayError::notFound, {}, {}},
        {500, "{}", {}, BackupRelayError::server, {}, {}},
    };
    for (const auto& c : cases) {
        DriveWorld w;
        w.google.failNext("GET", "/drive/v3/files", driveError(c.status, c.body, c.retryAfter));
        const auto error = relayFailure(w.drive->list(std::nullopt));
        EXPECT_EQ(error.kind(), c.kind) << c.status << c.body;
        EXPECT_EQ(error.code(), c.code) << c.body;
        EXPECT_EQ(error.retryAfterMs(), c.retryAfterMs) << c.body;
    }
}

TEST(GoogleDriveBackend, AvailabilityAndSignOutFollowTheGoogleAccount) {
    DriveWorld w;
    EXPECT_EQ(runTask(w.drive->availability()), CloudAvailability(CloudAvailable{QStringLiteral("ada@example.com")}));
    runTask(w.drive->writeBytes(QStringLiteral("aa"), "one", QStringLiteral("Desk"), QStringLiteral("linux")));
    runTask(w.drive->signOut());
    EXPECT_FALSE(w.meta->gdriveOwnFileId());
    EXPECT_EQ(runTask(w.drive->availability()), CloudAvailability(CloudSignedOut{}));
    EXPECT_EQ(w.google.revokedTokens.size(), 1);
}
