/*
 * Compresses and decompresses whole buffers in the gzip format with zlib. Encoding takes a single
 * pass into a buffer sized up front, while decoding works in chunks, because the output size is
 * unknown and must stay within the caller's limit.
 */
#include "player/foundation/gzip/gzip.h"

#include <zlib.h>

#include <algorithm>

namespace tavro {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // a 15-bit window with the gzip wrapper

}  // namespace

QByteArray gzipEncode(QByteArrayView data) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: could not start the compressor");
    QByteArray out;
    // deflateBound() gives the worst-case size, so one deflate() call with Z_FINISH can complete;
    // the buffer is trimmed to the real length afterwards.
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: compression failed");
    out.resize(static_cast<qsizetype>(stream.total_out));
    return out;
}

QByteArray gzipDecode(const QByteArray& data, qsizetype limit) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) throw GzipFormatError("gzip: could not start the decompressor");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        const auto produced = static_cast<qsizetype>(sizeof buffer - stream.avail_out);
        // Checked before appending, so the result never grows past the limit. With a limit of
        // 100000, a first chunk of 65536 bytes fits and a second full one would make 131072, which
        // throws; reaching the limit exactly is allowed.
        if (out.size() + produced > limit) {
            inflateEnd(&stream);
            throw GzipFormatError("gzip: data inflates past the limit");
        }
        out.append(buffer, produced);
        if (result == Z_OK && produced == 0 && stream.avail_in == 0) break;  // input cut off
    }
    // Read before the stream is torn down. Leftover input is rejected, even if it is a second gzip
    // member.
    const bool trailing = result == Z_STREAM_END && stream.avail_in != 0;
    inflateEnd(&stream);
    // Empty input ends here too, as inflate() cannot make progress on it.
    if (result != Z_STREAM_END) throw GzipFormatError("gzip: compressed data is corrupt or cut off");
    if (trailing) throw GzipFormatError("gzip: data follows the compressed stream");
    return out;
}

}  // namespace tavro
