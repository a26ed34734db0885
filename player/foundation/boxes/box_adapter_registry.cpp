/*
 * Converts values to and from the bytes a box stores, and keeps the table of which adapter serves
 * which type. Each adapter is filed under a numeric type id, with a second map leading from the
 * C++ type to that id, so the two maps must change together. The constructor registers the
 * built-in types through the same add() as any other. Decoders for fixed-size values throw on
 * bytes of the wrong length instead of guessing, and the error helpers name error kinds and
 * recognise a full disk.
 */
#include "player/foundation/boxes/box_adapter_registry.h"

#include <QtEndian>

#include "player/foundation/json/json.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tavro {

namespace {

// Fixes the byte order, so stored numbers read the same on every machine: qint64 258 becomes 02 01
// followed by six zero bytes.
template <typename T>
QByteArray littleEndian(T value) {
    QByteArray out(sizeof(T), Qt::Uninitialized);
    qToLittleEndian(value, out.data());
    return out;
}

template <typename T>
T fromLittleEndian(const QByteArray& bytes) {
    // qFromLittleEndian reads sizeof(T) bytes unchecked, so a shorter array would be read past its
    // end.
    if (bytes.size() != qsizetype(sizeof(T)))
        throw std::runtime_error("expected " + std::to_string(sizeof(T)) + " bytes, found " +
                                 std::to_string(bytes.size()));
    return qFromLittleEndian<T>(bytes.constData());
}

}  // namespace

QString toName(BoxErrorKind kind) {
    switch (kind) {
    case BoxErrorKind::locked: return QStringLiteral("locked");
    case BoxErrorKind::io: return QStringLiteral("io");
    case BoxErrorKind::incompatible: return QStringLiteral("incompatible");
    case BoxErrorKind::notOpen: return QStringLiteral("notOpen");
    case BoxErrorKind::invalidName: return QStringLiteral("invalidName");
    case BoxErrorKind::duplicateAdapter: return QStringLiteral("duplicateAdapter");
    case BoxErrorKind::unknownAdapter: return QStringLiteral("unknownAdapter");
    case BoxErrorKind::wrongType: return QStringLiteral("wrongType");
    case BoxErrorKind::codec: return QStringLiteral("codec");
    }
    // Reached only by a value outside the enum; the switch has no default, which lets the compiler
    // warn when a new kind is not handled.
    return QStringLiteral("io");
}

// The message is kept as UTF-8, which is how describeException reads what() back.
BoxException::BoxException(BoxErrorKind kind, const QString& message, QString path, int osError)
    : std::runtime_error(message.toStdString()), kind_(kind), path_(std::move(path)), osError_(osError) {}

// Judges by the numeric error code alone, never by the message text. A null pointer, or an
// exception of another type, answers false.
bool isDiskFullError(std::exception_ptr error) {
    if (!error) return false;
    // A used-up disk quota (EDQUOT) counts as full, just like a device with no space left.
    const auto full = [](int code) { return code == ENOSPC || code == EDQUOT; };
    try {
        std::rethrow_exception(error);
    } catch (const BoxException& e) {
        return full(e.osError());
    } catch (const std::system_error& e) {
        return full(e.code().value());
    } catch (...) {
        return false;
    }
}

// The built-in types claim their ids and C++ types here, so a later add() for QString, for
// example, throws duplicateAdapter.
BoxAdapterRegistry::BoxAdapterRegistry() {
    add(box_type::json, std::type_index(typeid(Json)),
        std::make_shared<BoxAdapter<Json>>(BoxAdapter<Json>{
            box_type::json,
            [](const Json& value) { return dumpJsonBytes(value); },
            [](const QByteArray& bytes) { return parseJson(bytes); }}));
    add(box_type::string, std::type_index(typeid(QString)),
        std::make_shared<BoxAdapter<QString>>(BoxAdapter<QString>{
            box_type::string, [](const QString& value) { return value.toUtf8(); },
            [](const QByteArray& bytes) { return QString::fromUtf8(bytes); }}));
    add(box_type::bytes, std::type_index(typeid(QByteArray)),
        std::make_shared<BoxAdapter<QByteArray>>(BoxAdapter<QByteArray>{
            box_type::bytes, [](const QByteArray& value) { return value; },
            [](const QByteArray& bytes) { return bytes; }}));
    add(box_type::integer, std::type_index(typeid(qint64)),
        std::make_shared<BoxAdapter<qint64>>(BoxAdapter<qint64>{
            box_type::integer, [](const qint64& value) { return littleEndian<qint64>(value); },
            [](const QByteArray& bytes) { return fromLittleEndian<qint64>(bytes); }}));
    add(box_type::boolean, std::type_index(typeid(bool)),
        std::make_shared<BoxAdapter<bool>>(BoxAdapter<bool>{
            box_type::boolean, [](const bool& value) { return QByteArray(1, value ? '\1' : '\0'); },
            [](const QByteArray& bytes) {
                // Strict on purpose: a single byte 2 or an empty array is an error, not true or
                // false.
                if (bytes.size() != 1 || (bytes[0] != '\0' && bytes[0] != '\1'))
                    throw std::runtime_error("not a stored bool");
                return bytes[0] == '\1';
            }}));
    add(box_type::real, std::type_index(typeid(double)),
        std::make_shared<BoxAdapter<double>>(BoxAdapter<double>{
            box_type::real,
            [](const double& value) {
                quint64 bits;
                // Copies the bit pattern rather than converting the number, so negative zero and
                // NaN payloads survive. 1.0 has the bits 0x3FF0000000000000 and is stored as six
                // zero bytes, then F0 3F.
                std::memcpy(&bits, &value, sizeof bits);
                return littleEndian<quint64>(bits);
            },
            [](const QByteArray& bytes) {
                const quint64 bits = fromLittleEndian<quint64>(bytes);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }}));
}

// Both the id and the C++ type must be new. The two checks come before either insertion, so a
// refused adapter leaves both maps as they were.
void BoxAdapterRegistry::add(int typeId, std::type_index type, std::shared_ptr<void> adapter) {
    if (byId_.contains(typeId))
        throw BoxException(BoxErrorKind::duplicateAdapter,
                           QStringLiteral("An adapter for type id %1 is already registered").arg(typeId));
    if (byType_.contains(type))
        throw BoxException(BoxErrorKind::duplicateAdapter,
                           QStringLiteral("The type %1 already has an adapter").arg(QString::fromLatin1(type.name())));
    // The pointer is type-erased, so the type index stored beside it is the record of what it
    // really points to; shared_ptr<void> still destroys the adapter through its original type.
    byId_.emplace(typeId, Entry{type, std::move(adapter)});
    byType_.emplace(type, typeId);
}

void BoxAdapterRegistry::throwUnknown(const char* typeName) {
    throw BoxException(BoxErrorKind::unknownAdapter,
                       QStringLiteral("No adapter is registered for the type %1").arg(QString::fromLatin1(typeName)));
}

}  // namespace tavro
