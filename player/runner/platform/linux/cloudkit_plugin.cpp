#include "player/runner/platform/linux/cloudkit_plugin.h"

#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace tavro::host {

const char* CloudError::what() const noexcept {
    what_ = description.toUtf8();
    return what_.constData();
}

const char* CloudPluginError::what() const noexcept {
    what_ = QStringLiteral("The iCloud store failed (%1)").arg(code).toUtf8();
    return what_.constData();
}

namespace {

const QString slotPrefix = QStringLiteral("slot-");
const QString offMessage = QStringLiteral("iCloud is off in this build");
const std::vector<QString> listedKeys{QStringLiteral("slotId"), QStringLiteral("deviceName"),
                                      QStringLiteral("platform"), QStringLiteral("updatedAt"),
                                      QStringLiteral("size")};
constexpr double pushCompletionSeconds = 25;

bool isStoreMethod(const QString& method) {
    static const QStringList methods{QStringLiteral("isEnabled"),  QStringLiteral("accountStatus"),
                                     QStringLiteral("fetchChanges"), QStringLiteral("fetchPayload"),
                                     QStringLiteral("save"),       QStringLiteral("delete"),
                                     QStringLiteral("subscribe")};
    return methods.contains(method);
}

QString slotRecordName(const QString& slotId) { return slotPrefix + slotId; }

std::optional<QString> slotIdOfName(const QString& name) {
    if (!name.startsWith(slotPrefix) || name.size() == slotPrefix.size()) return std::nullopt;
    return name.mid(slotPrefix.size());
}

ChannelValue key(const char* name) { return ChannelValue(QString::fromLatin1(name)); }

// The slot map of a listed record; none for a record that names no slot or
// carries no change tag.
std::optional<std::pair<QString, ChannelValue>> recordToMap(const CloudRecord& record) {
    std::optional<QString> slotId;
    if (const auto* f = record.field(QStringLiteral("slotId")); f && f->kind == CloudField::Kind::string)
        slotId = f->text;
    else
        slotId = slotIdOfName(record.name);
    if (!slotId || !record.changeTag) return std::nullopt;
    ChannelValue::Map map{{key("slotId"), *slotId}, {key("tag"), *record.changeTag}};
    for (const char* name : {"deviceName", "platform"}) {
        const auto* f = record.field(QString::fromLatin1(name));
        if (f && f->kind == CloudField::Kind::string) map.emplace_back(key(name), f->text);
    }
    for (const char* name : {"updatedAt", "size"}) {
        const auto* f = record.field(QString::fromLatin1(name));
        if (f && f->isNumber()) map.emplace_back(key(name), f->toInt64());
    }
    return std::make_pair(*slotId, ChannelValue(std::move(map)));
}

// Standard Base64 with padding, read strictly: any other spelling of the
// same bytes is refused too.
std::optional<QByteArray> decodeToken(const QString& text) {
    const QByteArray ascii = text.toLatin1();
    if (QString::fromLatin1(ascii) != text) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.toBase64() != ascii) return std::nullopt;
    return decoded.decoded;
}

struct ChangePage {
    std::vector<CloudRecord> changed;
    std::vector<QString> deleted;
    QByteArray token;
    bool moreComing = false;
};

QCoro::Task<ChangePage> fetchPage(std::shared_ptr<CloudDatabase> db, std::optional<QByteArray> token) {
    std::vector<QString> keys = listedKeys;
    CloudZoneChanges changes = co_await db->fetchZoneChanges(std::move(token), std::move(keys));
    if (changes.zoneError) throw *changes.zoneError;
    if (changes.operationError) throw *changes.operationError;
    if (!changes.zone) throw CloudPluginError(QStringLiteral("other"));
    if (changes.firstRecordError) throw *changes.firstRecordError;
    ChangePage page;
    page.changed = std::move(changes.changed);
    for (const auto& deleted : changes.deleted)
        if (auto slotId = slotIdOfName(deleted.name)) page.deleted.push_back(*slotId);
    page.token = changes.zone->token;
    page.moreComing = changes.zone->moreComing;
    co_return page;
}

