#include "player/foundation/http/byte_range.h"

#include <QString>

namespace tavro {

namespace {

QStringView trimmed(QStringView text) {
    while (!text.isEmpty() && text.front().isSpace()) text = text.mid(1);
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

// Plain ASCII digits that fit in 64 bits; anything else is none. With
// `saturate`, digits past 64 bits read as the largest 64-bit number.
std::optional<std::uint64_t> parseNumber(QStringView digits, bool saturate = false) {
    if (digits.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    bool over = false;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        const std::uint64_t digit = u - u'0';
        if (over || value > (UINT64_MAX - digit) / 10) {
            over = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (over) return saturate ? std::optional<std::uint64_t>(UINT64_MAX) : std::nullopt;
    return value;
}

}  // namespace

std::optional<ByteRange> ByteRange::parse(QStringView header) {
    return parseWith(header, false);
}

std::optional<ByteRange> ByteRange::parseWith(QStringView header, bool lenient) {
    QStringView text = trimmed(header);
    static constexpr QStringView prefix = u"bytes=";
    if (!text.startsWith(prefix, lenient ? Qt::CaseInsensitive : Qt::CaseSensitive)) return std::nullopt;
    text = trimmed(text.mid(prefix.size()));
    if (text.contains(u',')) return std::nullopt;
    const auto dash = text.indexOf(u'-');
    if (dash < 0) return std::nullopt;
    const QStringView left = trimmed(text.left(dash));
    const QStringView right = trimmed(text.mid(dash + 1));
    if (left.isEmpty() && right.isEmpty()) return std::nullopt;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    if (!left.isEmpty() && !(start = parseNumber(left, lenient))) return std::nullopt;
    if (!right.isEmpty() && !(end = parseNumber(right, lenient))) return std::nullopt;
    if (!end) return from(*start);
    if (!start) return suffix(*end);
    if (*end < *start) return std::nullopt;
    return bounded(*start, *end);
}

std::optional<ByteRange> ByteRange::parse(QByteArrayView header) {
    return parse(QStringView(QString::fromLatin1(header)));
}

std::optional<ByteRange> ByteRange::parseLenient(QByteArrayView header) {
    return parseWith(QStringView(QString::fromLatin1(header)), true);
}

bool ByteRange::namesOtherUnit(QByteArrayView header) {
    const QString text = QString::fromLatin1(header);
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0) return false;
    const QString unit = text.left(equals).trimmed();
    return !unit.isEmpty() && unit.compare(QLatin1StringView("bytes"), Qt::CaseInsensitive) != 0;
}

bool ByteRange::isAnsweredBy(ResolvedRange answered, std::optional<std::uint64_t> total) const {
    if (answered.last < answered.first) return false;
    switch (form_) {
    case Form::From: return answered.first == a_;
    case Form::Bounded: return answered.first == a_ && answered.last <= b_;
    case Form::Suffix:
        if (!total) return true;
        if (const auto expected = resolve(*total)) return answered.first == expected->first && answered.last <= expected->last;
        return false;
    }
    return false;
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

namespace {

// A decimal number of at most 2^63 - 1.
std::optional<std::uint64_t> parseSize(QStringView digits) {
    const auto value = parseNumber(digits);
    if (!value || *value > std::uint64_t(INT64_MAX)) return std::nullopt;
    return value;
}

// "bytes" in any case, then whitespace, then the rest.
std::optional<QStringView> afterUnit(QStringView text) {
    text = trimmed(text);
    static constexpr QLatin1StringView unit("bytes");
    if (!text.startsWith(unit, Qt::CaseInsensitive)) return std::nullopt;
    text = text.mid(unit.size());
    if (text.isEmpty() || !text.front().isSpace()) return std::nullopt;
    return trimmed(text);
}

}  // namespace

std::optional<ContentRange> ContentRange::parse(QByteArrayView header) {
    const QString text = QString::fromLatin1(header);
    const auto rest = afterUnit(text);
    if (!rest) return std::nullopt;
    const auto slash = rest->indexOf(u'/');
    if (slash < 0) return std::nullopt;
    const QStringView span = rest->left(slash);
    const QStringView size = rest->mid(slash + 1);
    const auto dash = span.indexOf(u'-');
    if (dash < 0) return std::nullopt;
    const auto first = parseSize(span.left(dash));
    const auto last = parseSize(span.mid(dash + 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange out{{*first, *last}, std::nullopt};
    if (size != u"*") {
        out.total = parseSize(size);
        if (!out.total || *last >= *out.total) return std::nullopt;
    }
    return out;
}

std::optional<std::uint64_t> ContentRange::parseTotal(QByteArrayView header) {
    const QString text = QString::fromLatin1(header);
    const auto rest = afterUnit(text);
    if (!rest) return std::nullopt;
    if (rest->startsWith(u"*/")) return parseSize(rest->mid(2));
    if (const auto full = parse(header)) return full->total;
    return std::nullopt;
}

bool partialAnswerFits(const std::optional<QByteArray>& requestRange, const std::optional<QByteArray>& contentRange,
                       std::optional<qint64> contentLength) {
    if (!contentRange) return false;
    const auto answered = ContentRange::parse(*contentRange);
    if (!answered) return false;
    if (contentLength && *contentLength >= 0 && std::uint64_t(*contentLength) != answered->range.length()) return false;
    if (!requestRange) return true;
    const auto asked = ByteRange::parseLenient(*requestRange);
    // A header this side cannot read (several ranges, say) is the server's
    // to judge; the answer itself is still well formed.
    if (!asked) return true;
    return asked->isAnsweredBy(answered->range, answered->total);
}

}  // namespace tavro
