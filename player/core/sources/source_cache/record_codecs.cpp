#include "player/core/sources/source_cache/record_codecs.h"

#include <QDateTime>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <type_traits>

namespace tavro {

namespace {

// Every kind of value a record holds has a Codec: `to` writes a value, `from`
// reads one from the JSON value of the member `key` (the key only names the
// member in errors). `required` says how a missing or null member reads: as
// an error, or as the type's empty value (none, false, 0, an empty list).
template <typename T>
struct Codec;

struct Required {
    static constexpr bool required = true;
};
struct Defaulted {
    static constexpr bool required = false;
};

// The members of one object, looked up in the order a record writes them:
// each lookup tries the member after the one found last before it searches
// the object (a summary has twenty members; searching each one from the
// start took a fifth of decoding a cached listing).
class Members {
public:
    explicit Members(const Json& object) : object_(object), members_(object.get_ref<const Json::object_t&>()) {}

    const Json& object() const { return object_; }
    // nullptr when there is no member `key`.
    const Json* find(const char* key) {
        auto it = next_ != members_.end() && next_->first == key
                      ? next_
                      : std::find_if(members_.begin(), members_.end(),
                                     [key](const auto& member) { return member.first == key; });
        if (it == members_.end()) return nullptr;
        next_ = std::next(it);
        return &it->second;
    }

private:
    const Json& object_;
    const Json::object_t& members_;
    Json::object_t::const_iterator next_ = members_.begin();
};

template <typename T>
T readMember(Members& members, const char* key) {
    const Json* value = members.find(key);
    if constexpr (Codec<T>::required) {
        // A missing member raises as requireMember has it.
        return Codec<T>::from(value ? *value : json::requireMember(members.object(), key), key);
    } else {
        return value && !value->is_null() ? Codec<T>::from(*value, key) : T{};
    }
}

template <>
struct Codec<QString> : Required {
    static Json to(const QString& text) { return json::utf8(text); }
    static QString from(const Json& value, const char* key) { return json::textValue(value, key); }
};

template <>
struct Codec<bool> : Defaulted {
    static Json to(bool value) { return value; }
    static bool from(const Json& value, const char* key) { return json::boolValue(value, key); }
};

template <typename I>
    requires std::is_same_v<I, int> || std::is_same_v<I, qint64>
struct Codec<I> : Defaulted {
    static Json to(I value) { return value; }
    static I from(const Json& value, const char* key) { return static_cast<I>(json::intValue(value, key)); }
};

template <>
struct Codec<double> : Defaulted {
    static Json to(double value) { return value; }
    static double from(const Json& value, const char* key) { return json::numberValue(value, key); }
};

// Stored by name; a name this version does not know fails the read.
template <typename E>
    requires std::is_enum_v<E>
struct Codec<E> : Required {
    static Json to(E value) { return toStdName(value); }
    static E from(const Json& value, const char* key) {
        if (!value.is_string()) (void)json::textValue(value, key);  // raises: not a text
        // The name as it stands (UTF-8), without a round trip through QString.
        const std::string& name = value.get_ref<const std::string&>();
        auto known = enumFromName<E>(name);
        if (!known) throw JsonFormatError(std::string("unknown ") + key + " \"" + name + "\"");
        return *known;
    }
};

// Records that are one text, stored as that text.
template <typename T>
    requires std::is_same_v<T, SourceId> || std::is_same_v<T, ArtworkRef> || std::is_same_v<T, Cursor>
struct Codec<T> : Required {
    static Json to(const T& value) { return json::utf8(value.value); }
    static T from(const Json& value, const char* key) { return T{json::textValue(value, key)}; }
};

// UTC, ISO-8601 with milliseconds.
template <>
struct Codec<QDateTime> : Required {
    static Json to(const QDateTime& at) { return json::utf8(at.toUTC().toString(Qt::ISODateWithMs)); }
    static QDateTime from(const Json& value, const char* key) {
        auto at = QDateTime::fromString(json::textValue(value, key), Qt::ISODateWithMs);
        if (!at.isValid()) throw JsonFormatError(std::string(key) + " is not an ISO-8601 date-time");
        return at;
    }
};

// Null when absent.
template <typename T>
struct Codec<std::optional<T>> : Defaulted {
    static Json to(const std::optional<T>& value) { return value ? Codec<T>::to(*value) : Json(nullptr); }
    static std::optional<T> from(const Json& value, const char* key) { return Codec<T>::from(value, key); }
};

// A JSON array. An element codec that reads into an optional marks entries
// this version may not know (sort and filter options): those are skipped.
template <typename T>
struct Codec<std::vector<T>> : Defaulted {
    static Json to(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& value : values) out.push_back(Codec<T>::to(value));
        return out;
    }
    static std::vector<T> from(const Json& value, const char* key) {
        if (!value.is_array()) throw JsonFormatError(std::string(key) + " is not a list");
        std::vector<T> out;
        for (const auto& element : value) {
            auto read = Codec<T>::from(element, key);
            if constexpr (std::is_same_v<decltype(read), std::optional<T>>) {
                if (read) out.push_back(std::move(*read));
            } else {
                out.push_back(std::move(read));
            }
        }
        return out;
    }
};

// One member of a record and the key it is stored under.
template <typename R, typename T>
struct Field {
    const char* key;
    T R::*member;

