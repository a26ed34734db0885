#include "player/foundation/channels/channel_codec.h"

#include "player/foundation/json/json.h"

#include <QtEndian>

#include <cstring>

namespace tavro {

namespace {

enum Tag : char {
    tagNull = 0,
    tagTrue = 1,
    tagFalse = 2,
    tagInt32 = 3,
    tagInt64 = 4,
    tagDouble = 5,
    tagString = 6,
    tagBytes = 7,
    tagList = 8,
    tagMap = 9,
};

void writeSize(QByteArray& out, quint64 size) {
    if (size > 0xFFFFFFFFu) throw ChannelCodecError("channel value too large");
    do {
        char byte = char(size & 0x7F);
        size >>= 7;
        if (size) byte = char(byte | 0x80);
        out.append(byte);
    } while (size);
}

template <typename T>
void writeLittleEndian(QByteArray& out, T value) {
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    out.append(buffer, sizeof(T));
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data_(bytes.constData()), size_(std::size_t(bytes.size())) {}

    bool atEnd() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }

    char byte() {
        need(1);
        return data_[pos_++];
    }

    quint32 size() {
        quint64 value = 0;
        for (int i = 0; i < 5; ++i) {
            const auto b = static_cast<unsigned char>(byte());
            value |= quint64(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                if (i > 0 && b == 0) throw ChannelCodecError("size written with needless bytes");
                if (value > 0xFFFFFFFFu) throw ChannelCodecError("size out of range");
                return quint32(value);
            }
        }
        throw ChannelCodecError("size longer than 5 bytes");
    }

    template <typename T>
    T littleEndian() {
        need(sizeof(T));
        T value = qFromLittleEndian<T>(data_ + pos_);
        pos_ += sizeof(T);
        return value;
    }

    QByteArray take(std::size_t n) {
        need(n);
        QByteArray out(data_ + pos_, qsizetype(n));
        pos_ += n;
        return out;
    }

    // Each element takes at least `minBytes`, so a count beyond what is left
    // is refused before anything is reserved.
    void needElements(quint64 count, std::size_t minBytes) {
        if (count * minBytes > remaining()) throw ChannelCodecError("count larger than the message");
    }

private:
    void need(std::size_t n) {
        if (n > remaining()) throw ChannelCodecError("message cut off");
    }

    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

QString readString(Reader& reader) {
    const QByteArray utf8 = reader.take(reader.size());
    if (firstInvalidUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size()))))
        throw ChannelCodecError("string is not valid UTF-8");
    return QString::fromUtf8(utf8);
}

}  // namespace

// Kept as a member so it can see the variant.
struct ChannelCodecAccess {
    static void write(QByteArray& out, const ChannelValue& value, int depth) {
        if (depth > ChannelCodec::kMaxDepth) throw ChannelCodecError("channel value nested too deeply");
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    out.append(tagNull);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out.append(v ? tagTrue : tagFalse);
                } else if constexpr (std::is_same_v<T, qint32>) {
                    out.append(tagInt32);
                    writeLittleEndian<qint32>(out, v);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    out.append(tagInt64);
                    writeLittleEndian<qint64>(out, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    out.append(tagDouble);
                    quint64 bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    writeLittleEndian<quint64>(out, bits);
                } else if constexpr (std::is_same_v<T, QString>) {
                    const QByteArray utf8 = v.toUtf8();
                    out.append(tagString);
                    writeSize(out, quint64(utf8.size()));
                    out.append(utf8);
                } else if constexpr (std::is_same_v<T, QByteArray>) {
                    out.append(tagBytes);
                    writeSize(out, quint64(v.size()));
                    out.append(v);
                } else if constexpr (std::is_same_v<T, ChannelValue::List>) {
                    out.append(tagList);
                    writeSize(out, v.size());
                    for (const auto& element : v) write(out, element, depth + 1);
                } else {
                    out.append(tagMap);
                    writeSize(out, v.size());
                    for (const auto& [key, element] : v) {
                        write(out, key, depth + 1);
                        write(out, element, depth + 1);
                    }
                }
            },
            value.v_);
    }

    static ChannelValue read(Reader& reader, int depth) {
        if (depth > ChannelCodec::kMaxDepth) throw ChannelCodecError("channel value nested too deeply");
        const char tag = reader.byte();
        switch (tag) {
        case tagNull: return {};
        case tagTrue: return true;
        case tagFalse: return false;
        case tagInt32: return reader.littleEndian<qint32>();
        case tagInt64: return reader.littleEndian<qint64>();
        case tagDouble: {
            const quint64 bits = reader.littleEndian<quint64>();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case tagString: return readString(reader);
        case tagBytes: return reader.take(reader.size());
        case tagList: {
            const quint32 count = reader.size();
            reader.needElements(count, 1);
            // Grown as items arrive: reserving from the announced count would
            // let a small message claim memory at every nesting level.
            ChannelValue::List list;
            for (quint32 i = 0; i < count; ++i) list.push_back(read(reader, depth + 1));
            return list;
        }
        case tagMap: {
            const quint32 count = reader.size();
            reader.needElements(count, 2);
            ChannelValue::Map map;
            for (quint32 i = 0; i < count; ++i) {
                ChannelValue key = read(reader, depth + 1);
                map.emplace_back(std::move(key), read(reader, depth + 1));
            }
            return map;
        }
        default: throw ChannelCodecError("unknown value tag " + std::to_string(int(static_cast<unsigned char>(tag))));
        }
    }
};