QCoro::Task<ChannelValue> fetchAll(std::shared_ptr<CloudDatabase> db, std::optional<QByteArray> token) {
    std::map<QString, ChannelValue> records;
    std::set<QString> deleted;
    std::optional<QByteArray> current = std::move(token);
    for (;;) {
        std::optional<QByteArray> since = current;
        ChangePage page = co_await fetchPage(db, std::move(since));
        for (const auto& record : page.changed) {
            auto slot = recordToMap(record);
            if (!slot) continue;
            deleted.erase(slot->first);
            records[slot->first] = std::move(slot->second);
        }
        for (const auto& slotId : page.deleted) {
            records.erase(slotId);
            deleted.insert(slotId);
        }
        current = page.token;
        if (!page.moreComing) break;
    }
    ChannelValue::List recordList;
    for (auto& [slotId, map] : records) recordList.push_back(std::move(map));
    ChannelValue::List deletedList;
    for (const auto& slotId : deleted) deletedList.emplace_back(slotId);
    co_return ChannelValue(ChannelValue::Map{{key("records"), std::move(recordList)},
                                             {key("deleted"), std::move(deletedList)},
                                             {key("token"), QString::fromLatin1(current.value_or(QByteArray()).toBase64())}});
}

QCoro::Task<ChannelValue> fetchChanges(std::shared_ptr<CloudDatabase> db, std::optional<QString> tokenText) {
    std::optional<QByteArray> token;
    if (tokenText) {
        token = decodeToken(*tokenText);
        if (!token || !db->isReadableToken(*token)) throw CloudPluginError(QStringLiteral("changeTokenExpired"));
    }
    std::exception_ptr zoneMissing;
    try {
        std::optional<QByteArray> since = token;
        ChannelValue listed = co_await fetchAll(db, std::move(since));
        co_return listed;
    } catch (...) {
        if (CloudKitPlugin::errorCode(std::current_exception()) != QLatin1String("zoneNotFound")) throw;
        zoneMissing = std::current_exception();
    }
    co_await db->createZone();
    // The token belonged to the zone that is gone: App drops it and lists
    // the new zone from the start.
    if (token) std::rethrow_exception(zoneMissing);
    ChannelValue listed = co_await fetchAll(db, std::nullopt);
    co_return listed;
}

QCoro::Task<ChannelValue> fetchPayload(std::shared_ptr<CloudDatabase> db, QString slotId) {
    CloudRecord record;
    try {
        record = co_await db->fetchRecord(slotRecordName(slotId));
    } catch (const CloudError& e) {
        if (e.code == CloudErrorCode::unknownItem) co_return ChannelValue();
        throw;
    }
    const CloudField* payload = record.field(QStringLiteral("payload"));
    if (!payload || payload->kind != CloudField::Kind::asset || payload->text.isEmpty()) co_return ChannelValue();
    QFile file(payload->text);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Could not read the slot's payload: " + file.errorString().toStdString());
    co_return ChannelValue(file.readAll());
}

struct SaveRequest {
    QString slotId;
    QString deviceName;
    QString platform;
    QByteArray bytes;
    qint64 updatedAt = 0;
};

QCoro::Task<ChannelValue> saveSlot(std::shared_ptr<CloudDatabase> db, std::shared_ptr<QTemporaryDir> folder,
                                   SaveRequest request) {
    if (!folder->isValid()) throw std::runtime_error("No private folder for the payload");
    const QString path = folder->filePath(QStringLiteral("tavro-slot-%1.json.gz")
                                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
            file.write(request.bytes) != request.bytes.size() || !file.flush()) {
            const std::string why = file.errorString().toStdString();
            file.close();
            QFile::remove(path);
            throw std::runtime_error("Could not write the slot's payload: " + why);
        }
    }
    // The file goes when the save ends, whatever the outcome.
    struct RemoveFile {
        QString path;
        ~RemoveFile() { QFile::remove(path); }
    } remove{path};

    CloudRecord record;
    record.type = CloudKitPlugin::recordType;
    record.name = slotRecordName(request.slotId);
    record.fields = {{QStringLiteral("slotId"), CloudField::string(request.slotId)},
                     {QStringLiteral("deviceName"), CloudField::string(request.deviceName)},
                     {QStringLiteral("platform"), CloudField::string(request.platform)},
                     {QStringLiteral("updatedAt"), CloudField::number(request.updatedAt)},
                     {QStringLiteral("size"), CloudField::number(request.bytes.size())},
                     {QStringLiteral("payload"), CloudField::asset(path)}};
    bool zoneMissing = false;
    try {
        CloudRecord first = record;
        co_await db->saveRecord(std::move(first));
    } catch (...) {
        if (CloudKitPlugin::errorCode(std::current_exception()) != QLatin1String("zoneNotFound")) throw;
        zoneMissing = true;
    }
    if (zoneMissing) {
        co_await db->createZone();
        CloudRecord again = record;
        co_await db->saveRecord(std::move(again));
    }
    co_return ChannelValue();
}

