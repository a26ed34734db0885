#pragma once

// The private cloud database that holds App's backup slots, as the CloudKit
// channel uses it: one zone "Backup" of records "Slot", listed page by page
// since a change token, records saved whole and deleted by name, one database
// subscription for silent pushes.
//
// This build ships no such database (CloudKitPlugin::enabledInBundle is off),
// so the channel answers as a build without iCloud; tests run the channel over
// an in-process database of their own.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tavro::host {

// The database's failure codes the channel tells apart; the numbers are the
// service's own.
enum class CloudErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    serverRecordChanged = 14,
    operationCancelled = 20,
    changeTokenExpired = 21,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    managedAccountRestricted = 32,
    accountTemporarilyUnavailable = 36,
};

// A failure of the database, or of the transport under it (`transport`: the
// request never reached the service, as a URL-loading error).
struct CloudError : std::exception {
    CloudErrorCode code = CloudErrorCode::internalError;
    QString description;
    std::optional<double> retryAfterSeconds;
    // partialFailure: the per-item errors, in no particular order.
    std::vector<CloudError> itemErrors;
    bool transport = false;

    CloudError() = default;
    CloudError(CloudErrorCode c, QString text) : code(c), description(std::move(text)) {}
    const char* what() const noexcept override;

private:
    mutable QByteArray what_;
};

// The channel's own failure: a code alone ("changeTokenExpired", "other").
struct CloudPluginError : std::exception {
    explicit CloudPluginError(QString c) : code(std::move(c)) {}
    QString code;
    const char* what() const noexcept override;

private:
    mutable QByteArray what_;
};

// A field value of a record: a string, a 64-bit integer, or an asset (a file
// the database uploaded or downloaded).
struct CloudField {
    enum class Kind { string, integer, real, asset };
    Kind kind = Kind::string;
    QString text;  // string, or the asset's local file ("" = none)
    qint64 integer = 0;
    double real = 0;

    static CloudField string(QString s) { return {Kind::string, std::move(s), 0, 0}; }
    static CloudField number(qint64 n) { return {Kind::integer, {}, n, 0}; }
    static CloudField asset(QString file) { return {Kind::asset, std::move(file), 0, 0}; }
    bool isNumber() const { return kind == Kind::integer || kind == Kind::real; }
    qint64 toInt64() const { return kind == Kind::integer ? integer : static_cast<qint64>(real); }
    friend bool operator==(const CloudField&, const CloudField&) = default;
};

struct CloudRecord {
    QString type;
    QString name;
    std::optional<QString> changeTag;
    std::vector<std::pair<QString, CloudField>> fields;

    const CloudField* field(const QString& key) const {
        for (const auto& [k, v] : fields)
            if (k == key) return &v;
        return nullptr;
    }
};

struct CloudDeletedRecord {
    QString name;
    QString type;
};

// What one change-listing operation delivered, callback by callback: the
// records and deletions in order, the first per-record failure, the zone's
// result (its token and whether more is coming, or its failure), and the
// failure of the operation as a whole. The channel decides from these.
struct CloudZoneChanges {
    struct ZoneResult {
        QByteArray token;  // the database's serialised change token
        bool moreComing = false;
    };
    std::vector<CloudRecord> changed;
    std::vector<CloudDeletedRecord> deleted;
    std::optional<CloudError> firstRecordError;
    std::optional<ZoneResult> zone;
    std::optional<CloudError> zoneError;
    std::optional<CloudError> operationError;
};

enum class CloudAccountStatus { available, restricted, noAccount, couldNotDetermine, temporarilyUnavailable };

// Every call fails by throwing CloudError.
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    virtual QCoro::Task<CloudAccountStatus> accountStatus() = 0;
    virtual QCoro::Task<QString> currentUserRecordName() = 0;

    // Whether `serialized` reads back as a change token of this database.
    virtual bool isReadableToken(const QByteArray& serialized) const = 0;
    // One page of the zone's changes since `token` (none: from the start),
    // with the given fields of each record.
    virtual QCoro::Task<CloudZoneChanges> fetchZoneChanges(std::optional<QByteArray> token,
                                                           std::vector<QString> desiredKeys) = 0;
    // The record with its fields; an asset field names a local file.
    virtual QCoro::Task<CloudRecord> fetchRecord(QString name) = 0;
    // Saves the record whole (every field written, last writer wins).
    virtual QCoro::Task<void> saveRecord(CloudRecord record) = 0;
    virtual QCoro::Task<void> deleteRecord(QString name) = 0;
    // A silent-push subscription to the whole database.
    virtual QCoro::Task<void> saveSubscription(QString subscriptionId) = 0;
    virtual QCoro::Task<void> createZone() = 0;

    // The subscription a remote notification belongs to, when it is one of
    // this database's.
    virtual std::optional<QString> subscriptionOf(const QVariantMap& notification) const = 0;
    // Called whenever the device's account changes.
    virtual void setAccountChangedHandler(std::function<void()> handler) = 0;
};

}  // namespace tavro::host
