/*
 * Encodes call arguments into a growable byte buffer and decodes received frames, with a 32-bit
 * count ahead of text and byte runs. The writer takes its memory from a BridgeAllocator so that
 * the finished buffer can change owner. handOver() ends the writer's use: it gives away the buffer
 * and the retained objects, and a writer destroyed before that releases both itself. The reader
 * moves a position through a frame, and misuse or malformed input is reported by throwing.
 */
#include "player/native_client/bridge_wire.h"

#include <QStringDecoder>

#include <cstdlib>
#include <limits>

namespace tavro {

// The text is built from message_, since the parameter has been moved from by then; message_ must
// therefore be declared before text_.
BridgeError::BridgeError(const char* typeName, QString message)
    : message_(std::move(message)),
      text_((QString::fromLatin1(typeName) + QLatin1Char('(') + message_ + QLatin1Char(')')).toUtf8()) {}

// Here the details take the message's place in the text, while message_ keeps the plain message.
BridgeError::BridgeError(const char* typeName, QString message, const QString& details)
    : message_(std::move(message)),
      text_((QString::fromLatin1(typeName) + QLatin1Char('(') + details + QLatin1Char(')')).toUtf8()) {}

BridgeHandleDisposedError::BridgeHandleDisposedError(const char* handleType)
    : BridgeError("BridgeHandleDisposedError",
                  QStringLiteral("%1 was used after it had been released").arg(QLatin1String(handleType))) {}

// ---- heap allocator -------------------------------------------------------------------------

namespace {

std::uint8_t* heapNew(std::int32_t capacity) {
    // Asks for at least one byte, because calloc(0) may return null and null has to mean failure.
    return static_cast<std::uint8_t*>(std::calloc(std::size_t(capacity > 0 ? capacity : 1), 1));
}

std::uint8_t* heapResize(std::uint8_t* ptr, std::int32_t oldCapacity, std::int32_t newCapacity) {
    // When realloc fails the old block stays valid. ensure() then throws with ptr_ unchanged, and
    // the destructor can still free it.
    auto* grown = static_cast<std::uint8_t*>(std::realloc(ptr, std::size_t(newCapacity)));
    if (grown && newCapacity > oldCapacity) std::memset(grown + oldCapacity, 0, std::size_t(newCapacity - oldCapacity));
    return grown;
}

void heapFree(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }

constexpr std::int32_t kInitialCapacity = 8;

}  // namespace

const BridgeAllocator* BridgeAllocator::heap() {
    static const BridgeAllocator allocator{&heapNew, &heapResize, &heapFree};
    return &allocator;
}

// ---- writer ---------------------------------------------------------------------------------

BridgeWriter::BridgeWriter(const BridgeAllocator* allocator) : allocator_(allocator) {
    ptr_ = allocator_->bytesNew(kInitialCapacity);
    if (!ptr_) throw std::bad_alloc();
    capacity_ = kInitialCapacity;
}

BridgeWriter::BridgeWriter(BridgeWriter&& other) noexcept
    : allocator_(other.allocator_),
      ptr_(std::exchange(other.ptr_, nullptr)),
      capacity_(other.capacity_),
      length_(other.length_),
      handedOver_(std::exchange(other.handedOver_, true)),
      retained_(std::move(other.retained_)) {
    other.retained_.clear();
}

BridgeWriter::~BridgeWriter() {
    if (handedOver_) return;
    // The call never reached the library: give back what it would have owned.
    if (ptr_ && allocator_->bytesFree) allocator_->bytesFree(ptr_, capacity_);
    for (const auto& [descriptor, value] : retained_) bridgeReleaseRetained(descriptor, value);
}

void BridgeWriter::ensure(std::int32_t n) {
    if (handedOver_) throw BridgeStateError(QStringLiteral("the argument buffer was already handed over"));
    // Added in 64 bits, because the sum could overflow the 32-bit length before the limit is
    // checked.
    const std::int64_t needed = std::int64_t(length_) + n;
    if (needed > std::numeric_limits<std::int32_t>::max())
        throw BridgeStateError(QStringLiteral("the arguments exceed the bridge's 2 GiB limit"));
    // A single byte grows the buffer only when it is full, a longer write even when it would fit
    // exactly. With capacity 8 and length 4, four more bytes grow it to 16, while single bytes
    // still fill all 8.
    const bool grow = n == 1 ? length_ == capacity_ : needed >= capacity_;
    if (!grow) return;
    const std::int64_t doubled = std::int64_t(capacity_) * 2;
    const std::int64_t wanted = std::min<std::int64_t>(std::max(doubled, needed), std::numeric_limits<std::int32_t>::max());
    std::uint8_t* grown = allocator_->bytesResize(ptr_, capacity_, std::int32_t(wanted));
    if (!grown) throw std::bad_alloc();
    ptr_ = grown;
    capacity_ = std::int32_t(wanted);
}

void BridgeWriter::putU8(std::uint8_t v) {
    ensure(1);
    ptr_[length_++] = v;
}

void BridgeWriter::putRaw(const void* data, std::size_t n) {
    // Returns early because data may be null for an empty run, which memcpy does not allow.
    if (n == 0) return;
    if (n == 1) {
        putU8(*static_cast<const std::uint8_t*>(data));
        return;
    }
    // The size must fit 32 bits; putBytes() ensures this by writing the count first.
    ensure(std::int32_t(n));
    std::memcpy(ptr_ + length_, data, n);
    length_ += std::int32_t(n);
}

void BridgeWriter::putCount(qsizetype count) {
    // Written unsigned but limited to the signed range, because getCount() reads it back as signed
    // and refuses negatives.
    if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
        throw BridgeStateError(QStringLiteral("count %1 does not fit the bridge").arg(count));
    putU32(std::uint32_t(count));
}

void BridgeWriter::putText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The count is in UTF-8 bytes, not characters: "é" is written with count 2.
    putBytes(utf8.constData(), utf8.size());
}

