/*
 * Turns raw release names into display titles and comparison keys, and checks numbers found in
 * them. One walker decodes UTF-8 and hands out byte spans, so trimming and filtering work on whole
 * characters of the original text. Cleaning relies on patterns kept between calls, while keys are
 * lowercased, through ICU when not plain ASCII, and then filtered.
 */
#include "native/tavro_media_names/names.h"

#include "native/tavro_media_names/pattern.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <chrono>
#include <vector>

namespace tavro_p2p::media_names {

namespace {

const Pattern& whitespace_pattern() {
    // Compiled on the first call, even when threads race for it, then reused.
    static const Pattern pattern(R"(\s+)");
    return pattern;
}

const Pattern& bracketed_pattern() {
    // A group ends at the first closing mark of its own kind, so "{a]b}" goes as a whole.
    static const Pattern pattern(R"(\[[^\]]*\]|\{[^}]*\})");
    return pattern;
}

// Calls f(code point, byte offset, byte length) for each character.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves i past one character. Ill-formed bytes give a negative c, passed on as U+FFFD,
        // while the span still covers the original bytes.
        U8_NEXT(s, i, length, c);
        f(static_cast<char32_t>(c < 0 ? 0xFFFD : c), static_cast<std::size_t>(start),
          static_cast<std::size_t>(i - start));
    }
}

bool is_trimmed_char(char32_t c);

// The text without the characters at both ends for which `trimmed` holds.
std::string_view trim_if(std::string_view text, bool (*trimmed)(char32_t)) {
    // begin at text.size() means nothing kept yet. With is_trimmed_char, " a-b " ends with begin 1
    // and end 4: the inner '-' survives because end moves on at 'b'.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for_each_char(text, [&](char32_t c, std::size_t start, std::size_t length) {
        if (trimmed(c)) return;
        if (begin == text.size()) begin = start;
        end = start + length;
    });
    if (begin == text.size()) return {};
    return text.substr(begin, end - begin);
}

bool is_trimmed_char(char32_t c) { return is_whitespace(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    int8_t type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_whitespace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string keep_alphanumeric(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](char32_t c, std::size_t start, std::size_t length) {
        if (is_alphanumeric(c)) out.append(text.substr(start, length));
    });
    return out;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    // UTF-8 -> UTF-16, lowercase with the root locale (context-aware final
    // sigma, no language-specific rules), back to UTF-8.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length16 = 0;
    // This call only measures. With no buffer it reports an overflow, so status is reset; ICU does
    // nothing when handed a failed status.
    u_strFromUTF8(nullptr, 0, &length16, text.data(), static_cast<int32_t>(text.size()), &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> source(static_cast<std::size_t>(length16) + 1);
    u_strFromUTF8(source.data(), length16 + 1, nullptr, text.data(), static_cast<int32_t>(text.size()),
                  &status);
    if (U_FAILURE(status)) return std::string(text);
    std::vector<UChar> lowered(static_cast<std::size_t>(length16) * 3 + 4);
    status = U_ZERO_ERROR;
    int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                          source.data(), length16, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    // A UTF-16 unit needs at most three bytes in UTF-8.
    std::string out(static_cast<std::size_t>(lowered_length) * 3 + 4, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lowered.data(), lowered_length,
                &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

std::string_view trim_whitespace(std::string_view text) { return trim_if(text, is_whitespace); }

std::string clean_title(std::string_view text) {
    std::string spaced = bracketed_pattern().replace_all(text, " ");
    // Decided before underscores change, so they don't count as spaces: "A_B.C" becomes "A B C",
    // while "Mr. A.B" keeps its dots.
    bool has_space = spaced.find(' ') != std::string::npos;
    for (char& ch : spaced)
        if (ch == '_' || (!has_space && ch == '.')) ch = ' ';
    // Runs last of the replacements, so the spaces they made collapse too.
    std::string collapsed = whitespace_pattern().replace_all(spaced, " ");
    // Copied, because the trimmed view points into the local string.
    return std::string(trim_if(collapsed, is_trimmed_char));
}

// Lowercasing comes first: the form of a final sigma depends on its neighbours, and filtering
// first would join separate words.
std::string identity_key(std::string_view text) { return keep_alphanumeric(to_lower(text)); }

int32_t latest_release_year() {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return static_cast<int32_t>(static_cast<int>(today.year())) + 1;
}

bool plausible_year(int32_t year) { return year >= 1880 && year <= latest_release_year(); }

std::optional<int32_t> to_int32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    // The limit is tested after each digit, so 64 bits never overflow however long the input is,
    // and leading zeros are harmless.
    int64_t value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
        if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

}  // namespace tavro_p2p::media_names
