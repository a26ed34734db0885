#pragma once

// The packed encoding of the bridge on the library's side: the mirror image of
// App's writer and reader. Native byte order, no padding, 32-bit counts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavro_p2p::bridge {

// A malformed argument buffer.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error of an operation whose error type is text.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A growable byte buffer in malloc memory: a result frame, or the bytes of an
// argument buffer. Handed to App as is (sync results) or posted.
class Frame {
public:
    Frame() = default;
    Frame(Frame&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Frame& operator=(Frame&& other) noexcept;
    Frame(const Frame&) = delete;
    ~Frame();

    void append(const void* data, std::size_t n);
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Gives up the memory: the caller frees it with std::free.
    std::uint8_t* release();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class Writer {
public:
    void put_bool(bool v) { put_u8(v ? 1 : 0); }
    void put_u8(std::uint8_t v) { frame_.append(&v, 1); }
    void put_u16(std::uint16_t v) { frame_.append(&v, sizeof v); }
    void put_i32(std::int32_t v) { frame_.append(&v, sizeof v); }
    void put_u32(std::uint32_t v) { frame_.append(&v, sizeof v); }
    void put_i64(std::int64_t v) { frame_.append(&v, sizeof v); }
    void put_u64(std::uint64_t v) { frame_.append(&v, sizeof v); }
    void put_f32(float v) { frame_.append(&v, sizeof v); }
    void put_f64(double v) { frame_.append(&v, sizeof v); }
    void put_count(std::size_t n);
    void put_text(const std::string& v);
    void put_bytes(const std::uint8_t* data, std::size_t n);

    Frame take() { return std::move(frame_); }
    std::vector<std::uint8_t> take_vector();

private:
    Frame frame_;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool get_bool() { return get_u8() != 0; }
    std::uint8_t get_u8() { std::uint8_t v; get_raw(&v, 1); return v; }
    std::uint16_t get_u16() { std::uint16_t v; get_raw(&v, sizeof v); return v; }
    std::int32_t get_i32() { std::int32_t v; get_raw(&v, sizeof v); return v; }
    std::uint32_t get_u32() { std::uint32_t v; get_raw(&v, sizeof v); return v; }
    std::int64_t get_i64() { std::int64_t v; get_raw(&v, sizeof v); return v; }
    std::uint64_t get_u64() { std::uint64_t v; get_raw(&v, sizeof v); return v; }
    float get_f32() { float v; get_raw(&v, sizeof v); return v; }
    double get_f64() { double v; get_raw(&v, sizeof v); return v; }
    // Rejects negative counts and counts of items (at least `min_item_size`
    // bytes each) that the rest of the buffer cannot hold.
    std::size_t get_count(std::size_t min_item_size = 1);
    std::string get_text();
    std::vector<std::uint8_t> get_bytes();
    std::int32_t get_enum_index(std::int32_t value_count, const char* type_name);

    bool at_end() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }
    void expect_end() const;

private:
    void get_raw(void* out, std::size_t n);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

template <typename T>
struct Codec;

#define TAVRO_BRIDGE_PRIMITIVE(Type, put, get)                   \
    template <> struct Codec<Type> {                             \
        static constexpr std::size_t min_size = sizeof(Type);    \
        static void write(Writer& w, Type v) { w.put(v); }       \
        static Type read(Reader& r) { return r.get(); }          \
    };
TAVRO_BRIDGE_PRIMITIVE(bool, put_bool, get_bool)
TAVRO_BRIDGE_PRIMITIVE(std::uint16_t, put_u16, get_u16)
TAVRO_BRIDGE_PRIMITIVE(std::int32_t, put_i32, get_i32)
TAVRO_BRIDGE_PRIMITIVE(std::uint32_t, put_u32, get_u32)
TAVRO_BRIDGE_PRIMITIVE(std::int64_t, put_i64, get_i64)
TAVRO_BRIDGE_PRIMITIVE(std::uint64_t, put_u64, get_u64)
TAVRO_BRIDGE_PRIMITIVE(float, put_f32, get_f32)
TAVRO_BRIDGE_PRIMITIVE(double, put_f64, get_f64)
#undef TAVRO_BRIDGE_PRIMITIVE

template <> struct Codec<std::string> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::string& v) { w.put_text(v); }
    static std::string read(Reader& r) { return r.get_text(); }
};
template <> struct Codec<std::vector<std::uint8_t>> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::vector<std::uint8_t>& v) { w.put_bytes(v.data(), v.size()); }
    static std::vector<std::uint8_t> read(Reader& r) { return r.get_bytes(); }
};
template <typename T> struct Codec<std::optional<T>> {
    static constexpr std::size_t min_size = 1;
    static void write(Writer& w, const std::optional<T>& v) {
        w.put_bool(v.has_value());
        if (v) Codec<T>::write(w, *v);
    }
    static std::optional<T> read(Reader& r) {
        if (!r.get_bool()) return std::nullopt;
        return Codec<T>::read(r);
    }
};
template <typename T> struct Codec<std::vector<T>> {
    static constexpr std::size_t min_size = 4;
    static void write(Writer& w, const std::vector<T>& v) {
        w.put_count(v.size());
        for (const T& item : v) Codec<T>::write(w, item);
    }
    static std::vector<T> read(Reader& r) {
        // Checked at the least size of an item, and grown as items arrive:
        // an announced count never reserves memory by itself.
        const std::size_t count = r.get_count(std::max<std::size_t>(Codec<T>::min_size, 1));
        std::vector<T> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(Codec<T>::read(r));
        return out;
    }
};
template <typename A, typename B> struct Codec<std::pair<A, B>> {
    static constexpr std::size_t min_size = Codec<A>::min_size + Codec<B>::min_size;
    static void write(Writer& w, const std::pair<A, B>& v) {
        Codec<A>::write(w, v.first);
        Codec<B>::write(w, v.second);
    }
    static std::pair<A, B> read(Reader& r) {
        A a = Codec<A>::read(r);
        B b = Codec<B>::read(r);
        return {std::move(a), std::move(b)};
    }
};

}  // namespace tavro_p2p::bridge
