#include "player/core/downloads/settings_box_adapters.h"

#include <QtEndian>

#include <cstring>
#include <stdexcept>

namespace tavro {

namespace {

enum Tag : quint8 { tagNull = 0, tagInteger = 1, tagReal = 2, tagBoolean = 3, tagText = 4 };

void appendLe64(QByteArray& out, quint64 value) {
    char raw[8];
    qToLittleEndian(value, raw);
    out.append(raw, 8);
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    const char* take(qsizetype n) {
        if (n < 0 || m_bytes.size() - m_pos < n) throw std::out_of_range("Not enough bytes available.");
        const char* at = m_bytes.constData() + m_pos;
        m_pos += n;
        return at;
    }
    quint8 byte() { return static_cast<quint8>(*take(1)); }
    quint64 le64() { return qFromLittleEndian<quint64>(take(8)); }
    quint32 le32() { return qFromLittleEndian<quint32>(take(4)); }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

Json readValue(Reader& in) {
    switch (in.byte()) {
    case tagNull: return nullptr;
    case tagInteger: return static_cast<qint64>(in.le64());
    case tagReal: {
        const quint64 bits = in.le64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case tagBoolean: return in.byte() != 0;
    case tagText: {
        const quint32 length = in.le32();
        const char* data = in.take(static_cast<qsizetype>(length));
        return std::string(data, length);
    }
    default: throw std::invalid_argument("Unknown value tag in a stored settings record.");
    }
}

void writeValue(QByteArray& out, const Json& value) {
    if (value.is_null()) {
        out.append(char(tagNull));
    } else if (value.is_boolean()) {
        out.append(char(tagBoolean));
        out.append(char(value.get<bool>() ? 1 : 0));
    } else if (value.is_number_integer()) {
        out.append(char(tagInteger));
        appendLe64(out, static_cast<quint64>(value.get<qint64>()));
    } else if (value.is_number()) {
        out.append(char(tagReal));
        const double d = value.get<double>();
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        appendLe64(out, bits);
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        out.append(char(tagText));
        char raw[4];
        qToLittleEndian(static_cast<quint32>(text.size()), raw);
        out.append(raw, 4);
        out.append(text.data(), static_cast<qsizetype>(text.size()));
    } else {
        throw std::invalid_argument("A settings field must be null, a number, a boolean or a text.");
    }
}

}  // namespace

QByteArray encodeStoredFields(const StoredFields& fields) {
    QByteArray out;
    out.append(char(static_cast<quint8>(fields.size())));
    for (const auto& [index, value] : fields) {
        out.append(char(static_cast<quint8>(index)));
        writeValue(out, value);
    }
    return out;
}

StoredFieldMap decodeStoredFields(const QByteArray& bytes) {
    Reader in(bytes);
    StoredFieldMap fields;
    const int count = in.byte();
    for (int i = 0; i < count; ++i) {
        const int index = in.byte();
        fields[index] = readValue(in);
    }
    return fields;
}

BoxAdapter<StorageSettings> storageSettingsBoxAdapter() {
    return BoxAdapter<StorageSettings>{
        kStorageSettingsBoxTypeId,
        [](const StorageSettings& s) { return encodeStoredFields(s.toFields()); },
        [](const QByteArray& bytes) { return StorageSettings::fromFields(decodeStoredFields(bytes)); },
    };
}

BoxAdapter<DownloadSettings> downloadSettingsBoxAdapter() {
    return BoxAdapter<DownloadSettings>{
        kDownloadSettingsBoxTypeId,
        [](const DownloadSettings& s) { return encodeStoredFields(s.toFields()); },
        [](const QByteArray& bytes) { return DownloadSettings::fromFields(decodeStoredFields(bytes)); },
    };
}

}  // namespace tavro