QCoro::Task<ChannelValue> deleteSlot(std::shared_ptr<CloudDatabase> db, QString slotId) {
    try {
        co_await db->deleteRecord(slotRecordName(slotId));
    } catch (const CloudError& e) {
        if (!CloudKitPlugin::isAlreadyGone(e)) throw;
    }
    co_return ChannelValue();
}

QCoro::Task<ChannelValue> subscribe(std::shared_ptr<CloudDatabase> db) {
    co_await db->saveSubscription(CloudKitPlugin::subscriptionId);
    co_return ChannelValue();
}

QCoro::Task<ChannelValue> accountStatus(std::shared_ptr<CloudDatabase> db) {
    const CloudAccountStatus status = co_await db->accountStatus();
    QString text;
    switch (status) {
    case CloudAccountStatus::available: text = QStringLiteral("available"); break;
    case CloudAccountStatus::restricted: text = QStringLiteral("restricted"); break;
    case CloudAccountStatus::noAccount: text = QStringLiteral("noAccount"); break;
    default: text = QStringLiteral("temporarilyUnavailable"); break;
    }
    ChannelValue::Map answer{{key("status"), text}};
    if (status == CloudAccountStatus::available) {
        // Lets App notice that another user signed in.
        const QString user = co_await db->currentUserRecordName();
        answer.emplace_back(key("userRecordName"), user);
    }
    co_return ChannelValue(std::move(answer));
}

MethodError badArguments(const QString& method) {
    return MethodError{QStringLiteral("other"), method + QStringLiteral(": bad arguments"), {}};
}

MethodResult disabledAnswer(const QString& method) {
    if (method == QLatin1String("isEnabled")) return MethodSuccess{false};
    if (method == QLatin1String("accountStatus"))
        return MethodSuccess{ChannelValue::Map{{key("status"), QStringLiteral("disabled")}}};
    if (isStoreMethod(method)) return MethodError{QStringLiteral("unavailable"), offMessage, {}};
    return MethodNotImplemented{};
}

std::optional<QString> stringArgument(const ChannelValue& arguments, const char* name) {
    const ChannelValue* v = arguments.value(QString::fromLatin1(name));
    return v ? v->toString() : std::nullopt;
}

}  // namespace

CloudKitPlugin::CloudKitPlugin(ChannelEnd& hostEnd, bool enabled, DatabaseFactory database, Clock& clock,
                               TimerFactory& timers, QObject* parent)
    : QObject(parent),
      channel_(channelName, hostEnd),
      events_(eventChannelName, hostEnd),
      pushCompletions_(clock, timers),
      enabled_(enabled),
      clock_(clock),
      makeDatabase_(std::move(database)) {
    channel_.setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    events_.setStreamHandler(
        [this](const ChannelValue&, EventSink sink) -> std::optional<MethodError> {
            sink_ = sink;
            if (pendingPush_) {
                // However many pushes were missed, the new listener hears one.
                pendingPush_ = false;
                runOnNextTurn([sink]() mutable { sink.success(QStringLiteral("push")); });
            }
            return std::nullopt;
        },
        [this](const ChannelValue&) { sink_.reset(); });
    if (enabled_) {
        // The account observer needs the database: it is made now rather than
        // on the first call.
        if (auto db = container()) {
            QPointer<CloudKitPlugin> self(this);
            db->setAccountChangedHandler([self] {
                if (self) self->emitEvent(QStringLiteral("account"));
            });
        }
    }
}

