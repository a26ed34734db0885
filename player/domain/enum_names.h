#pragma once

// One name table per enumeration. Stored records and wire forms carry the
// value's name, never its position, so every enumeration of the domain
// declares its names once with TAVRO_ENUM_NAMES and gets:
//
//   toName(value)                 -> QString
//   enumFromName<E>(text)         -> std::optional<E> (none for an unknown name)
//   enumFromName<E>(text, orElse) -> E                 (the fallback otherwise)
//   enumValues<E>()               -> every value in declaration order
//
// Unknown names never throw; each reader picks the fallback its format states.
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

template <typename E>
struct EnumNames;  // specialised by TAVRO_ENUM_NAMES

template <typename E>
constexpr std::size_t enumCount() {
    return EnumNames<E>::names.size();
}

template <typename E>
std::array<E, EnumNames<E>::names.size()> enumValues() {
    std::array<E, EnumNames<E>::names.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<E>(i);
    return out;
}

template <typename E>
std::string_view toNameView(E value) {
    const auto index = static_cast<std::size_t>(value);
    const auto& names = EnumNames<E>::names;
    return index < names.size() ? names[index] : std::string_view{};
}

template <typename E>
std::string toStdName(E value) {
    return std::string(toNameView(value));
}

template <typename E>
QString toName(E value) {
    const auto name = toNameView(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

template <typename E>
std::optional<E> enumFromName(std::string_view name) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

template <typename E>
std::optional<E> enumFromName(QStringView name) {
    return enumFromName<E>(std::string_view(name.toUtf8().toStdString()));
}

template <typename E>
std::optional<E> enumFromName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return enumFromName<E>(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

template <typename E>
std::optional<E> enumFromName(const char* name) {
    return enumFromName<E>(std::string_view(name));
}

template <typename E>
std::optional<E> enumFromName(const std::string& name) {
    return enumFromName<E>(std::string_view(name));
}

template <typename E, typename Text>
E enumFromName(const Text& name, E orElse) {
    return enumFromName<E>(name).value_or(orElse);
}

}  // namespace tavro

// Declares the names of `Type`, in declaration order. Use at namespace tavro
// scope, right after the enumeration.
#define TAVRO_ENUM_NAMES(Type, ...)                                                 \
    template <>                                                                     \
    struct EnumNames<Type> {                                                        \
        static constexpr auto names = std::to_array<std::string_view>({__VA_ARGS__}); \
    }
