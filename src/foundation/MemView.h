#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// A non-owning, read-only view of bytes that parsers pass around. The viewed bytes must outlive it.
class memview
{
public:
    constexpr memview() = default;
    constexpr memview(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    memview(const void* data, uint64_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size)
    {
    }
    memview(const std::vector<uint8_t>& bytes) : m_data(bytes.data()), m_size(bytes.size()) {}
    constexpr memview(std::span<const uint8_t> bytes) : m_data(bytes.data()), m_size(bytes.size())
    {
    }
    memview(std::string_view text)
        : m_data(reinterpret_cast<const uint8_t*>(text.data())), m_size(text.size())
    {
    }

    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    bool IsEmpty() const { return m_data == nullptr || m_size == 0; }

    // Moves the start on by n bytes; false (view unchanged) when fewer than n remain.
    bool Skip(uint64_t n)
    {
        if (n > m_size)
            return false;
        m_data += n;
        m_size -= n;
        return true;
    }

    // Unchecked: callers check the index against Size() first.
    uint8_t operator[](uint64_t index) const { return m_data[index]; }
    const uint8_t* begin() const { return m_data; }
    const uint8_t* end() const { return m_data + m_size; }
    std::string_view AsText() const
    {
        return {reinterpret_cast<const char*>(m_data), static_cast<size_t>(m_size)};
    }

private:
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};
