#include "player/corelib/tavro_player_p2p/bridge_wire.h"

#include "native/tavro_text/utf8.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace tavro_p2p::bridge {

Frame& Frame::operator=(Frame&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

Frame::~Frame() { std::free(data_); }

void Frame::append(const void* data, std::size_t n) {
    if (size_ + n > capacity_) {
        std::size_t wanted = capacity_ ? capacity_ * 2 : 64;
        while (wanted < size_ + n) wanted *= 2;
        auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, wanted));
        if (!grown) throw std::bad_alloc();
        data_ = grown;
        capacity_ = wanted;
    }
    std::memcpy(data_ + size_, data, n);
    size_ += n;
}

std::uint8_t* Frame::release() {
    size_ = 0;
    capacity_ = 0;
    return std::exchange(data_, nullptr);
}

void Writer::put_count(std::size_t n) {
    if (n > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("count does not fit the bridge");
    put_u32(static_cast<std::uint32_t>(n));
}

void Writer::put_text(const std::string& v) { put_bytes(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()); }

void Writer::put_bytes(const std::uint8_t* data, std::size_t n) {
    put_count(n);
    if (n) frame_.append(data, n);
}

std::vector<std::uint8_t> Writer::take_vector() {
    Frame frame = take();
    return std::vector<std::uint8_t>(frame.data(), frame.data() + frame.size());
}

void Reader::get_raw(void* out, std::size_t n) {
    if (n > size_ - pos_)
        throw DecodeError("read of " + std::to_string(n) + " bytes past the end of a " + std::to_string(size_) +
                          "-byte buffer");
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
}

std::size_t Reader::get_count(std::size_t min_item_size) {
    const std::int32_t count = get_i32();
    if (count < 0) throw DecodeError("negative count " + std::to_string(count));
    if (min_item_size == 0) min_item_size = 1;
    if (std::size_t(count) > (size_ - pos_) / min_item_size)
        throw DecodeError("count " + std::to_string(count) + " exceeds the " + std::to_string(size_ - pos_) +
                          " bytes left");
    return std::size_t(count);
}

std::string Reader::get_text() {
    const std::size_t n = get_count();
    if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(data_ + pos_), n))) throw DecodeError("text is not valid UTF-8");
    std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return text;
}

std::vector<std::uint8_t> Reader::get_bytes() {
    const std::size_t n = get_count();
    std::vector<std::uint8_t> bytes(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return bytes;
}

std::int32_t Reader::get_enum_index(std::int32_t value_count, const char* type_name) {
    const std::int32_t index = get_i32();
    if (index < 0 || index >= value_count)
        throw DecodeError(std::string(type_name) + " index " + std::to_string(index) + " is outside its " +
                          std::to_string(value_count) + " values");
    return index;
}

void Reader::expect_end() const {
    if (pos_ != size_) throw DecodeError(std::to_string(size_ - pos_) + " unread bytes after the arguments");
}

}  // namespace tavro_p2p::bridge
