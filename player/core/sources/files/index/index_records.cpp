/*
 * Turns index records into their stored JSON and back. File records, the numerous ones, are
 * written as text by hand and read in up to three steps: a reader for exactly the written form,
 * then an event reader that tolerates other order and spacing, and finally fromMap on a JSON tree,
 * which decides what is readable at all. The two quick steps answer nothing when in doubt, so they
 * must never accept what fromMap would refuse or read differently. Groups, films and shows go
 * through JSON trees only. The fromMap functions throw on a required member that is missing or of
 * the wrong type, and leave it to the caller to skip the record.
 */
#include "player/core/sources/files/index/index_records.h"

#include "player/foundation/json/canonical_json.h"
#include "player/foundation/json/json.h"

#include "native/tavro_text/json_limits.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

namespace {

// Absent gives none, but a number that does not fit throws and is not cut down: cast to int, 1 <<
// 40 would quietly become 0.
std::optional<int> optionalInt32(const Json& map, const char* key) {
    auto value = json::optionalInt(map, key);
    if (!value) return std::nullopt;
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw JsonFormatError(std::string(key) + " is out of range");
    return static_cast<int>(*value);
}

// As above for a member that has to be there; used for the season and episode numbers that place
// an episode.
int requireInt32(const Json& map, const char* key) {
    auto value = json::requireInt(map, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw JsonFormatError(std::string(key) + " is out of range");
    return static_cast<int>(value);
}

// Times are stored as whole milliseconds since the epoch; negative values are times before 1970
// and are accepted.
QDateTime requireTime(const Json& map, const char* key) { return fromEpochMs(json::requireInt(map, key)); }

}  // namespace

qint64 toEpochMs(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

// UTC: no time-zone conversion per record, in either direction.
QDateTime fromEpochMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// The values are matched to the fields by position. The last four share one type, so a changed
// field order would still compile and swap year, season and episode silently.
ParsedName ParsedName::fromMap(const Json& map) {
    json::requireObject(map, "parsed name");
    return ParsedName{json::requireText(map, "path"),   json::requireBool(map, "isEpisode"),
                      json::requireText(map, "title"),  json::requireText(map, "groupKey"),
                      optionalInt32(map, "year"),       optionalInt32(map, "season"),
                      optionalInt32(map, "episode"),    optionalInt32(map, "episodeEnd")};
}

// Member order and spacing are a contract with WrittenFormReader, which accepts this text and no
// other layout, and the result must equal what the JSON library would dump. A member added or
// moved here has to be changed in both readers and in fromMap too.
QByteArray IndexedFile::toJsonText() const {
    // Written straight as text: a scan writes thousands of these at once.
    std::string out;
    // Room for an ordinary record without growing on the way; a longer one simply reallocates.
    out.reserve(384);
    // A comma goes before each name but the first. "First" is seen from the length: `out` then
    // holds just the opening brace. This works only while `out` begins with the object being
    // written. Names are added unescaped, so they must be plain literals.
    const auto name = [&out](std::string_view key) {
        if (out.size() > 1) out += ',';
        out += '"';
        out += key;
        out += "\":";
    };
    const auto text = [&](std::string_view key, const QString& value) {
        name(key);
        appendJsonString(out, value);
    };
    // One helper for plain and optional numbers: a 64-bit size and an optional int year both
    // convert to the optional parameter, and an empty one is written as null.
    const auto number = [&](std::string_view key, std::optional<qint64> value) {
        name(key);
        if (!value) {
            out += "null";
            return;
        }
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot
        // run out of room and its error code is not looked at.
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr);
    };
    const auto boolean = [&](std::string_view key, bool value) {
        name(key);
        out += value ? "true" : "false";
    };
    out += '{';
    text("key", key);
    text("rootId", rootId);
    text("path", path);
    number("size", size);
    number("modified", toEpochMs(modified));
    number("firstSeen", toEpochMs(firstSeen));
    name("parsed");
    if (parsed) {
        // The text so far is set aside and `out` starts empty, so that the length test in `name`
        // works for the nested object as well. Without this the object would begin with a comma,
        // as `{,"path"`. Afterwards the nested text is appended and the whole is swapped back into
        // `out`, which the helpers hold by reference.
        std::string outer;
        outer.swap(out);
        out += '{';
        text("path", parsed->path);
        boolean("isEpisode", parsed->isEpisode);
        text("title", parsed->title);
        text("groupKey", parsed->groupKey);
        number("year", parsed->year);
        number("season", parsed->season);
        number("episode", parsed->episode);
        number("episodeEnd", parsed->episodeEnd);
        out += '}';
        outer += out;
        out.swap(outer);
    } else {
        // Written as null and not left out: the strict reader expects the member at this place.
        out += "null";
    }
    name("sidecars");
    out += '[';
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, sidecars[i]);
    }
    out += ']';
    name("parsedAs");
    if (parsedAs) appendJsonString(out, toName(*parsedAs));
    else out += "null";
    out += '}';
    return QByteArray::fromStdString(out);
}

