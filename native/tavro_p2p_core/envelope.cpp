/*
 * Binds the envelope's named functions to the codec templates. The debug_text pair spells out its
 * template argument, because a plain call would choose these same non-template overloads and
 * recurse without end.
 */
#include "native/tavro_p2p_core/envelope.h"

namespace tavro_p2p::core {

std::vector<std::uint8_t> encode_request(const TavroRequest& request) { return encode(request); }

std::vector<std::uint8_t> encode_response(const TavroResponse& response) { return encode(response); }

TavroRequest decode_request(std::span<const std::uint8_t> data) { return decode<TavroRequest>(data); }

TavroResponse decode_response(std::span<const std::uint8_t> data) { return decode<TavroResponse>(data); }

std::string debug_text(const TavroRequest& request) { return debug_text<TavroRequest>(request); }

std::string debug_text(const TavroResponse& response) { return debug_text<TavroResponse>(response); }

} // namespace tavro_p2p::core
