/*
 * Turns a PIN into a salted key, keeps it as one line of text, and decides whether an entered PIN
 * is accepted, rejected or blocked. A check passes through a serial queue, then looks for a
 * running block, compares keys, and on a mismatch raises the failure count. Count and block end
 * live in secure storage beside the key, so a restart does not reset them. An accepted PIN, a new
 * PIN and clear() remove both.
 */
#include "player/core/sources/lock/pin_store.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavro {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Four wrong PINs are only rejected; the fifth starts the first block.
constexpr int kFreeFailures = 4;
constexpr std::chrono::seconds kFirstBlock{30};
// Caps the block at 30 s * 1024 = 30,720 s, a little over eight and a half hours, and keeps the
// shift below within an int.
constexpr int kMaxDoublings = 10;

// Gives nothing for text with any invalid character, where the lenient decoder would skip it and
// return other bytes.
std::optional<QByteArray> strictBase64(const QString& text) {
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

}  // namespace

PinStore::PinStore(NativeAuthStorage storage, Clock& clock, int iterations)
    : storage_(std::move(storage)), clock_(clock), iterations_(iterations) {}

bool PinStore::isValidPin(const QString& pin) {
    if (pin.size() < 4 || pin.size() > 6) return false;
    // Compares with ASCII digits because QChar::isDigit also accepts digits of other scripts.
    return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QCoro::Task<QByteArray> PinStore::derive(QString pin, QByteArray salt, int iterations) {
    auto future = QtConcurrent::run([pin, salt, iterations] {
        return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt, iterations,
                                                  kKeyBytes);
    });
    co_return co_await future;
}

QCoro::Task<void> PinStore::setPin(QString pin) {
    if (!isValidPin(pin)) throw InvalidPinError();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    for (auto& byte : salt) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    const QByteArray key = co_await derive(pin, salt, iterations_);
    // The iteration count travels with the key, so records stay checkable after the default
    // changes. Base64 has no $ sign, so splitting on it is unambiguous.
    const QString record = QStringLiteral("v1$%1$%2$%3")
                               .arg(iterations_)
                               .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
    // The counters go only after the new record is written; if the write throws, they remain.
    co_await storage_.write(pinKey, record);
    co_await storage_.remove(failuresKey);
    co_await storage_.remove(blockedUntilKey);
}

QCoro::Task<bool> PinStore::hasPin() {
    auto record = co_await storage_.read(pinKey);
    co_return record.has_value();
}

QCoro::Task<PinCheck> PinStore::check(QString pin) {
    auto op = [this, pin] { return checkNow(pin); };
    co_return co_await checks_->run(op);
}

QCoro::Task<PinCheck> PinStore::checkNow(QString pin) {
    // The block is tested before the PIN, so even the right PIN is refused while it runs, and such
    // an attempt is not counted.
    if (auto stored = co_await storage_.read(blockedUntilKey)) {
        const QDateTime until = QDateTime::fromString(*stored, Qt::ISODateWithMs);
        // An unreadable end time starts a fresh 30 s block, which also replaces the bad text with
        // a valid date.
        if (!until.isValid()) co_return co_await block(kFirstBlock);
        if (clock_.now() < until) co_return PinCheck::blocked(until);
    }
    if (co_await _matches(pin)) {
        co_await storage_.remove(failuresKey);
        co_await storage_.remove(blockedUntilKey);
        co_return PinCheck::accepted();
    }
    bool readable = false;
    int failures = (co_await storage_.read(failuresKey)).value_or(QString()).toInt(&readable);
    // A missing, non-numeric or negative count starts again from zero.
    if (!readable || failures < 0) failures = 0;
    ++failures;
    co_await storage_.write(failuresKey, QString::number(failures));
    if (failures <= kFreeFailures) co_return PinCheck::rejected();
    // Failure 5 gives 5 - 4 - 1 = 0 doublings and 30 s, failure 6 gives 60 s, and from failure 15
    // on it stays at 10 doublings. The count survives the end of a block, so the next wrong PIN
    // waits longer.
    const int doublings = std::min(failures - kFreeFailures - 1, kMaxDoublings);
    co_return co_await block(kFirstBlock * (1 << doublings));
}

QCoro::Task<PinCheck> PinStore::block(std::chrono::seconds length) {
    // Stored in UTC, so a change of time zone does not move the end.
    const QDateTime until = clock_.now().addMSecs(std::chrono::milliseconds(length).count()).toUTC();
    co_await storage_.write(blockedUntilKey, until.toString(Qt::ISODateWithMs));
    co_return PinCheck::blocked(until);
}

// A missing or malformed record answers false, which checkNow counts like a wrong PIN.
QCoro::Task<bool> PinStore::_matches(QString pin) {
    auto record = co_await storage_.read(pinKey);
    if (!record) co_return false;
    const QStringList fields = record->split(u'$');
    if (fields.size() != 4 || fields[0] != QStringLiteral("v1")) co_return false;
    bool numeric = false;
    const qint64 iterations = fields[1].toLongLong(&numeric);
    // The range check precedes the cast to int below, which would otherwise cut off large values.
    if (!numeric || iterations < 1 || iterations > maxIterations) co_return false;
    auto salt = strictBase64(fields[2]);
    auto stored = strictBase64(fields[3]);
    if (!salt || !stored) co_return false;
    const QByteArray derived = co_await derive(pin, *salt, static_cast<int>(iterations));
    // The loop indexes both arrays by one length, so the lengths must agree first.
    if (derived.size() != stored->size()) co_return false;
    unsigned char diff = 0;
    // Differences are gathered over all bytes without an early exit, so the time taken does not
    // tell where the first mismatch is.
    for (qsizetype i = 0; i < derived.size(); ++i) diff |= static_cast<unsigned char>(derived[i] ^ (*stored)[i]);
    co_return diff == 0;
}

QCoro::Task<void> PinStore::clear() {
    co_await storage_.remove(pinKey);
    co_await storage_.remove(failuresKey);
    co_await storage_.remove(blockedUntilKey);
}

const Provider<std::shared_ptr<PinStore>> pinStoreProvider{
    "pinStoreProvider", [](Ref) { return std::make_shared<PinStore>(getAuthStorage()); }};

}  // namespace tavro