// Goes through the text so that the stored form is defined in one place, at the price of parsing
// it again.
Json IndexedFile::toMap() const { return parseJson(toJsonText()); }

namespace {

// Reads a file record event by event into its fields, without a JSON tree.
// Answers false (and the caller reads the text through fromMap) at anything
// outside the plain written form: an unknown or repeated member, a value of
// another type, a number out of range.
class FileRecordReader : public nlohmann::json_sax<Json> {
public:
    // Filled piece by piece as events arrive, so it means something only once the scan succeeded
    // and complete() is true.
    IndexedFile file;
    // Kept as text, because turning a name into a kind can fail and fromJsonText decides what
    // follows from that.
    std::optional<std::string> parsedAs;

    // `parsed`, `parsedAs` and the four numbers in the nested object may be missing, just as
    // fromMap allows. The nested members are demanded only if there is a parsed name: for
    // `"parsed":null` their bits are never set.
    bool complete() const {
        const unsigned required = bit(Field::key) | bit(Field::rootId) | bit(Field::path) | bit(Field::size) |
                                      bit(Field::modified) | bit(Field::firstSeen) | bit(Field::sidecars);
        const unsigned parsedRequired = bit(Field::pPath) | bit(Field::pIsEpisode) | bit(Field::pTitle) |
                                            bit(Field::pGroupKey);
        return (seen_ & required) == required && (!file.parsed || (seen_ & parsedRequired) == parsedRequired);
    }

