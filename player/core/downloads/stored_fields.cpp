/*
 * Writes and reads the compact binary records behind the download data, and gives typed access to
 * their fields. encodeRecord puts out the field count and then sends each value through
 * writeValue; decodeRecord walks the same layout with a Reader, whose position moves forward
 * through the input. writeValue and readValue mirror each other, so a change to the bytes of one
 * kind has to be made in both. StoredRecordReader works on the decoded map and decides there which
 * kinds a field accepts.
 */
#include "player/core/downloads/stored_fields.h"

#include <QtEndian>

#include <cstring>
#include <stdexcept>
#include <string>

namespace tavro {

namespace {

// These numbers are part of the stored bytes. Renumbering one would make records already written
// read back as another kind, so a new kind needs a new number.
enum Tag : quint8 { tagNull = 0, tagInteger = 1, tagReal = 2, tagBoolean = 3, tagText = 4, tagDateTime = 5, tagTextList = 6 };

// Fixes the byte order whatever the host uses: 5 is written as 05 00 00 00 00 00 00 00.
void appendLe64(QByteArray& out, quint64 value) {
    char raw[8];
    qToLittleEndian(value, raw);
    out.append(raw, 8);
}

void appendLe32(QByteArray& out, quint32 value) {
    char raw[4];
    qToLittleEndian(value, raw);
    out.append(raw, 4);
}

// The length counts UTF-8 bytes, not QString characters: "é" is one character but gives 02 00 00
// 00 C3 A9.
void appendText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    appendLe32(out, static_cast<quint32>(utf8.size()));
    out.append(utf8);
}

// A forward cursor over the input. It keeps a reference to the byte array, and take() returns a
// pointer into it, so the array must outlive the reader and stay unchanged while it is in use.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    const char* take(qsizetype n) {
        // Compares with the bytes left instead of adding n to pos_, so a huge length can't
        // overflow the sum. The test for a negative n covers a 32-bit length that doesn't fit a
        // 32-bit qsizetype.
        if (n < 0 || bytes_.size() - pos_ < n) throw std::out_of_range("Not enough bytes available.");
        const char* at = bytes_.constData() + pos_;
        pos_ += n;
        return at;
    }
    quint8 byte() { return static_cast<quint8>(*take(1)); }
    quint64 le64() { return qFromLittleEndian<quint64>(take(8)); }
    quint32 le32() { return qFromLittleEndian<quint32>(take(4)); }
    QString text() {
        // The length has its own statement because it must be consumed before take() moves over
        // the text.
        const quint32 length = le32();
        const char* data = take(static_cast<qsizetype>(length));
        return QString::fromUtf8(data, static_cast<qsizetype>(length));
    }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

StoredValue readValue(Reader& in) {
    switch (in.byte()) {
    case tagNull: return std::monostate{};
    case tagInteger: return static_cast<qint64>(in.le64());
    case tagReal: {
        const quint64 bits = in.le64();
        double value = 0;
        // Copies the bit pattern; a cast would convert the integer's numeric value instead.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Any byte other than 0 reads as true, though writeValue puts out just 0 or 1.
    case tagBoolean: return in.byte() != 0;
    case tagText: return in.text();
    case tagDateTime: return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(in.le64()), Qt::UTC);
    case tagTextList: {
        const quint32 count = in.le32();
        QStringList list;
        // Each text takes at least its 4-byte length: no allocation beyond the input.
        for (quint32 i = 0; i < count; ++i) list << in.text();
        return list;
    }
    default: throw std::invalid_argument("Unknown value tag in a stored record.");
    }
}

