/*
 * Turns a JSON value into one fixed text: no whitespace, object members sorted by the UTF-16 units
 * of their names, and a single spelling for each number. A recursive writer appends everything to
 * one string and hands text to the string escaper and floating-point values to their own
 * formatter. Whatever JSON cannot express, such as NaN, binary data or invalid UTF-8, raises
 * std::invalid_argument.
 */
#include "player/foundation/json/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace tavro {

namespace {

// Next code point of a UTF-8 text; a byte that starts no valid sequence
// stands for itself.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Continuation bytes and the lead bytes C0, C1 and F5 upwards are refused here, and so is a
    // sequence cut off by the end of the text. Stepping one byte guarantees progress on broken
    // input.
    if (c < 0x80 || c < 0xC2 || c > 0xF4 || i + length > text.size() ||
        firstInvalidUtf8(text.substr(i, length)).has_value()) {
        ++i;
        return c;
    }
    // The mask keeps the payload bits of the lead byte, and each following byte adds six. For C3
    // A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

// The first UTF-16 unit of a code point decides the order against a
// different code point; two supplementary points with the same lead unit
// order like their code points.
char32_t firstUnit(char32_t cp) { return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp; }

}  // namespace

namespace {

// Appends the units [begin, end), each one below 0x80 or a byte of UTF-8.
void appendUnits(std::string& out, const char* begin, const char* end) { out.append(begin, end); }
// Narrowing loses nothing because the caller passes only units below 0x80.
void appendUnits(std::string& out, const char16_t* begin, const char16_t* end) {
    const std::size_t at = out.size();
    out.resize(at + std::size_t(end - begin));
    std::transform(begin, end, out.begin() + std::ptrdiff_t(at), [](char16_t unit) { return char(unit); });
}

// Appends text whose units are all below 0x80 or parts of valid UTF-8 as a
// JSON string; runs that need no escape are appended whole.
template <typename Unit>
void appendEscaped(std::string& out, const Unit* text, std::size_t size) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // run marks the start of the text not yet copied. For a"b the quote at index 1 flushes a and
    // sets run to 2, and the final append writes b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the unsigned conversion a signed char would make UTF-8 bytes negative, and they
        // would be escaped as control characters.
        const auto c = static_cast<std::make_unsigned_t<Unit>>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        appendUnits(out, text + run, text + i);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    appendUnits(out, text + run, text + size);
    out += '"';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    // Checking before the first append leaves out unchanged when this throws.
    if (firstInvalidUtf8(text)) throw std::invalid_argument("canonical JSON: a string is not valid UTF-8");
    appendEscaped(out, text.data(), text.size());
}

void appendJsonString(std::string& out, QStringView text) {
    // ASCII text, including empty text, is escaped straight from its UTF-16 units without a
    // temporary copy.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        const QByteArray utf8 = text.toUtf8();
        appendJsonString(out, std::string_view(utf8.constData(), std::size_t(utf8.size())));
        return;
    }
    appendEscaped(out, text.utf16(), std::size_t(text.size()));
}

namespace {

void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("canonical JSON: NaN and infinities have no JSON form");
    // signbit also catches negative zero, which a comparison with 0 would miss; it comes out as
    // -0.0.
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // well within 64 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, std::size_t(result.ptr - buffer));
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    const auto expText = sci.substr(e + 1);
    // from_chars does not accept a leading plus sign, so it is skipped.
    std::from_chars(expText.data() + (expText[0] == '+' ? 1 : 0), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int k = int(digits.size());
    const int n = exponent + 1;  // value = 0.<digits> * 10^n
    // Whole numbers are padded with zeros: 1500 has digits 15 and n = 4, giving 1500.0. The added
    // .0 keeps them distinct from integers. At 1e21 n is 22, so the exponent form takes over.
    if (n >= k && n <= 21) {
        out += digits;
        out.append(std::size_t(n - k), '0');
        out += ".0";
    } else if (n > 0 && n <= 21) {
        // The point falls inside the digits: 12.5 has digits 125 and n = 2.
        out += digits.substr(0, std::size_t(n));
        out += '.';
        out += digits.substr(std::size_t(n));
    } else if (n > -6 && n <= 0) {
        // 0.00123 has digits 123 and n = -2, so two zeros follow the point. The smallest power of
        // ten written this way is 0.000001, with n = -5.
        out += "0.";
        out.append(std::size_t(-n), '0');
        out += digits;
    } else {
        // One digit stands before the point, so the exponent is n - 1: digits 15 with n = -6 give
        // 1.5e-7.
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
}

void write(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    // Unsigned values have their own case because those above the int64 maximum would not survive
    // the signed one.
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: writeDouble(out, value.get<double>()); break;
    case Json::value_t::string: appendJsonString(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            write(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        // Sorting pointers avoids copying whole subtrees, and they stay valid because the object
        // is not changed meanwhile.
        std::vector<const std::pair<const std::string, Json>*> members;
        members.reserve(value.size());
        for (const auto& member : value.get_ref<const Json::object_t&>()) members.push_back(&member);
        std::sort(members.begin(), members.end(),
                  [](const auto* a, const auto* b) { return compareUtf16(a->first, b->first) < 0; });
        out += '{';
        bool first = true;
        for (const auto* member : members) {
            if (!first) out += ',';
            first = false;
            appendJsonString(out, member->first);
            out += ':';
            write(out, member->second);
        }
        out += '}';
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: throw std::invalid_argument("canonical JSON: value has no JSON form");
    }
}

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextCodePoint(a, i);
        const char32_t y = nextCodePoint(b, j);
        if (x == y) continue;
        // U+1F600 starts with unit D83D and so sorts before U+FF5E, although its code point is
        // larger.
        const char32_t ux = firstUnit(x), uy = firstUnit(y);
        if (ux != uy) return ux < uy ? -1 : 1;
        return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" against "abc" gives
    // -1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::string canonicalJson(const Json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace tavro
