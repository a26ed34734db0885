#pragma once

// The packed encoding of the bridge on App's side: BridgeWriter appends
// values to an argument buffer in library memory, BridgeReader reads them back
// from a frame. Native byte order, no padding; counts are 32-bit.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class NativeCoreApi;
class NativeCoreWire;
class BridgeHandleProxy;
struct BridgeHandleDescriptor;

// Gives back a reference that a writer retained for a call that never reached
// the library.
void bridgeReleaseRetained(const BridgeHandleDescriptor* descriptor, quint64 value);

// ---- errors ---------------------------------------------------------------------------------

// Base of every error the bridge raises. Its text form is the type name with
// the message in parentheses.
class BridgeError : public std::exception {
public:
    BridgeError(const char* typeName, QString message);
    // `details` replaces the message inside the parentheses of the text form.
    BridgeError(const char* typeName, QString message, const QString& details);
    const QString& message() const { return message_; }
    QString toString() const { return QString::fromUtf8(what()); }
    const char* what() const noexcept override { return text_.constData(); }

private:
    QString message_;
    QByteArray text_;
};

// The library's error of most operations: its message.
class BridgeTextError : public BridgeError {
public:
    explicit BridgeTextError(QString message) : BridgeError("BridgeTextError", std::move(message)) {}
};

// The library panicked, or a sync call failed before or while reaching it.
class BridgePanicError : public BridgeError {
public:
    explicit BridgePanicError(QString message) : BridgeError("BridgePanicError", std::move(message)) {}
};

// A released handle was used.
class BridgeHandleDisposedError : public BridgeError {
public:
    explicit BridgeHandleDisposedError(const char* handleType);
};

// A malformed answer: an error frame of an operation without an error type
// (the frame's bytes are kept), an unknown action byte, or an undecodable frame.
class BridgeGenericError : public BridgeError {
public:
    explicit BridgeGenericError(QString message, QByteArray frame = {})
        : BridgeError("BridgeGenericError", std::move(message)), frame_(std::move(frame)) {}
    const QByteArray& frame() const { return frame_; }

protected:
    BridgeGenericError(const char* typeName, QString message) : BridgeError(typeName, std::move(message)) {}

private:
    QByteArray frame_;
};

// A frame that does not decode: read past its end, a bad count, text that is
// not UTF-8, an enum index or union tag outside the declared values.
class BridgeDecodeError : public BridgeGenericError {
public:
    explicit BridgeDecodeError(QString message) : BridgeGenericError("BridgeDecodeError", std::move(message)) {}
};

// The bridge is used in a state that does not allow it (not initialised,
// initialised twice, a writer handed over twice, a mismatched library).
class BridgeStateError : public BridgeError {
public:
    explicit BridgeStateError(QString message) : BridgeError("BridgeStateError", std::move(message)) {}
};

// The library could not be bound: an entry point is missing.
class BridgeArgumentError : public BridgeError {
public:
    explicit BridgeArgumentError(QString message) : BridgeError("BridgeArgumentError", std::move(message)) {}
};

// Raised by frame decoding for the end-of-stream frame; ends a stream, fails
// any other call.
class BridgeEndOfStream : public BridgeGenericError {
public:
    BridgeEndOfStream() : BridgeGenericError("BridgeEndOfStream", QStringLiteral("end of stream")) {}
};

// ---- buffers ----------------------------------------------------------------------------------

// How argument buffers are allocated: by the library's entry points in
// production, by the heap in codec tests.
struct BridgeAllocator {
    std::uint8_t* (*bytesNew)(std::int32_t capacity) = nullptr;
    std::uint8_t* (*bytesResize)(std::uint8_t* ptr, std::int32_t oldCapacity, std::int32_t newCapacity) = nullptr;
    void (*bytesFree)(std::uint8_t* ptr, std::int32_t capacity) = nullptr;

    // malloc-backed allocator with the library's semantics (zeroed growth).
    static const BridgeAllocator* heap();
};

// Writes one call's arguments straight into a buffer that the library
// allocated. A writer is handed over once, at dispatch; a writer destroyed
// before that frees its buffer and releases the handles it retained.
class BridgeWriter {
public:
    struct Buffer {
        std::uint8_t* ptr;
        std::int32_t capacity;
        std::int32_t length;
    };

    explicit BridgeWriter(const BridgeAllocator* allocator);
    BridgeWriter(BridgeWriter&& other) noexcept;
    BridgeWriter& operator=(BridgeWriter&&) = delete;
    BridgeWriter(const BridgeWriter&) = delete;
    ~BridgeWriter();

