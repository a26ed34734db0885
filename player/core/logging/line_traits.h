#pragma once

#include "player/core/logging/redaction_pattern.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

namespace tavro {

// What a line holds of the words and characters the redaction rules need. A
// rule whose needs are missing from the line cannot change it, so a line
// without any of them (most lines) runs no expression at all. Words are
// compared caselessly as the caseless rules compare them, which includes the
// two characters outside ASCII that stand for ASCII letters there (long s,
// Kelvin sign).
//
// Each trait is counted, not just noted: after a rule rewrites parts of the
// line, only the text around each rewrite is read again; what stood there is
// taken off the counts and what stands there now is added. While the line
// holds few traits, where each one starts is kept too, and what stood
// around a rewrite is then taken off without reading it again.
class LineTraits {
public:
    enum Trait : std::uint32_t {
        pass = 1u << 0, password = 1u << 1, secret = 1u << 2, api = 1u << 3, apiKey = 1u << 4,  // "api_key"
        apikey = 1u << 5, apiDashKey = 1u << 6, token = 1u << 7, pw = 1u << 8, pin = 1u << 9,
        scheme = 1u << 10,  // "://"
        authorization = 1u << 11, bearer = 1u << 12, eyj = 1u << 13, cookie = 1u << 14, response = 1u << 15,
        xDash = 1u << 16, colon = 1u << 17, equals = 1u << 18, quote = 1u << 19, at = 1u << 20,
        query = 1u << 21,  // "?" or "&"
        dot = 1u << 22, percent = 1u << 23,
        opaqueRun = 1u << 24,    // 32 or more token characters in a row, letters and digits among them
        spacedGroup = 1u << 25,  // four upper-case letters or digits, then a blank
        code = 1u << 26, privateKey = 1u << 27,  // "private"
        userOption = 1u << 28,  // "-U"
        keyRun = 1u << 29,      // exactly 40 base-64 characters in a row, a "/" or "+" among them
        passwd = 1u << 30, passphrase = 1u << 31,
    };

    explicit LineTraits(QStringView text);

    bool has(std::uint32_t traits) const { return (bits_ & traits) == traits; }
    bool hasAny(std::uint32_t traits) const { return (bits_ & traits) != 0; }

    // `after` is `before` with `edits` made (left to right, as
    // replaceMatchesWellFormed reports them).
    void update(QStringView before, QStringView after, const std::vector<TextEdit>& edits);

    // The same counts (where the traits stand is not compared).
    bool operator==(const LineTraits& other) const { return counts_ == other.counts_ && bits_ == other.bits_; }

private:
    static constexpr int kTraitCount = 32;
    static constexpr int kPlaces = 48;

    // Where one counted trait starts.
    struct Place {
        std::int32_t at;
        std::uint8_t slot;
    };

    void count(QStringView text, qsizetype from, qsizetype to, int sign);
    void recount(QStringView text);
    void setBit(int slot) { bits_ = counts_[slot] > 0 ? bits_ | 1u << slot : bits_ & ~(1u << slot); }

    std::array<int, kTraitCount> counts_{};
    std::uint32_t bits_ = 0;
    // The places of every counted trait, in no order; -1 when they did not fit.
    int placeCount_ = 0;
    std::array<Place, kPlaces> places_;
};

// Whether a line is read 32 units at a time where the processor has AVX2
// (the default). Off, every processor reads it as one without AVX2 does:
// the tests read their lines both ways.
void setLineTraitsWideReads(bool allowed);

}  // namespace tavro
