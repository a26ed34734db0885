#include "player/foundation/http/byte_range.h"

#include <QString>

namespace tavro {

namespace {

QStringView trimmed(QStringView text) {
    while (!text.isEmpty() && text.front().isSpace()) text = text.mid(1);
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

// Plain ASCII digits that fit in 64 bits; anything else is none.
std::optional<std::uint64_t> parseNumber(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        const std::uint64_t digit = u - u'0';
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<ByteRange> ByteRange::parse(QStringView header) {
    QStringView text = trimmed(header);
    static constexpr QStringView prefix = u"bytes=";
    if (!text.startsWith(prefix)) return std::nullopt;
    text = trimmed(text.mid(prefix.size()));
    if (text.contains(u',')) return std::nullopt;
    const auto dash = text.indexOf(u'-');
    if (dash < 0) return std::nullopt;
    const QStringView left = trimmed(text.left(dash));
    const QStringView right = trimmed(text.mid(dash + 1));
    if (left.isEmpty() && right.isEmpty()) return std::nullopt;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    if (!left.isEmpty() && !(start = parseNumber(left))) return std::nullopt;
    if (!right.isEmpty() && !(end = parseNumber(right))) return std::nullopt;
    if (!end) return from(*start);
    if (!start) return suffix(*end);
    if (*end < *start) return std::nullopt;
    return bounded(*start, *end);
}

std::optional<ByteRange> ByteRange::parse(QByteArrayView header) {
    return parse(QStringView(QString::fromLatin1(header)));
}

std::optional<ResolvedRange> ByteRange::resolve(std::uint64_t size) const {
    if (size == 0) return std::nullopt;
    switch (form_) {
    case Form::From:
        if (a_ < size) return ResolvedRange{a_, size - 1};
        return std::nullopt;
    case Form::Bounded:
        if (a_ <= b_ && a_ < size) return ResolvedRange{a_, std::min(b_, size - 1)};
        return std::nullopt;
    case Form::Suffix:
        if (b_ == 0) return std::nullopt;
        if (b_ <= size) return ResolvedRange{size - b_, size - 1};
        return ResolvedRange{0, size - 1};
    }
    return std::nullopt;
}

QByteArray ByteRange::contentRange(ResolvedRange range, std::uint64_t size) {
    return "bytes " + QByteArray::number(quint64(range.first)) + '-' + QByteArray::number(quint64(range.last)) + '/' +
           QByteArray::number(quint64(size));
}

QByteArray ByteRange::unsatisfiedContentRange(std::uint64_t size) {
    return "bytes */" + QByteArray::number(quint64(size));
}

}  // namespace tavro