    void putBool(bool v) { putU8(v ? 1 : 0); }
    void putU8(std::uint8_t v);
    void putU16(std::uint16_t v) { putRaw(&v, sizeof v); }
    void putI32(std::int32_t v) { putRaw(&v, sizeof v); }
    void putU32(std::uint32_t v) { putRaw(&v, sizeof v); }
    void putI64(std::int64_t v) { putRaw(&v, sizeof v); }
    void putU64(std::uint64_t v) { putRaw(&v, sizeof v); }
    void putF32(float v) { putRaw(&v, sizeof v); }
    void putF64(double v) { putRaw(&v, sizeof v); }
    void putCount(qsizetype count);
    void putText(const QString& text);
    void putBytes(const char* data, qsizetype size);
    // Retains the handle for the call and writes its value; a released proxy
    // raises BridgeHandleDisposedError and writes nothing.
    void putBorrowedHandle(const BridgeHandleProxy& proxy);

    // Gives the buffer to the library; from then on the library frees it and
    // owns the retained references. A second hand-over is a state error.
    Buffer handOver();

    std::int32_t capacity() const { return capacity_; }
    std::int32_t length() const { return length_; }
    const std::uint8_t* data() const { return ptr_; }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char*>(ptr_), length_); }

private:
    void ensure(std::int32_t n);
    void putRaw(const void* data, std::size_t n);

    const BridgeAllocator* allocator_;
    std::uint8_t* ptr_ = nullptr;
    std::int32_t capacity_ = 0;
    std::int32_t length_ = 0;
    bool handedOver_ = false;
    std::vector<std::pair<const BridgeHandleDescriptor*, quint64>> retained_;
};

// What decoding an owned handle needs: the client it belongs to.
struct BridgeCallContext {
    NativeCoreApi* api = nullptr;
    NativeCoreWire* wire = nullptr;
};

// Reads one frame. Every read checks the remaining bytes first.
class BridgeReader {
public:
    BridgeReader(const std::uint8_t* data, qsizetype size, const BridgeCallContext* context = nullptr)
        : data_(data), size_(size), context_(context) {}

    bool getBool() { return getU8() != 0; }
    std::uint8_t getU8() { std::uint8_t v; getRaw(&v, 1); return v; }
    std::uint16_t getU16() { std::uint16_t v; getRaw(&v, sizeof v); return v; }
    std::int32_t getI32() { std::int32_t v; getRaw(&v, sizeof v); return v; }
    std::uint32_t getU32() { std::uint32_t v; getRaw(&v, sizeof v); return v; }
    std::int64_t getI64() { std::int64_t v; getRaw(&v, sizeof v); return v; }
    std::uint64_t getU64() { std::uint64_t v; getRaw(&v, sizeof v); return v; }
    float getF32() { float v; getRaw(&v, sizeof v); return v; }
    double getF64() { double v; getRaw(&v, sizeof v); return v; }
    // A count of items that take at least `minItemSize` bytes each; negative
    // counts and counts the rest of the frame cannot hold are rejected.
    qsizetype getCount(qsizetype minItemSize = 1);
    QString getText();
    QByteArray getBytes();
    std::int32_t getEnumIndex(std::int32_t valueCount, const char* typeName);

    bool atEnd() const { return pos_ == size_; }
    qsizetype remaining() const { return size_ - pos_; }
    const BridgeCallContext* context() const { return context_; }

private:
    void getRaw(void* out, qsizetype n);

    const std::uint8_t* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    const BridgeCallContext* context_;
};

// ---- codecs of the wire types ----------------------------------------------------------------

// BridgeCodec<T>::write / read: specialised per wire type; records, unions and
// enums get theirs from the generated code.
template <typename T>
struct BridgeCodec;