    // Appended: the keys of a record's fields differ, so none is there yet.
    void write(Json::object_t& out, const R& record) const { out.emplace_back(key, Codec<T>::to(record.*member)); }
    void read(Members& members, R& record) const { record.*member = readMember<T>(members, key); }
};
// Spelled out for compilers without deduction from aggregate initialisation
// (clang 14).
template <typename R, typename T>
Field(const char*, T R::*) -> Field<R, T>;

template <typename R, typename... T>
Json writeFields(const R& record, const std::tuple<Field<R, T>...>& fields) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    // Room for every member first: a growing object copies its members, with
    // all they hold, each time it grows.
    members.reserve(sizeof...(T));
    std::apply([&](const auto&... field) { (field.write(members, record), ...); }, fields);
    return out;
}

template <typename R, typename... T>
R readFields(const Json& object, const std::tuple<Field<R, T>...>& fields) {
    R record;
    Members members(object);
    std::apply([&](const auto&... field) { (field.read(members, record), ...); }, fields);
    return record;
}

// A record stored as an object of the members that Codec<R>::fields lists, in
// that order; Codec<R>::what names it in errors.
template <typename R>
struct RecordCodec : Required {
    static Json to(const R& record) { return writeFields(record, Codec<R>::fields); }
    static R from(const Json& value, const char*) {
        return readFields(json::requireObject(value, Codec<R>::what), Codec<R>::fields);
    }
};

template <>
struct Codec<ItemRef> : RecordCodec<ItemRef> {
    static constexpr const char* what = "item reference";
    static constexpr auto fields = std::tuple{Field{"sourceId", &ItemRef::sourceId}, Field{"kind", &ItemRef::kind},
                                              Field{"externalId", &ItemRef::id}};
};

// Null when all three are absent; a stored value that is not an object reads
// as none.
template <>
struct Codec<ExternalIds> : Defaulted {
    static constexpr auto fields = std::tuple{Field{"tmdb", &ExternalIds::tmdb}, Field{"tvdb", &ExternalIds::tvdb},
                                              Field{"imdb", &ExternalIds::imdb}};
    static Json to(const ExternalIds& ids) { return ids.isEmpty() ? Json(nullptr) : writeFields(ids, fields); }
    static ExternalIds from(const Json& value, const char*) {
        return value.is_object() ? readFields(value, fields) : ExternalIds{};
    }
};

// Always written; a summary stored without one reads as untouched.
template <>
struct Codec<UserState> : RecordCodec<UserState> {
    static constexpr bool required = false;
    static constexpr const char* what = "user state";
    static constexpr auto fields =
        std::tuple{Field{"watched", &UserState::watched}, Field{"progressSeconds", &UserState::progressSeconds},
                   Field{"unwatchedCount", &UserState::unwatchedCount}};
};

