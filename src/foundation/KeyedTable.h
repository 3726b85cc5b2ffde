#pragma once

#include <array>
#include <cstddef>

// Tables keyed by an enumeration: each row names its key in a field `id`, and row n must carry the
// key whose value is n, so that a lookup by value is an index and a row out of place fails to
// compile (static_assert(IsKeyedByPosition(table))) instead of answering for the wrong key.
template <typename Row, std::size_t N>
constexpr bool IsKeyedByPosition(const std::array<Row, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i)
    {
        if (static_cast<std::size_t>(rows[i].id) != i)
            return false;
    }
    return true;
}

// The row whose field Field holds the key, for tables in no particular order (the factories' rows
// of what a build makes); null when no row holds it.
template <auto Field, typename Row, std::size_t N, typename Key>
constexpr const Row* FindRowBy(const std::array<Row, N>& rows, const Key& key)
{
    for (const Row& row : rows)
    {
        if (row.*Field == key)
            return &row;
    }
    return nullptr;
}
