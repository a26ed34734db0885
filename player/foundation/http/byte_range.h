#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tavro {

// The first and last byte of a range, both included: first <= last < size.
struct ResolvedRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t length() const { return last - first + 1; }
    bool operator==(const ResolvedRange&) const = default;
};

// One HTTP byte range as a client asks for it (a single range only):
//   From     bytes=<start>-
//   Bounded  bytes=<start>-<end>   (start <= end)
//   Suffix   bytes=-<length>
class ByteRange {
public:
    enum class Form { From, Bounded, Suffix };

    static ByteRange from(std::uint64_t start) { return ByteRange(Form::From, start, 0); }
    static ByteRange bounded(std::uint64_t start, std::uint64_t end) { return ByteRange(Form::Bounded, start, end); }
    static ByteRange suffix(std::uint64_t length) { return ByteRange(Form::Suffix, 0, length); }

    // Parses a Range header value. None when it is malformed, names another
    // unit or names more than one range. Whitespace is allowed around the
    // value, after "=" and on both sides of "-"; numbers must be plain ASCII
    // digits that fit in 64 bits.
    static std::optional<ByteRange> parse(QStringView header);
    static std::optional<ByteRange> parse(QByteArrayView header);
    // The same as servers facing any client read it: the unit in any letter
    // case ("BYTES=0-1"), and a number past 64 bits taken as the largest one
    // (an end past every file is its end; a start there is past it).
    static std::optional<ByteRange> parseLenient(QByteArrayView header);
    // Whether the header names a unit other than bytes ("items=0-5"): a
    // server that does not know the unit serves the whole resource.
    static bool namesOtherUnit(QByteArrayView header);

    // The bytes this range covers in a resource of `size` bytes, or none when
    // it cannot be satisfied (the answer is then 416).
    std::optional<ResolvedRange> resolve(std::uint64_t size) const;

    Form form() const { return form_; }
    std::uint64_t start() const { return form_ == Form::Suffix ? 0 : a_; }
    std::uint64_t end() const { return form_ == Form::Bounded ? b_ : 0; }
    std::uint64_t suffixLength() const { return form_ == Form::Suffix ? b_ : 0; }

    bool operator==(const ByteRange&) const = default;

    // Header texts of ranged answers: "bytes <first>-<last>/<size>" for 206 and
    // "bytes */<size>" for 416.
    static QByteArray contentRange(ResolvedRange range, std::uint64_t size);
    static QByteArray unsatisfiedContentRange(std::uint64_t size);

    // Whether this request is answered by `answered`, the range a server
    // sent: it starts where the request does and ends within it (a server
    // may send less than an open or long range). A suffix is checked only
    // against a known total.
    bool isAnsweredBy(ResolvedRange answered, std::optional<std::uint64_t> total) const;

private:
    static std::optional<ByteRange> parseWith(QStringView header, bool lenient);
    ByteRange(Form form, std::uint64_t a, std::uint64_t b) : form_(form), a_(a), b_(b) {}
    Form form_;
    std::uint64_t a_;
    std::uint64_t b_;
};

// The Content-Range of a 206 answer: "bytes <first>-<last>/<total>", the
// total a number or "*" and the unit in any letter case.
struct ContentRange {
    ResolvedRange range;
    std::optional<std::uint64_t> total;

    // None when it is malformed, ends before it starts, ends at or past its
    // own total, or holds a number past 2^63 - 1 (no file is that long, and
    // every size here is signed).
    static std::optional<ContentRange> parse(QByteArrayView header);
    // The total of "bytes */<total>" (a 416) or of a full value.
    static std::optional<std::uint64_t> parseTotal(QByteArrayView header);

    bool operator==(const ContentRange&) const = default;
};

// Whether a 206 answer can be relayed to a client that sent `requestRange`
// (none: no Range header): its Content-Range is well formed, fits the range
// asked for, and its Content-Length, when given, is the range's length. A
// relay answers 502 instead of passing on an answer that does not fit.
bool partialAnswerFits(const std::optional<QByteArray>& requestRange, const std::optional<QByteArray>& contentRange,
                       std::optional<qint64> contentLength);

}  // namespace tavro