template <>
struct Codec<ItemSummary> : RecordCodec<ItemSummary> {
    using S = ItemSummary;
    static constexpr const char* what = "item summary";
    static constexpr auto fields = std::tuple{
        Field{"ref", &S::ref}, Field{"title", &S::title}, Field{"externalIds", &S::externalIds},
        Field{"subtitle", &S::subtitle}, Field{"showTitle", &S::showTitle}, Field{"year", &S::year},
        Field{"poster", &S::poster}, Field{"backdrop", &S::backdrop}, Field{"durationSeconds", &S::durationSeconds},
        Field{"userState", &S::userState}, Field{"childCount", &S::childCount}, Field{"index", &S::index},
        Field{"parentIndex", &S::parentIndex}, Field{"overview", &S::overview}, Field{"airDate", &S::airDate},
        Field{"defaultVersionId", &S::defaultVersionId}, Field{"sortTitle", &S::sortTitle},
        Field{"addedAt", &S::addedAt}, Field{"lastPlayedAt", &S::lastPlayedAt}, Field{"showRef", &S::showRef}};
};

template <>
struct Codec<Person> : RecordCodec<Person> {
    static constexpr const char* what = "person";
    static constexpr auto fields =
        std::tuple{Field{"name", &Person::name}, Field{"role", &Person::role}, Field{"photo", &Person::photo}};
};

template <>
struct Codec<MediaStreamInfo> : RecordCodec<MediaStreamInfo> {
    using S = MediaStreamInfo;
    static constexpr const char* what = "stream";
    static constexpr auto fields = std::tuple{
        Field{"id", &S::id}, Field{"kind", &S::kind}, Field{"codec", &S::codec}, Field{"language", &S::language},
        Field{"title", &S::title}, Field{"isDefault", &S::isDefault}, Field{"externalPath", &S::externalPath}};
};

template <>
struct Codec<MediaVersion> : RecordCodec<MediaVersion> {
    using V = MediaVersion;
    static constexpr const char* what = "version";
    static constexpr auto fields = std::tuple{
        Field{"id", &V::id}, Field{"container", &V::container}, Field{"videoCodec", &V::videoCodec},
        Field{"audioCodec", &V::audioCodec}, Field{"height", &V::height}, Field{"bitrateKbps", &V::bitrateKbps},
        Field{"durationSeconds", &V::durationSeconds}, Field{"streamPath", &V::streamPath},
        Field{"streams", &V::streams}, Field{"sizeBytes", &V::sizeBytes}, Field{"hdrFormat", &V::hdrFormat},
        Field{"directPlaySupported", &V::directPlaySupported}};
};

template <>
struct Codec<ItemDetail> : RecordCodec<ItemDetail> {
    using D = ItemDetail;
    static constexpr const char* what = "item detail";
    static constexpr auto fields = std::tuple{
        Field{"summary", &D::summary}, Field{"overview", &D::overview}, Field{"genres", &D::genres},
        Field{"people", &D::people}, Field{"studio", &D::studio}, Field{"tags", &D::tags},
        Field{"rating", &D::rating}, Field{"versions", &D::versions}, Field{"cast", &D::cast},
        Field{"trailerUrl", &D::trailerUrl}, Field{"contentRating", &D::contentRating},
        Field{"isFavorite", &D::isFavorite}, Field{"show", &D::show}, Field{"season", &D::season},
        Field{"showBackdrop", &D::showBackdrop}, Field{"showPoster", &D::showPoster}};
};

template <>
struct Codec<LibraryRef> : Required {
    static Json to(const LibraryRef& ref) { return ref.toJson(); }
    static LibraryRef from(const Json& value, const char*) {
        return LibraryRef::fromJson(json::requireObject(value, "library reference"));
    }
};

// A sort option this version does not know reads as none.
template <>
struct Codec<SortOption> {
    static Json to(const SortOption& option) { return option.toJson(); }
    static std::optional<SortOption> from(const Json& value, const char*) { return SortOption::tryFromJson(value); }
};

// None when the member is not a name this version knows.
template <typename E>
std::optional<E> knownName(const Json& object, const char* key) {
    const Json* member = json::optionalMember(object, key);
    if (!member || !member->is_string()) return std::nullopt;
    return enumFromName<E>(member->get<std::string>());
}