    // Null is taken only where a field can be empty. The four numbers need no reset, as
    // start_object has just made a new parsed name; done() still marks them, so a repeat is
    // noticed.
    bool null() override {
        switch (current_) {
            case Field::parsed: file.parsed.reset(); return done();
            case Field::parsedAs: parsedAs.reset(); return done();
            case Field::pYear: case Field::pSeason: case Field::pEpisode: case Field::pEpisodeEnd: return done();
            default: return false;
        }
    }
    // `file.parsed` can be dereferenced here: the nested fields are only found at depth 2, and
    // start_object creates the parsed name before it sets that depth. The string and integer cases
    // rely on the same order.
    bool boolean(bool value) override {
        if (current_ != Field::pIsEpisode) return false;
        file.parsed->isEpisode = value;
        return done();
    }
    bool number_integer(number_integer_t value) override { return integer(qint64(value)); }
    // The parser reports non-negative integers here, so an ordinary size of 100 takes this path.
    // Values above the signed 64-bit maximum are refused before the cast, which would make them
    // negative.
    bool number_unsigned(number_unsigned_t value) override {
        return value <= number_unsigned_t(std::numeric_limits<qint64>::max()) && integer(qint64(value));
    }
    // Refused even for a whole value such as 1.0; whether that is acceptable is left to fromMap.
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool string(string_t& value) override {
        // Elements of the list do not finish the member, so `current_` stays on `sidecars` until
        // the array ends.
        if (inSidecars_) {
            file.sidecars.push_back(QString::fromStdString(value));
            return true;
        }
        QString* target = nullptr;
        switch (current_) {
            case Field::key: target = &file.key; break;
            case Field::rootId: target = &file.rootId; break;
            case Field::path: target = &file.path; break;
            case Field::pPath: target = &file.parsed->path; break;
            case Field::pTitle: target = &file.parsed->title; break;
            case Field::pGroupKey: target = &file.parsed->groupKey; break;
            case Field::parsedAs: parsedAs = std::move(value); return done();
            default: return false;
        }
        *target = QString::fromStdString(value);
        return done();
    }
    bool binary(binary_t&) override { return false; }
    // An object may open in two places only: as the record itself, or as the value of `parsed`.
    // One inside the sidecars or under another name stops the scan. `current_` is cleared because
    // the next event has to be a name of the nested object.
    bool start_object(std::size_t) override {
        if (depth_ == 0 && current_ == Field::none) {
            depth_ = 1;
            return true;
        }
        if (depth_ != 1 || current_ != Field::parsed) return false;
        file.parsed.emplace();
        depth_ = 2;
        current_ = Field::none;
        return true;
    }
    // The depth drops first, so 1 means that the parsed name has just closed and 0 that the record
    // has. The field is passed by name because `current_` was cleared when the nested object
    // opened.
    bool end_object() override {
        --depth_;
        if (depth_ == 1) return done(Field::parsed);
        return depth_ == 0;
    }
    // `inSidecars_` is what turns away a list within the list, since `current_` is still
    // `sidecars` there.
    bool start_array(std::size_t) override {
        if (depth_ != 1 || current_ != Field::sidecars || inSidecars_) return false;
        inSidecars_ = true;
        return true;
    }
    bool end_array() override {
        inSidecars_ = false;
        return done();
    }
    // A field is marked as seen once its value is complete, so a second member of the same name is
    // caught here. Which of the two counts is then for the full reader to say.
    bool key(string_t& name) override {
        const Field field = fieldOf(name);
        if (field == Field::none || (seen_ & bit(field))) return false;
        current_ = field;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The nested fields have entries of their own because "path" occurs at both levels. There are
    // 18 values, so each has its own bit in a 32-bit mask; more than 32 would need a wider type.
    enum class Field : unsigned {
        none, key, rootId, path, size, modified, firstSeen, parsed, sidecars, parsedAs,
        pPath, pIsEpisode, pTitle, pGroupKey, pYear, pSeason, pEpisode, pEpisodeEnd,
    };
    static constexpr unsigned bit(Field field) { return 1u << unsigned(field); }

    // The depth picks the table: "path" is Field::path in the record and Field::pPath in the
    // parsed name. A name known only at the other level counts as unknown.
    Field fieldOf(std::string_view name) const {
        static constexpr std::pair<std::string_view, Field> top[] = {
            {"key", Field::key},           {"rootId", Field::rootId},     {"path", Field::path},
            {"size", Field::size},         {"modified", Field::modified}, {"firstSeen", Field::firstSeen},
            {"parsed", Field::parsed},     {"sidecars", Field::sidecars}, {"parsedAs", Field::parsedAs}};
        static constexpr std::pair<std::string_view, Field> inner[] = {
            {"path", Field::pPath},       {"isEpisode", Field::pIsEpisode}, {"title", Field::pTitle},
            {"groupKey", Field::pGroupKey}, {"year", Field::pYear},         {"season", Field::pSeason},
            {"episode", Field::pEpisode}, {"episodeEnd", Field::pEpisodeEnd}};
        using Names = std::span<const std::pair<std::string_view, Field>>;
        // The two arrays differ in length and so in type; as spans they can be the two sides of
        // one condition.
        for (const auto& [text, field] : depth_ == 1 ? Names(top) : Names(inner))
            if (text == name) return field;
        return Field::none;
    }
    // Ends a member: marks it and waits for the next name. It always answers true, so that a
    // handler can return it to let the scan go on.
    bool done(std::optional<Field> field = std::nullopt) {
        seen_ |= bit(field.value_or(current_));
        current_ = Field::none;
        return true;
    }
    // Size and times use the full 64 bits, while the nested numbers have to fit an int. `small`
    // answers false before it stores or marks anything, so a year of 1 << 40 ends the scan.
    bool integer(qint64 value) {
        const auto small = [&](std::optional<int>& target) {
            if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
            target = int(value);
            return done();
        };
        switch (current_) {
            case Field::size: file.size = value; return done();
            case Field::modified: file.modified = fromEpochMs(value); return done();
            case Field::firstSeen: file.firstSeen = fromEpochMs(value); return done();
            case Field::pYear: return small(file.parsed->year);
            case Field::pSeason: return small(file.parsed->season);
            case Field::pEpisode: return small(file.parsed->episode);
            case Field::pEpisodeEnd: return small(file.parsed->episodeEnd);
            default: return false;
        }
    }

    // 0 outside the record, 1 among its members, 2 inside the parsed name.
    int depth_ = 0;
    // The member whose value is expected next, or none between members; a value that arrives
    // without a fitting field is refused.
    Field current_ = Field::none;
    // One bit for each completed field, used to refuse repeats and to check that nothing required
    // is missing.
    unsigned seen_ = 0;
    bool inSidecars_ = false;
};

// Reads the exact text toJsonText writes: its members in its order, no white
// space, strings without escapes, integers in range. That is a strict subset
// of JSON and gives what the event reader would; anything else gets none, and
// the event reader takes it from there.
class WrittenFormReader {
public:
    // Holds a view only, so the text has to outlive the reader.
    explicit WrittenFormReader(std::string_view text) : text_(text) {}