template <> struct BridgeCodec<bool> {
    static constexpr qsizetype minSize = 1;
    static void write(BridgeWriter& w, bool v) { w.putBool(v); }
    static bool read(BridgeReader& r) { return r.getBool(); }
};
template <> struct BridgeCodec<quint16> {
    static constexpr qsizetype minSize = 2;
    static void write(BridgeWriter& w, quint16 v) { w.putU16(v); }
    static quint16 read(BridgeReader& r) { return r.getU16(); }
};
template <> struct BridgeCodec<qint32> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, qint32 v) { w.putI32(v); }
    static qint32 read(BridgeReader& r) { return r.getI32(); }
};
template <> struct BridgeCodec<quint32> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, quint32 v) { w.putU32(v); }
    static quint32 read(BridgeReader& r) { return r.getU32(); }
};
template <> struct BridgeCodec<qint64> {
    static constexpr qsizetype minSize = 8;
    static void write(BridgeWriter& w, qint64 v) { w.putI64(v); }
    static qint64 read(BridgeReader& r) { return r.getI64(); }
};
template <> struct BridgeCodec<quint64> {
    static constexpr qsizetype minSize = 8;
    static void write(BridgeWriter& w, quint64 v) { w.putU64(v); }
    static quint64 read(BridgeReader& r) { return r.getU64(); }
};
template <> struct BridgeCodec<float> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, float v) { w.putF32(v); }
    static float read(BridgeReader& r) { return r.getF32(); }
};
template <> struct BridgeCodec<double> {
    static constexpr qsizetype minSize = 8;
    static void write(BridgeWriter& w, double v) { w.putF64(v); }
    static double read(BridgeReader& r) { return r.getF64(); }
};
template <> struct BridgeCodec<QString> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, const QString& v) { w.putText(v); }
    static QString read(BridgeReader& r) { return r.getText(); }
};
template <> struct BridgeCodec<QByteArray> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, const QByteArray& v) { w.putBytes(v.constData(), v.size()); }
    static QByteArray read(BridgeReader& r) { return r.getBytes(); }
};
template <typename T> struct BridgeCodec<std::optional<T>> {
    static constexpr qsizetype minSize = 1;
    static void write(BridgeWriter& w, const std::optional<T>& v) {
        w.putBool(v.has_value());
        if (v) BridgeCodec<T>::write(w, *v);
    }
    static std::optional<T> read(BridgeReader& r) {
        if (!r.getBool()) return std::nullopt;
        return BridgeCodec<T>::read(r);
    }
};
template <typename T> struct BridgeCodec<QList<T>> {
    static constexpr qsizetype minSize = 4;
    static void write(BridgeWriter& w, const QList<T>& v) {
        w.putCount(v.size());
        for (const T& item : v) BridgeCodec<T>::write(w, item);
    }
    static QList<T> read(BridgeReader& r) {
        // Checked at the least size of an item, and grown as items arrive:
        // an announced count never reserves memory by itself.
        const qsizetype count = r.getCount(std::max<qsizetype>(BridgeCodec<T>::minSize, 1));
        QList<T> out;
        for (qsizetype i = 0; i < count; ++i) out.push_back(BridgeCodec<T>::read(r));
        return out;
    }
};
template <typename A, typename B> struct BridgeCodec<std::pair<A, B>> {
    static constexpr qsizetype minSize = BridgeCodec<A>::minSize + BridgeCodec<B>::minSize;
    static void write(BridgeWriter& w, const std::pair<A, B>& v) {
        BridgeCodec<A>::write(w, v.first);
        BridgeCodec<B>::write(w, v.second);
    }
    static std::pair<A, B> read(BridgeReader& r) {
        A a = BridgeCodec<A>::read(r);
        B b = BridgeCodec<B>::read(r);
        return {std::move(a), std::move(b)};
    }
};

// ---- value helpers used by the generated records ----------------------------------------------

namespace bridge_detail {
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsList : std::false_type {};
template <typename T> struct IsList<QList<T>> : std::true_type {};
template <typename T> struct IsPair : std::false_type {};
template <typename A, typename B> struct IsPair<std::pair<A, B>> : std::true_type {};
}  // namespace bridge_detail

template <typename T> size_t bridgeHashValue(const T& v);

template <typename T>
size_t bridgeHashCombine(size_t seed, const T& v) {
    return seed ^ (bridgeHashValue(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <typename T>
size_t bridgeHashValue(const T& v) {
    if constexpr (bridge_detail::IsOptional<T>::value) {
        return v ? bridgeHashCombine(size_t(1), *v) : size_t(0);
    } else if constexpr (bridge_detail::IsList<T>::value) {
        size_t seed = size_t(v.size());
        for (const auto& item : v) seed = bridgeHashCombine(seed, item);
        return seed;
    } else if constexpr (bridge_detail::IsPair<T>::value) {
        return bridgeHashCombine(bridgeHashCombine(size_t(2), v.first), v.second);
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::hash<T>{}(v);
    } else {
        return qHash(v, 0);
    }
}

// Text forms of field values, for the text form of records.
inline QString bridgeText(const QString& v) { return v; }
inline QString bridgeText(const QByteArray& v) { return QStringLiteral("<%1 bytes>").arg(v.size()); }
inline QString bridgeText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>>
QString bridgeText(T v) { return QString::number(v); }
template <typename T> QString bridgeText(const std::optional<T>& v);
template <typename T> QString bridgeText(const QList<T>& v);
template <typename A, typename B> QString bridgeText(const std::pair<A, B>& v);
template <typename T, typename = decltype(toString(std::declval<const T&>()))>
QString bridgeText(const T& v) { return toString(v); }

template <typename T> QString bridgeText(const std::optional<T>& v) {
    return v ? bridgeText(*v) : QStringLiteral("null");
}
template <typename T> QString bridgeText(const QList<T>& v) {
    QStringList parts;
    for (const auto& item : v) parts << bridgeText(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <typename A, typename B> QString bridgeText(const std::pair<A, B>& v) {
    return QLatin1Char('(') + bridgeText(v.first) + QStringLiteral(", ") + bridgeText(v.second) + QLatin1Char(')');
}
// A secret field shows only whether it is set.
inline QString bridgeSecretText(bool present) {
    return present ? QStringLiteral("[REDACTED]") : QStringLiteral("null");
}

}  // namespace tavro