void writeValue(QByteArray& out, const StoredValue& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The branch is picked by the exact type held, so qint64, double and bool can't be
            // mistaken for one another. The final else takes what is left, QStringList; a new
            // alternative in StoredValue needs its own branch before it.
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.append(char(tagNull));
            } else if constexpr (std::is_same_v<V, qint64>) {
                out.append(char(tagInteger));
                appendLe64(out, static_cast<quint64>(v));
            } else if constexpr (std::is_same_v<V, double>) {
                out.append(char(tagReal));
                quint64 bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                appendLe64(out, bits);
            } else if constexpr (std::is_same_v<V, bool>) {
                out.append(char(tagBoolean));
                out.append(char(v ? 1 : 0));
            } else if constexpr (std::is_same_v<V, QString>) {
                out.append(char(tagText));
                appendText(out, v);
            } else if constexpr (std::is_same_v<V, QDateTime>) {
                out.append(char(tagDateTime));
                // Keeps the instant in milliseconds and not the time zone: a local time comes back
                // as the same instant in UTC.
                appendLe64(out, static_cast<quint64>(v.toMSecsSinceEpoch()));
            } else {
                out.append(char(tagTextList));
                appendLe32(out, static_cast<quint32>(v.size()));
                for (const QString& text : v) appendText(out, text);
            }
        },
        value);
}

}  // namespace

// Fields go out in the order given. The count and each index take one byte, so both have to stay
// within 0 to 255. A single field 1 holding true becomes 01 01 03 01: count, index, boolean tag,
// value.
QByteArray encodeRecord(const StoredRecord& fields) {
    QByteArray out;
    out.append(char(static_cast<quint8>(fields.size())));
    for (const auto& [index, value] : fields) {
        out.append(char(static_cast<quint8>(index)));
        writeValue(out, value);
    }
    return out;
}

StoredRecordMap decodeRecord(const QByteArray& bytes) {
    Reader in(bytes);
    StoredRecordMap fields;
    const int count = in.byte();
    for (int i = 0; i < count; ++i) {
        const int index = in.byte();
        // If an index occurs twice, the later value replaces the earlier one. Bytes after the last
        // announced field are not looked at.
        fields[index] = readValue(in);
    }
    return fields;
}

// Treats a field that is absent and one stored as none alike, so the typed getters see a single
// "no value" case. The pointer refers into the caller's map and is good as long as that entry is.
const StoredValue* StoredRecordReader::find(int index) const {
    const auto it = fields_.find(index);
    if (it == fields_.end() || std::holds_alternative<std::monostate>(it->second)) return nullptr;
    return &it->second;
}

void StoredRecordReader::wrongKind(const char* name) const {
    throw std::invalid_argument(std::string(record_) + " field " + name + " holds a value of another kind");
}

std::optional<QString> StoredRecordReader::text(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* text = std::get_if<QString>(value)) return *text;
    // wrongKind is declared noreturn, which is why no return follows it here or in the other
    // getters.
    wrongKind(name);
}

QString StoredRecordReader::requiredText(int index, const char* name) const {
    const auto value = text(index, name);
    // Also reached for a field stored as none, since text() gives nullopt for it.
    if (!value) throw std::invalid_argument(std::string(record_) + " field " + name + " is missing");
    return *value;
}

std::optional<qint64> StoredRecordReader::integer(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<qint64>(value)) return *i;
    // Drops the fraction toward zero: a stored 2.9 gives 2, and -2.9 gives -2.
    if (const auto* d = std::get_if<double>(value)) return static_cast<qint64>(*d);
    wrongKind(name);
}

std::optional<double> StoredRecordReader::real(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* d = std::get_if<double>(value)) return *d;
    if (const auto* i = std::get_if<qint64>(value)) return static_cast<double>(*i);
    wrongKind(name);
}

// Unlike the two number getters, this converts nothing: a stored integer 1 raises the wrong-kind
// error.
std::optional<bool> StoredRecordReader::boolean(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* b = std::get_if<bool>(value)) return *b;
    wrongKind(name);
}

std::optional<QDateTime> StoredRecordReader::dateTime(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* t = std::get_if<QDateTime>(value)) return *t;
    wrongKind(name);
}

QDateTime StoredRecordReader::requiredDateTime(int index, const char* name) const {
    const auto value = dateTime(index, name);
    if (!value) throw std::invalid_argument(std::string(record_) + " field " + name + " is missing");
    return *value;
}

std::optional<QStringList> StoredRecordReader::textList(int index, const char* name) const {
    const StoredValue* value = find(index);
    if (!value) return std::nullopt;
    if (const auto* list = std::get_if<QStringList>(value)) return *list;
    wrongKind(name);
}

}  // namespace tavro