    // The chain stops at the first mismatch and the half-filled record is dropped, so giving up
    // early costs little. Punctuation is matched as part of the names, which is why even one space
    // leads to none.
    std::optional<IndexedFile> read() {
        IndexedFile file;
        // A text above the JSON size limit is left to the event reader, so this shortcut does not
        // accept one on its own.
        if (text_.size() > tavro_p2p::json_limits::kMaxBytes) return std::nullopt;
        if (!(literal(R"({"key":)") && string(file.key) && literal(R"(,"rootId":)") && string(file.rootId) &&
              literal(R"(,"path":)") && string(file.path) && literal(R"(,"size":)") && integer(file.size) &&
              literal(R"(,"modified":)") && time(file.modified) && literal(R"(,"firstSeen":)") &&
              time(file.firstSeen) && literal(R"(,"parsed":)")))
            return std::nullopt;
        // A failed literal does not move the position, so "null" can be tried first and the object
        // from the same place afterwards.
        if (!literal("null")) {
            ParsedName& parsed = file.parsed.emplace();
            if (!(literal(R"({"path":)") && string(parsed.path) && literal(R"(,"isEpisode":)") &&
                  boolean(parsed.isEpisode) && literal(R"(,"title":)") && string(parsed.title) &&
                  literal(R"(,"groupKey":)") && string(parsed.groupKey) && literal(R"(,"year":)") &&
                  smallOrNull(parsed.year) && literal(R"(,"season":)") && smallOrNull(parsed.season) &&
                  literal(R"(,"episode":)") && smallOrNull(parsed.episode) && literal(R"(,"episodeEnd":)") &&
                  smallOrNull(parsed.episodeEnd) && literal("}")))
                return std::nullopt;
        }
        if (!literal(R"(,"sidecars":[)")) return std::nullopt;
        // The empty list is taken first, since the loop needs at least one string. After a comma
        // another string must follow, so `["a",]` is refused.
        if (!literal("]")) {
            do {
                if (!string(file.sidecars.emplace_back())) return std::nullopt;
            } while (literal(","));
            if (!literal("]")) return std::nullopt;
        }
        if (!literal(R"(,"parsedAs":)")) return std::nullopt;
        if (!literal("null")) {
            QString name;
            // The assignment is part of the test: a name that is no known kind leaves the field
            // empty and gives none.
            if (!string(name) || !(file.parsedAs = enumFromName<FilesLibraryKind>(QStringView(name))))
                return std::nullopt;
        }
        // The closing brace has to be the last byte. A trailing newline fails here, although the
        // JSON parser accepts it.
        if (!literal("}") || at_ != text_.size()) return std::nullopt;
        return file;
    }

private:
    // Moves forward on a match only. The position never passes the end, so substr cannot throw,
    // and near the end it gives a shorter piece that does not match.
    bool literal(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }
    // Takes the bytes up to the next quote as they are. That holds only without escapes, so a
    // backslash gives up at once; otherwise the quote in `a\"b` would end the string too early.
    // Raw control characters are not valid JSON and give up too.
    bool string(QString& out) {
        if (!literal("\"")) return false;
        const std::size_t start = at_;
        bool ascii = true;
        for (; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c < 0x20 || c == '\\') return false;
            ascii = ascii && c < 0x80;
        }
        // The text ended before a closing quote.
        if (at_ == text_.size()) return false;
        const std::string_view value = text_.substr(start, at_ - start);
        ++at_;
        // For bytes below 0x80 Latin-1 and UTF-8 are the same, so plain names skip the UTF-8 check
        // and decoding.
        if (ascii) {
            out = QString::fromLatin1(value.data(), qsizetype(value.size()));
            return true;
        }
        // Checked first because fromUtf8 does not fail on bad bytes but puts replacement
        // characters in their place, which would load a damaged name as if it were good.
        if (firstInvalidUtf8(value)) return false;
        out = QString::fromUtf8(value.data(), qsizetype(value.size()));
        return true;
    }
    // A JSON integer (no leading zeros, no fraction or exponent) that fits.
    bool integer(qint64& out) {
        // `start` includes the sign and `digits` does not, so the checks for "no digit" and
        // "leading zero" treat 5 and -5 alike: "0" passes, while "-" and "0100" do not.
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return false;
        // from_chars reports a value beyond 64 bits as an error. A fraction is not noticed here:
        // of "1.5" it reads 1, and the literal expected next fails on the point.
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, out);
        return error == std::errc() && end == text_.data() + at_;
    }
    bool time(QDateTime& out) {
        qint64 ms = 0;
        if (!integer(ms)) return false;
        out = fromEpochMs(ms);
        return true;
    }
    // The first return stores true and answers true. For any other word `out` is left false, but
    // then the whole text is refused anyway.
    bool boolean(bool& out) {
        if (literal("true")) return out = true;
        out = false;
        return literal("false");
    }
    // Null leaves `out` alone, which is empty because the caller has just created the parsed name.
    bool smallOrNull(std::optional<int>& out) {
        if (literal("null")) return true;
        qint64 value = 0;
        if (!integer(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return false;
        out = int(value);
        return true;
    }

    std::string_view text_;
    // The next byte to read; it stays between 0 and the length of the text.
    std::size_t at_ = 0;
};

}  // namespace

// None does not mean that the record is unreadable, only that the quick ways do not vouch for it;
// the caller then has to try fromMap.
std::optional<IndexedFile> IndexedFile::fromJsonText(std::string_view text) {
    if (auto file = WrittenFormReader(text).read()) return file;
    FileRecordReader reader;
    try {
        // A scan can succeed and still lack members, hence the second test. Exceptions become none
        // as well, so that a bad text is judged in one place, the full reader.
        if (!scanJson(text, reader) || !reader.complete()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // An unknown name such as "cartoons" gives none here, while fromMap loads the record without a
    // kind. Falling back keeps that decision in fromMap.
    if (reader.parsedAs) {
        reader.file.parsedAs = enumFromName<FilesLibraryKind>(*reader.parsedAs);
        if (!reader.file.parsedAs) return std::nullopt;
    }
    return std::move(reader.file);
}

// The most tolerant of the readers and the one that counts: order does not matter, and members it
// does not ask for are ignored.
IndexedFile IndexedFile::fromMap(const Json& map) {
    json::requireObject(map, "file");
    IndexedFile file;
    file.key = json::requireText(map, "key");
    file.rootId = json::requireText(map, "rootId");
    file.path = json::requireText(map, "path");
    file.size = json::requireInt(map, "size");
    file.modified = requireTime(map, "modified");
    file.firstSeen = requireTime(map, "firstSeen");
    // A missing parsed name leaves the field empty, but one that is there and malformed makes the
    // whole record fail.
    if (const Json* parsed = json::optionalMember(map, "parsed")) file.parsed = ParsedName::fromMap(*parsed);
    file.sidecars = json::textList(json::requireArray(map, "sidecars"), "sidecars");
    // An unknown kind reads as none and does not cost the record.
    if (auto kind = json::optionalText(map, "parsedAs")) file.parsedAs = enumFromName<FilesLibraryKind>(*kind);
    return file;
}

// Absent values are written as null, so every stored group has the same six members.
Json GroupMatch::toMap() const {
    return Json{{"groupKey", json::utf8(groupKey)}, {"isShow", isShow},
                {"tmdbId", json::orNull(tmdbId)},   {"pinned", pinned},
                {"matchedAt", toEpochMs(matchedAt)}, {"pinRevision", json::orNull(pinRevision)}};
}

GroupMatch GroupMatch::fromMap(const Json& map) {
    json::requireObject(map, "group");
    GroupMatch match;
    match.groupKey = json::requireText(map, "groupKey");
    match.isShow = json::requireBool(map, "isShow");
    match.tmdbId = json::optionalInt(map, "tmdbId");
    match.pinned = json::requireBool(map, "pinned");
    match.matchedAt = requireTime(map, "matchedAt");
    // A number; a fractional one is cut to its integer part.
    if (auto revision = json::optionalNumber(map, "pinRevision")) {
        // Integers are taken as integers because a double is exact only up to 2^53, and a large
        // revision would come back changed. Other numbers are cast, which cuts toward zero (12.75
        // gives 12). The limit of 9.2e18 lies just below 2^63, since casting a double beyond the
        // range of qint64 is undefined.
        if (isJsonInteger(map.at("pinRevision")))
            match.pinRevision = *json::optionalInt(map, "pinRevision");
        else if (*revision >= -9.2e18 && *revision <= 9.2e18)
            match.pinRevision = static_cast<qint64>(*revision);
        else
            throw JsonFormatError("pinRevision is out of range");
    }
    return match;
}

Json MatchedMovie::toMap() const {
    return Json{{"tmdbId", tmdbId},
                {"title", json::utf8(title)},
                {"year", json::orNull(year)},
                {"overview", json::orNull(overview)},
                {"posterPath", json::orNull(posterPath)},
                {"backdropPath", json::orNull(backdropPath)},
                {"runtimeMinutes", json::orNull(runtimeMinutes)},
                {"releaseDate", json::orNull(releaseDate)}};
}

// Matched by position, so the order must stay that of the struct: overview and the two image paths
// are all optional texts and could be swapped without a compile error.
MatchedMovie MatchedMovie::fromMap(const Json& map) {
    json::requireObject(map, "movie");
    return MatchedMovie{json::requireInt(map, "tmdbId"),           json::requireText(map, "title"),
                        optionalInt32(map, "year"),                json::optionalText(map, "overview"),
                        json::optionalText(map, "posterPath"),     json::optionalText(map, "backdropPath"),
                        optionalInt32(map, "runtimeMinutes"),      json::optionalText(map, "releaseDate")};
}

Json MatchedEpisode::toMap() const {
    return Json{{"season", season},
                {"episode", episode},
                {"title", json::orNull(title)},
                {"overview", json::orNull(overview)},
                {"stillPath", json::orNull(stillPath)},
                {"airDate", json::orNull(airDate)},
                {"runtimeMinutes", json::orNull(runtimeMinutes)}};
}

// Season and episode are required because they place the episode in its show; the rest may be
// absent.
MatchedEpisode MatchedEpisode::fromMap(const Json& map) {
    json::requireObject(map, "episode");
    return MatchedEpisode{requireInt32(map, "season"),          requireInt32(map, "episode"),
                          json::optionalText(map, "title"),     json::optionalText(map, "overview"),
                          json::optionalText(map, "stillPath"), json::optionalText(map, "airDate"),
                          optionalInt32(map, "runtimeMinutes")};
}

// Null when the show has no such season. The pointer goes into `seasons`, so it is no longer valid
// once setSeason has appended one.
const MatchedSeason* MatchedShow::season(int number) const {
    for (const MatchedSeason& s : seasons)
        if (s.number == number) return &s;
    return nullptr;
}

// Replaces the season's whole episode list and keeps its place; a new number goes to the end. The
// episodes must carry the same season number, because toMap stores each with its own and fromMap
// groups by that.
void MatchedShow::setSeason(int number, std::vector<MatchedEpisode> episodes) {
    for (MatchedSeason& s : seasons) {
        if (s.number == number) {
            s.episodes = std::move(episodes);
            return;
        }
    }
    seasons.push_back(MatchedSeason{number, std::move(episodes)});
}

// Seasons are flattened into one list of episodes. The separate list of numbers keeps what the
// episodes cannot tell: the order of the seasons, and those without an episode.
Json MatchedShow::toMap() const {
    Json numbers = Json::array();
    Json episodes = Json::array();
    for (const MatchedSeason& s : seasons) {
        numbers.push_back(s.number);
        for (const MatchedEpisode& e : s.episodes) episodes.push_back(e.toMap());
    }
    return Json{{"tmdbId", tmdbId},
                {"title", json::utf8(title)},
                {"year", json::orNull(year)},
                {"overview", json::orNull(overview)},
                {"posterPath", json::orNull(posterPath)},
                {"backdropPath", json::orNull(backdropPath)},
                {"seasonNumbers", std::move(numbers)},
                {"episodes", std::move(episodes)}};
}

MatchedShow MatchedShow::fromMap(const Json& map) {
    json::requireObject(map, "show");
    MatchedShow show;
    show.tmdbId = json::requireInt(map, "tmdbId");
    show.title = json::requireText(map, "title");
    show.year = optionalInt32(map, "year");
    show.overview = json::optionalText(map, "overview");
    show.posterPath = json::optionalText(map, "posterPath");
    show.backdropPath = json::optionalText(map, "backdropPath");
    // Optional: without it the seasons are made from the episodes below. If it is there, anything
    // but a list of integers that fit an int fails the record.
    if (const Json* numbers = json::optionalMember(map, "seasonNumbers")) {
        if (!numbers->is_array()) throw JsonFormatError("seasonNumbers is not a list");
        for (const Json& n : *numbers) {
            auto number = jsonInt(n);
            if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
                throw JsonFormatError("seasonNumbers holds a value that is not a season number");
            // A repeated number is ignored, so [2, 1, 2] gives the seasons 2 and 1, in that order.
            if (!show.season(static_cast<int>(*number))) show.seasons.push_back({static_cast<int>(*number), {}});
        }
    }
    for (const Json& e : json::requireArray(map, "episodes")) {
        MatchedEpisode episode = MatchedEpisode::fromMap(e);
        auto it = std::find_if(show.seasons.begin(), show.seasons.end(),
                               [&](const MatchedSeason& s) { return s.number == episode.season; });
        // Appending may move the vector's storage, so the iterator is taken from insert and not
        // kept from before.
        if (it == show.seasons.end()) it = show.seasons.insert(show.seasons.end(), MatchedSeason{episode.season, {}});
        // Episodes keep their stored order within the season; they are neither sorted nor checked
        // for duplicates.
        it->episodes.push_back(std::move(episode));
    }
    return show;
}

}  // namespace tavro