// A filter option without a text id, or with neither or both of a known name
// and a known category, reads as none.
template <>
struct Codec<FilterOption> {
    static constexpr auto fields = std::tuple{Field{"id", &FilterOption::id}, Field{"name", &FilterOption::name},
                                              Field{"category", &FilterOption::category}};
    static Json to(const FilterOption& option) { return writeFields(option, fields); }
    static std::optional<FilterOption> from(const Json& value, const char*) {
        if (!value.is_object()) return std::nullopt;
        auto id = value.find("id");
        if (id == value.end() || !id->is_string()) return std::nullopt;
        FilterOption option{json::text(id->get<std::string>()), knownName<FilterName>(value, "name"),
                            knownName<MediaCategoryFilter>(value, "category")};
        if (!option.isValid()) return std::nullopt;
        return option;
    }
};

template <>
struct Codec<Library> : RecordCodec<Library> {
    using L = Library;
    static constexpr const char* what = "library";
    static constexpr auto fields =
        std::tuple{Field{"ref", &L::ref}, Field{"title", &L::title}, Field{"kind", &L::kind},
                   Field{"scenes", &L::scenes}, Field{"sortOptions", &L::sortOptions},
                   Field{"filterOptions", &L::filterOptions}};
};

template <>
struct Codec<SourceCollection> : RecordCodec<SourceCollection> {
    using C = SourceCollection;
    static constexpr const char* what = "collection";
    static constexpr auto fields =
        std::tuple{Field{"sourceId", &C::sourceId}, Field{"id", &C::id}, Field{"name", &C::name},
                   Field{"description", &C::description}, Field{"smart", &C::smart},
                   Field{"itemCount", &C::itemCount}, Field{"posters", &C::posters}};
};

template <>
struct Codec<Page<ItemSummary>> : RecordCodec<Page<ItemSummary>> {
    using P = Page<ItemSummary>;
    static constexpr const char* what = "page";
    static constexpr auto fields =
        std::tuple{Field{"items", &P::items}, Field{"nextCursor", &P::nextCursor}, Field{"total", &P::total}};
};

template <>
struct Codec<RankedItem> {
    static Json to(const RankedItem& ranked) { return ranked.toJson(Codec<ItemSummary>::to); }
    static RankedItem from(const Json& value, const char*) {
        return RankedItem::fromJson(value, [](const Json& item) { return Codec<ItemSummary>::from(item, "item"); });
    }
};

template <typename T>
Json write(const T& value) {
    return Codec<T>::to(value);
}

// A whole cached answer, or one record.
template <typename T>
T read(const Json& data) {
    return Codec<T>::from(data, "the cached answer");
}

}  // namespace

Json itemRefToJson(const ItemRef& ref) { return write(ref); }
ItemRef itemRefFromJson(const Json& json) { return read<ItemRef>(json); }
Json itemSummaryToJson(const ItemSummary& item) { return write(item); }
ItemSummary itemSummaryFromJson(const Json& json) { return read<ItemSummary>(json); }
Json itemDetailToJson(const ItemDetail& detail) { return write(detail); }
ItemDetail itemDetailFromJson(const Json& json) { return read<ItemDetail>(json); }
Json libraryToJson(const Library& library) { return write(library); }
Library libraryFromJson(const Json& json) { return read<Library>(json); }
Json collectionToJson(const SourceCollection& collection) { return write(collection); }
SourceCollection collectionFromJson(const Json& json) { return read<SourceCollection>(json); }

Json encodeDetail(const ItemDetail& detail) { return write(detail); }
ItemDetail decodeDetail(const Json& data) { return read<ItemDetail>(data); }
Json encodeSummaries(const std::vector<ItemSummary>& items) { return write(items); }
std::vector<ItemSummary> decodeSummaries(const Json& data) { return read<std::vector<ItemSummary>>(data); }
Json encodeSummaryPage(const Page<ItemSummary>& page) { return write(page); }
Page<ItemSummary> decodeSummaryPage(const Json& data) { return read<Page<ItemSummary>>(data); }
Json encodeLibraries(const std::vector<Library>& libraries) { return write(libraries); }
std::vector<Library> decodeLibraries(const Json& data) { return read<std::vector<Library>>(data); }
Json encodeCollections(const std::vector<SourceCollection>& collections) { return write(collections); }
std::vector<SourceCollection> decodeCollections(const Json& data) { return read<std::vector<SourceCollection>>(data); }
Json encodeRanked(const std::vector<RankedItem>& items) { return write(items); }
std::vector<RankedItem> decodeRanked(const Json& data) { return read<std::vector<RankedItem>>(data); }

}  // namespace tavro
