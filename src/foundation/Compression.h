#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/TQError.h"

// zlib streams (zlib header, deflate data, Adler-32) as snapshot, recording and tape formats store
// their compressed blocks.
namespace utils
{

// The output cap for callers that do not know the size they expect.
inline constexpr uint64_t kDefaultInflateLimit = 32ull * 1024 * 1024;

// Unpacks one zlib stream into out (cleared first); input after the stream's end is ignored.
// compression_error for a damaged or unfinished stream, or when the output would exceed
// max_output bytes; out_of_memory when zlib cannot start. Pass the size you expect as max_output.
TQError Inflate(const uint8_t* data, uint64_t size, std::vector<uint8_t>& out,
                uint64_t max_output = kDefaultInflateLimit);

// One inflate call of a zlib stream straight into out, with no flush request: the stream may end
// before out is full, or the input may stop early, and whatever was produced counts (produced says
// how much). Bytes of out not produced keep their contents. compression_error when zlib reports an
// error (a damaged stream, no progress possible); out_of_memory when zlib cannot start.
TQError InflateInto(const uint8_t* data, uint64_t size, std::span<uint8_t> out, uint64_t& produced);

// Packs at level 9. True when out holds a zlib stream shorter than the input; false when out holds
// a plain copy of the input (compression failed or did not pay).
bool Deflate(std::vector<uint8_t>& out, const uint8_t* data, uint64_t size);

} // namespace utils