QByteArray ChannelCodec::encode(const ChannelValue& value) {
    QByteArray out;
    ChannelCodecAccess::write(out, value, 0);
    return out;
}

ChannelValue ChannelCodec::decode(const QByteArray& bytes) {
    Reader reader(bytes);
    ChannelValue value = ChannelCodecAccess::read(reader, 0);
    if (!reader.atEnd()) throw ChannelCodecError("bytes left after the value");
    return value;
}

QByteArray ChannelCodec::encodeMethodCall(const MethodCall& call) {
    return encode(ChannelValue::List{call.method, call.arguments});
}

MethodCall ChannelCodec::decodeMethodCall(const QByteArray& bytes) {
    const ChannelValue value = decode(bytes);
    const auto* list = value.list();
    if (!list || list->size() != 2 || !(*list)[0].toString())
        throw ChannelCodecError("not a method call");
    return MethodCall{*(*list)[0].toString(), (*list)[1]};
}

QByteArray ChannelCodec::encodeSuccess(const ChannelValue& value) {
    QByteArray out(1, '\0');
    ChannelCodecAccess::write(out, value, 0);
    return out;
}

QByteArray ChannelCodec::encodeError(const QString& code, const QString& message, const ChannelValue& details) {
    QByteArray out(1, '\1');
    ChannelCodecAccess::write(out, code, 0);
    ChannelCodecAccess::write(out, message.isNull() ? ChannelValue() : ChannelValue(message), 0);
    ChannelCodecAccess::write(out, details, 0);
    return out;
}

QByteArray ChannelCodec::encodeReply(const MethodResult& result) {
    if (auto success = std::get_if<MethodSuccess>(&result)) return encodeSuccess(success->value);
    if (auto error = std::get_if<MethodError>(&result)) return encodeError(error->code, error->message, error->details);
    return {};
}

MethodResult ChannelCodec::decodeReply(const QByteArray& bytes) {
    if (bytes.isEmpty()) return MethodNotImplemented{};
    Reader reader(bytes);
    const char kind = reader.byte();
    MethodResult result;
    if (kind == 0) {
        result = MethodSuccess{ChannelCodecAccess::read(reader, 0)};
    } else if (kind == 1) {
        const ChannelValue code = ChannelCodecAccess::read(reader, 0);
        const ChannelValue message = ChannelCodecAccess::read(reader, 0);
        ChannelValue details = ChannelCodecAccess::read(reader, 0);
        if (!code.toString() || !(message.isNull() || message.toString()))
            throw ChannelCodecError("malformed error reply");
        result = MethodError{*code.toString(), message.toString().value_or(QString()), std::move(details)};
    } else {
        throw ChannelCodecError("unknown reply kind");
    }
    if (!reader.atEnd()) throw ChannelCodecError("bytes left after the reply");
    return result;
}

}  // namespace tavro
