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

private:
    ByteRange(Form form, std::uint64_t a, std::uint64_t b) : form_(form), a_(a), b_(b) {}
    Form form_;
    std::uint64_t a_;
    std::uint64_t b_;
};

}  // namespace tavro