CloudKitPlugin::~CloudKitPlugin() {
    channel_.setMethodCallHandler({});
    events_.clearStreamHandler();
    if (cachedContainer_) cachedContainer_->setAccountChangedHandler({});
}

bool CloudKitPlugin::isEnabledValue(const QJsonValue& value) {
    return value.isString() && value.toString() == QLatin1String("YES");
}

QString CloudKitPlugin::defaultInfoFile() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tavro_player/host_info.json"));
}

bool CloudKitPlugin::enabledInBundle(const QString& infoFile) {
    QFile file(infoFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() && isEnabledValue(doc.object().value(QStringLiteral("TavroCloudKitEnabled")));
}

std::shared_ptr<CloudDatabase> CloudKitPlugin::container() {
    std::lock_guard lock(containerLock_);
    if (!cachedContainer_ && makeDatabase_) cachedContainer_ = makeDatabase_();
    return cachedContainer_;
}

void CloudKitPlugin::emitEvent(const QString& event) {
    // To the listener of that moment; dropped when there is none.
    QPointer<CloudKitPlugin> self(this);
    runOnNextTurn([self, event] {
        if (self && self->sink_) self->sink_->success(event);
    });
}

bool CloudKitPlugin::handleRemoteNotification(const QVariantMap& notification,
                                              PushCompletionQueue::Completion completion) {
    if (!enabled_) return false;
    const auto db = container();
    if (!db || db->subscriptionOf(notification) != subscriptionId) return false;
    QPointer<CloudKitPlugin> self(this);
    auto deliver = [self, completion = std::move(completion)] {
        if (!self) return;
        if (completion) self->pushCompletions_.enqueue(pushCompletionSeconds, completion);
        if (self->sink_ && self->sink_->isActive())
            self->sink_->success(QStringLiteral("push"));
        else
            self->pendingPush_ = true;
    };
    if (QThread::currentThread() == thread())
        deliver();
    else
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
    return true;
}

QString CloudKitPlugin::errorCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudPluginError& e) {
        return e.code;
    } catch (const CloudError& e) {
        if (e.transport) return QStringLiteral("network");
        switch (e.code) {
        case CloudErrorCode::partialFailure:
            return e.itemErrors.empty() ? QStringLiteral("other")
                                        : errorCode(std::make_exception_ptr(e.itemErrors.front()));
        case CloudErrorCode::networkUnavailable:
        case CloudErrorCode::networkFailure:
        case CloudErrorCode::serviceUnavailable:
        case CloudErrorCode::requestRateLimited:
        case CloudErrorCode::zoneBusy: return QStringLiteral("network");
        case CloudErrorCode::badContainer:
        case CloudErrorCode::missingEntitlement:
        case CloudErrorCode::permissionFailure:
        case CloudErrorCode::managedAccountRestricted:
        case CloudErrorCode::accountTemporarilyUnavailable: return QStringLiteral("unavailable");
        case CloudErrorCode::notAuthenticated: return QStringLiteral("notAuthenticated");
        case CloudErrorCode::changeTokenExpired: return QStringLiteral("changeTokenExpired");
        case CloudErrorCode::quotaExceeded: return QStringLiteral("quotaExceeded");
        case CloudErrorCode::zoneNotFound:
        case CloudErrorCode::userDeletedZone: return QStringLiteral("zoneNotFound");
        default: return QStringLiteral("other");
        }
    } catch (...) {
        return QStringLiteral("other");
    }
}

