#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

namespace tavro {

// Compressed data that cannot be read: not gzip, cut off, corrupt, or
// inflating past the caller's limit.
class GzipFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most gzipDecode inflates unless told otherwise: no payload or log
// batch of ours comes near it, and a small compressed text cannot make the
// process hold more.
inline constexpr qsizetype kGzipDecodeLimit = qsizetype{64} * 1024 * 1024;

// gzip (RFC 1952) of `data`: deflate level 6, 15-bit window, memory level 8,
// default strategy.
QByteArray gzipEncode(QByteArrayView data);

// The inverse: one gzip member spanning the whole input. Throws
// GzipFormatError for anything else, and once the output would pass `limit`
// bytes.
QByteArray gzipDecode(const QByteArray& data, qsizetype limit = kGzipDecodeLimit);

}  // namespace tavro