void BridgeWriter::putBytes(const char* data, qsizetype size) {
    putCount(size);
    putRaw(data, std::size_t(size));
}

BridgeWriter::Buffer BridgeWriter::handOver() {
    if (handedOver_) throw BridgeStateError(QStringLiteral("the argument buffer was already handed over"));
    handedOver_ = true;
    // Cleared without releasing, since the references now belong to whoever takes the buffer.
    retained_.clear();
    return Buffer{std::exchange(ptr_, nullptr), capacity_, length_};
}

// ---- reader ---------------------------------------------------------------------------------

void BridgeReader::getRaw(void* out, qsizetype n) {
    // Compares with the bytes left instead of adding n to the position, which could overflow.
    if (n > size_ - pos_)
        throw BridgeDecodeError(QStringLiteral("read of %1 bytes past the end of a %2-byte frame at %3")
                                    .arg(n).arg(size_).arg(pos_));
    std::memcpy(out, data_ + pos_, std::size_t(n));
    pos_ += n;
}

qsizetype BridgeReader::getCount(qsizetype minItemSize) {
    const std::int32_t count = getI32();
    if (count < 0) throw BridgeDecodeError(QStringLiteral("negative count %1").arg(count));
    // Dividing avoids an overflowing product. With 10 bytes left and items of at least 4, a count
    // of 2 passes and 3 is refused.
    if (minItemSize > 0 && qsizetype(count) > (size_ - pos_) / minItemSize)
        throw BridgeDecodeError(QStringLiteral("count %1 exceeds the %2 bytes left in the frame")
                                    .arg(count).arg(size_ - pos_));
    return count;
}

QString BridgeReader::getText() {
    const qsizetype n = getCount();
    // Stateless makes a sequence cut off at the end an error instead of saving it for a later
    // call; the other flag keeps a leading byte order mark as part of the text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // Decoding happens on conversion to QString, so hasError() means something only after this
    // line.
    QString text = decoder.decode(QByteArrayView(data_ + pos_, n));
    if (decoder.hasError()) throw BridgeDecodeError(QStringLiteral("text at %1 is not valid UTF-8").arg(pos_));
    pos_ += n;
    return text;
}

QByteArray BridgeReader::getBytes() {
    const qsizetype n = getCount();
    // Copies the bytes, so the result does not depend on the frame's lifetime.
    QByteArray bytes(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return bytes;
}

std::int32_t BridgeReader::getEnumIndex(std::int32_t valueCount, const char* typeName) {
    const std::int32_t index = getI32();
    // With three values, indices 0 to 2 pass and 3 is refused.
    if (index < 0 || index >= valueCount)
        throw BridgeDecodeError(QStringLiteral("%1 index %2 is outside its %3 values")
                                    .arg(QLatin1String(typeName)).arg(index).arg(valueCount));
    return index;
}

}  // namespace tavro
