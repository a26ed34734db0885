#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro {

// Every wire and stored JSON form: members keep their order, integers and
// floats stay apart (1 and 1.0 are different values and print differently).
using Json = nlohmann::ordered_json;

// A JSON text that cannot be read: not UTF-8, or not JSON. `offset` is the
// byte at which reading stopped.
class JsonDecodeError : public std::runtime_error {
public:
    JsonDecodeError(const std::string& message, std::size_t offset)
        : std::runtime_error(message), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// The byte offset of the first ill-formed UTF-8 sequence (overlong forms,
// surrogates, code points past U+10FFFF and cut-off sequences are
// ill-formed), or nullopt when the whole text is well-formed.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

// Reads one JSON value that must span the whole text. The text must be UTF-8
// without a byte order mark. Throws JsonDecodeError.
Json parseJson(std::string_view text);
Json parseJson(const QByteArray& bytes);

// Reads a JSON text event by event through `sax` without building its value,
// with every check of parseJson: a text parseJson refuses throws the same
// JsonDecodeError here. For callers that need a few members of a large text.
// False when the handler stopped the read by answering false.
bool scanJson(std::string_view text, nlohmann::json_sax<Json>& sax);

// Compact JSON text (no whitespace), as UTF-8.
std::string dumpJson(const Json& value);
QByteArray dumpJsonBytes(const Json& value);

Json jsonString(const QString& text);
QString toQString(const std::string& utf8);

// Typed readers: nullopt when the value is missing or of another kind. An
// integer reader never accepts a float (2.0 is not an integer) nor a value
// outside qint64.
bool isJsonInteger(const Json& value);
std::optional<qint64> jsonInt(const Json& value);
std::optional<double> jsonNumber(const Json& value);  // integers and floats
std::optional<bool> jsonBool(const Json& value);
std::optional<QString> jsonText(const Json& value);

// The same for a member of an object (nullopt too when `object` is not one).
std::optional<qint64> jsonInt(const Json& object, std::string_view key);
std::optional<double> jsonNumber(const Json& object, std::string_view key);
std::optional<bool> jsonBool(const Json& object, std::string_view key);
std::optional<QString> jsonText(const Json& object, std::string_view key);

}  // namespace tavro

namespace nlohmann {
// How GoogleTest prints a Json (found by argument-dependent lookup): its
// compact text. Without it, every test unit that compares Json values
// instantiates and compiles GoogleTest's element-by-element container
// printer for the type again.
void PrintTo(const tavro::Json& value, std::ostream* os);
}  // namespace nlohmann
