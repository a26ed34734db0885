#include "player/foundation/json/json.h"

#include "native/tavro_text/json_limits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

namespace tavro {

std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes at a time while they are all ASCII.
        std::uint64_t word;
        while (i + sizeof word <= n) {
            std::memcpy(&word, s + i, sizeof word);
            if (word & 0x8080808080808080u) break;
            i += sizeof word;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
        } else {
            return i;
        }
        if (i + length > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
        i += length;
    }
    return std::nullopt;
}

namespace {

// nlohmann's messages read "[json.exception.parse_error.101] parse error at
// line 1, column 2: syntax error ...; last read: '<input>'". Keep the
// reason, drop the echo of the input (it may hold a token).
std::string reasonOf(const nlohmann::json::parse_error& error) {
    std::string message = error.what();
    if (auto column = message.find("column "); column != std::string::npos) {
        if (auto colon = message.find(": ", column); colon != std::string::npos) message = message.substr(colon + 2);
    }
    if (auto echo = message.find("; last read:"); echo != std::string::npos) message.resize(echo);
    return message;
}

// What parseJson checks before the text reaches the parser.
void checkText(std::string_view text) {
    using namespace tavro_p2p::json_limits;
    if (text.size() > kMaxBytes)
        throw JsonDecodeError("JSON text is longer than " + std::to_string(kMaxBytes) + " bytes", kMaxBytes);
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        throw JsonDecodeError("JSON text starts with a byte order mark", 0);
    if (auto bad = firstInvalidUtf8(text))
        throw JsonDecodeError("JSON text is not valid UTF-8 at byte " + std::to_string(*bad), *bad);
    if (auto deep = first_too_deep(text))
        throw JsonDecodeError("JSON text nests deeper than " + std::to_string(kMaxDepth) + " levels at byte " +
                                  std::to_string(*deep),
                              *deep);
}

JsonDecodeError notJson(const nlohmann::json::parse_error& error) {
    const std::size_t at = error.byte > 0 ? error.byte - 1 : 0;
    return JsonDecodeError("JSON text is not valid JSON at byte " + std::to_string(at) + ": " + reasonOf(error), at);
}

JsonDecodeError outOfRange() {
    // A number such as 1e400: refused like any other malformed text. The
    // library's message echoes the number, which is left out.
    return JsonDecodeError("JSON text holds a number out of range", 0);
}

// Hands every event on, and refuses what building the value would refuse.
class CheckedSax : public nlohmann::json_sax<Json> {
public:
    explicit CheckedSax(nlohmann::json_sax<Json>& inner) : inner_(inner) {}

    bool null() override { return inner_.null(); }
    bool boolean(bool value) override { return inner_.boolean(value); }
    bool number_integer(number_integer_t value) override { return inner_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return inner_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override { return inner_.number_float(value, text); }
    bool string(string_t& value) override { return inner_.string(value); }
    bool binary(binary_t& value) override { return inner_.binary(value); }
    bool start_object(std::size_t size) override { return inner_.start_object(size); }
    bool key(string_t& value) override { return inner_.key(value); }
    bool end_object() override { return inner_.end_object(); }
    bool start_array(std::size_t size) override { return inner_.start_array(size); }
    bool end_array() override { return inner_.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) throw notJson(*parse);
        if (dynamic_cast<const nlohmann::json::out_of_range*>(&error)) throw outOfRange();
        throw JsonDecodeError("JSON text is not valid JSON", 0);
    }

private:
    nlohmann::json_sax<Json>& inner_;
};

// Builds the value of a text from its events as the library's own builder
// does (a repeated member name keeps its first place and takes the later
// value), with the members of each object gathered first and moved into it
// at once. The library grows an object member by member, and its members
// (pairs with a constant name, which cannot be moved) were copied with all
// they hold each time it grew: a third of reading a cached listing of 5,000
// summaries.
class ValueBuilder : public nlohmann::json_sax<Json> {
public:
    Json take() && { return std::move(result_); }

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(value)); }
    bool binary(binary_t& value) override { return add(Json(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        frames_[depth_ - 1].name = name;
        return true;
    }
    bool end_object() override {
        Frame& frame = frames_[depth_ - 1];
        auto& object = frame.value.get_ref<Json::object_t&>();
        object.reserve(frame.members.size());
        for (auto& [name, member] : frame.members) {
            const auto same = std::find_if(object.begin(), object.end(),
                                           [&name](const auto& placed) { return placed.first == name; });
            if (same == object.end())
                object.emplace_back(std::move(name), std::move(member));
            else
                same->second = std::move(member);
        }
        frame.members.clear();  // its room serves the next object at this depth
        return close();
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    // scanJson throws on every error before it gets here.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // An object or array being read: objects gather their members apart.
    struct Frame {
        Json value;
        std::string name;  // of the member being read
        std::vector<std::pair<std::string, Json>> members;
    };

    bool open(Json value) {
        if (depth_ == frames_.size()) frames_.emplace_back();
        frames_[depth_++].value = std::move(value);
        return true;
    }
    bool close() {
        Json value = std::move(frames_[--depth_].value);
        return add(std::move(value));
    }
    bool add(Json value) {
        if (depth_ == 0) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = frames_[depth_ - 1];
        if (frame.value.is_object())
            frame.members.emplace_back(std::move(frame.name), std::move(value));
        else
            frame.value.get_ref<Json::array_t&>().push_back(std::move(value));
        return true;
    }

    Json result_;
    std::vector<Frame> frames_;  // reused from one value to the next
    std::size_t depth_ = 0;
};

}  // namespace

bool scanJson(std::string_view text, nlohmann::json_sax<Json>& sax) {
    checkText(text);
    CheckedSax checked(sax);
    try {
        return Json::sax_parse(text.begin(), text.end(), &checked);
    } catch (const nlohmann::json::out_of_range&) {
        throw outOfRange();
    } catch (const nlohmann::json::exception&) {
        throw JsonDecodeError("JSON text is not valid JSON", 0);
    }
}

Json parseJson(std::string_view text) {
    ValueBuilder builder;
    scanJson(text, builder);
    return std::move(builder).take();
}

Json parseJson(const QByteArray& bytes) { return parseJson(std::string_view(bytes.constData(), size_t(bytes.size()))); }

std::string dumpJson(const Json& value) { return value.dump(); }

QByteArray dumpJsonBytes(const Json& value) { return QByteArray::fromStdString(value.dump()); }

Json jsonString(const QString& text) { return Json(text.toStdString()); }

QString toQString(const std::string& utf8) { return QString::fromStdString(utf8); }

bool isJsonInteger(const Json& value) { return value.is_number_integer(); }

std::optional<qint64> jsonInt(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<bool> jsonBool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

std::optional<QString> jsonText(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string&>());
}

namespace {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <typename T>
std::optional<T> memberAs(const Json& object, std::string_view key, std::optional<T> (*read)(const Json&)) {
    const Json* m = member(object, key);
    return m ? read(*m) : std::nullopt;
}

}  // namespace

std::optional<qint64> jsonInt(const Json& object, std::string_view key) { return memberAs<qint64>(object, key, jsonInt); }
std::optional<double> jsonNumber(const Json& object, std::string_view key) {
    return memberAs<double>(object, key, jsonNumber);
}
std::optional<bool> jsonBool(const Json& object, std::string_view key) { return memberAs<bool>(object, key, jsonBool); }
std::optional<QString> jsonText(const Json& object, std::string_view key) {
    return memberAs<QString>(object, key, jsonText);
}

}  // namespace tavro

void nlohmann::PrintTo(const tavro::Json& value, std::ostream* os) { *os << value.dump(); }
