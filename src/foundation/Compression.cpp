#include "foundation/Compression.h"

#include <algorithm>
#include <climits>
#include <new>

#include <zlib.h>

namespace utils
{

namespace
{

constexpr uint64_t kStep = 65536;

// zlib counts in 32 bits, so input beyond 4 GiB is handed over in pieces.
void FeedInput(z_stream& stream, const uint8_t*& next, uint64_t& remaining)
{
    if (stream.avail_in != 0 || remaining == 0)
        return;
    const auto piece = static_cast<uInt>(std::min<uint64_t>(remaining, UINT_MAX));
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = piece;
    next += piece;
    remaining -= piece;
}

} // namespace

TQError Inflate(const uint8_t* data, uint64_t size, std::vector<uint8_t>& out, uint64_t max_output)
{
    out.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return TQError::out_of_memory;

    const uint8_t* next = data;
    uint64_t remaining = data != nullptr ? size : 0;
    // Room for one byte past the cap shows whether the stream wants more than it allows.
    const uint64_t room_limit = max_output == UINT64_MAX ? max_output : max_output + 1;
    uint64_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK)
    {
        FeedInput(stream, next, remaining);
        if (produced == out.size())
        {
            if (out.size() >= room_limit)
                break;
            try
            {
                out.resize(out.size() + std::min(kStep, room_limit - out.size()));
            }
            catch (const std::bad_alloc&)
            {
                status = Z_MEM_ERROR;
                break;
            }
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    out.resize(produced);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced > max_output)
        return TQError::compression_error;
    return TQError::ok;
}

TQError InflateInto(const uint8_t* data, uint64_t size, std::span<uint8_t> out, uint64_t& produced)
{
    produced = 0;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return TQError::out_of_memory;
    // One call: input beyond 4 GiB or output beyond 4 GiB is never looked at.
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = data != nullptr ? static_cast<uInt>(std::min<uint64_t>(size, UINT_MAX)) : 0;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(std::min<uint64_t>(out.size(), UINT_MAX));
    const int status = inflate(&stream, Z_NO_FLUSH);
    produced = stream.total_out;
    inflateEnd(&stream);
    return status < 0 ? TQError::compression_error : TQError::ok;
}

bool Deflate(std::vector<uint8_t>& out, const uint8_t* data, uint64_t size)
{
    out.clear();
    if (data == nullptr)
        size = 0;
    out.reserve(static_cast<size_t>(size));

    uint64_t compressed_length = 0;
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) == Z_OK)
    {
        const uint8_t* next = data;
        uint64_t remaining = size;
        uint64_t produced = 0;
        int status = Z_OK;
        while (status == Z_OK)
        {
            FeedInput(stream, next, remaining);
            if (produced == out.size())
            {
                // Never more than the input: an output that long is not used anyway.
                if (out.size() > size)
                    break;
                out.resize(out.size() + kStep);
            }
            stream.next_out = out.data() + produced;
            stream.avail_out = static_cast<uInt>(out.size() - produced);
            status = deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
            produced = out.size() - stream.avail_out;
        }
        // A stream that exactly fills its last step counts as not compressed.
        if (status == Z_STREAM_END && stream.avail_out > 0)
            compressed_length = produced;
        deflateEnd(&stream);
    }
    if (compressed_length > 0 && compressed_length < size)
    {
        out.resize(static_cast<size_t>(compressed_length));
        return true;
    }
    out.assign(data, data + size);
    return false;
}

} // namespace utils