std::optional<qint64> CloudKitPlugin::retryAfterMs(const CloudError& error) {
    if (error.transport) return std::nullopt;
    if (error.code == CloudErrorCode::partialFailure)
        return error.itemErrors.empty() ? std::nullopt : retryAfterMs(error.itemErrors.front());
    if (!error.retryAfterSeconds) return std::nullopt;
    // A wait that is no finite number of milliseconds within 64 bits is left out.
    const double ms = std::trunc(*error.retryAfterSeconds * 1000.0);
    if (!std::isfinite(ms) || ms < static_cast<double>(std::numeric_limits<qint64>::min()) ||
        ms >= static_cast<double>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return static_cast<qint64>(ms);
}

bool CloudKitPlugin::isAlreadyGone(const CloudError& error) {
    if (errorCode(std::make_exception_ptr(error)) == QLatin1String("zoneNotFound")) return true;
    if (error.transport) return false;
    if (error.code == CloudErrorCode::partialFailure)
        return !error.itemErrors.empty() && isAlreadyGone(error.itemErrors.front());
    return error.code == CloudErrorCode::unknownItem;
}

MethodError CloudKitPlugin::channelError(std::exception_ptr error) {
    MethodError answer{errorCode(error), describeException(error), {}};
    if (answer.code == QLatin1String("network")) {
        try {
            std::rethrow_exception(error);
        } catch (const CloudError& e) {
            if (auto ms = retryAfterMs(e)) answer.details = ChannelValue::Map{{key("retryAfterMs"), *ms}};
        } catch (...) {
        }
    }
    return answer;
}

QCoro::Task<MethodResult> CloudKitPlugin::handle(MethodCall call) {
    const QString method = call.method;
    // Arguments that are no map count as an empty one.
    const ChannelValue arguments = call.arguments.map() ? call.arguments : ChannelValue(ChannelValue::Map{});
    if (method == QLatin1String("completePush")) {
        pushCompletions_.complete(stringArgument(arguments, "result").value_or(QStringLiteral("newData")));
        co_return MethodSuccess{};
    }
    if (!enabled_) co_return disabledAnswer(method);
    if (method == QLatin1String("isEnabled")) co_return MethodSuccess{true};
    if (!isStoreMethod(method)) co_return MethodNotImplemented{};

    // Arguments are checked before any work starts.
    const auto slotId = stringArgument(arguments, "slotId");
    SaveRequest save;
    if (method == QLatin1String("fetchPayload") || method == QLatin1String("delete")) {
        if (!slotId) co_return badArguments(method);
    } else if (method == QLatin1String("save")) {
        const auto deviceName = stringArgument(arguments, "deviceName");
        const auto platform = stringArgument(arguments, "platform");
        const ChannelValue* bytes = arguments.value(QStringLiteral("bytes"));
        if (!slotId || !deviceName || !platform || !bytes || bytes->type() != ChannelValue::Type::bytes)
            co_return badArguments(method);
        save = SaveRequest{*slotId, *deviceName, *platform, *bytes->toBytes(), clock_.nowMs()};
    }

    auto db = container();
    if (!db) co_return MethodError{QStringLiteral("unavailable"), offMessage, {}};

    // Nothing below touches this object: a call may outlive it.
    QCoro::Task<ChannelValue> work = [&]() -> QCoro::Task<ChannelValue> {
        if (method == QLatin1String("accountStatus")) return accountStatus(db);
        if (method == QLatin1String("subscribe")) return subscribe(db);
        if (method == QLatin1String("fetchChanges")) return fetchChanges(db, stringArgument(arguments, "token"));
        // One slot's calls run in call order.
        if (method == QLatin1String("fetchPayload"))
            return slotChains_.run(*slotId, [db, id = *slotId] { return fetchPayload(db, id); });
        if (method == QLatin1String("delete"))
            return slotChains_.run(*slotId, [db, id = *slotId] { return deleteSlot(db, id); });
        return slotChains_.run(save.slotId, [db, folder = payloadFolder(), request = save] {
            return saveSlot(db, folder, request);
        });
    }();
    std::exception_ptr failure;
    try {
        ChannelValue value = co_await std::move(work);
        co_return MethodSuccess{std::move(value)};
    } catch (...) {
        failure = std::current_exception();
    }
    co_return channelError(failure);
}

std::shared_ptr<QTemporaryDir> CloudKitPlugin::payloadFolder() {
    // QTemporaryDir makes the folder readable by its owner alone.
    if (!payloadFolder_)
        payloadFolder_ = std::make_shared<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tavro-cloud-XXXXXX")));
    return payloadFolder_;
}

}  // namespace tavro::host
