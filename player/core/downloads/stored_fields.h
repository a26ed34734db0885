#pragma once

// The stored form of the download records and settings in their boxes: one
// byte with the number of fields, then per field its index byte and a tagged
// value: 0 none, 1 integer (8 bytes little-endian), 2 real (8 bytes
// little-endian IEEE 754), 3 boolean (one byte), 4 text (4-byte
// little-endian length, UTF-8), 5 date-time (8 bytes little-endian:
// milliseconds since the epoch, UTC), 6 list of texts (4-byte little-endian
// count, then each as a text without its tag).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

using StoredValue = std::variant<std::monostate, qint64, double, bool, QString, QDateTime, QStringList>;
using StoredRecord = std::vector<std::pair<int, StoredValue>>;
using StoredRecordMap = std::map<int, StoredValue>;

QByteArray encodeRecord(const StoredRecord& fields);
// Raises std::out_of_range("Not enough bytes available.") when the bytes end
// before every announced field, std::invalid_argument for an unknown tag.
StoredRecordMap decodeRecord(const QByteArray& bytes);

// Reads typed fields out of a decoded record: a missing or none value gives
// none (or the default); numbers convert to the field's kind; a value of
// another kind raises std::invalid_argument naming the field.
class StoredRecordReader {
public:
    explicit StoredRecordReader(const StoredRecordMap& fields, const char* record) : fields_(fields), record_(record) {}

    std::optional<QString> text(int index, const char* name) const;
    QString requiredText(int index, const char* name) const;
    std::optional<qint64> integer(int index, const char* name) const;
    std::optional<double> real(int index, const char* name) const;
    std::optional<bool> boolean(int index, const char* name) const;
    std::optional<QDateTime> dateTime(int index, const char* name) const;
    QDateTime requiredDateTime(int index, const char* name) const;
    std::optional<QStringList> textList(int index, const char* name) const;

private:
    const StoredValue* find(int index) const;
    [[noreturn]] void wrongKind(const char* name) const;

    const StoredRecordMap& fields_;
    const char* record_;
};

template <typename T>
StoredValue storedOptional(const std::optional<T>& value) {
    if (!value) return std::monostate{};
    return StoredValue(*value);
}

}  // namespace tavro
