#include "foundation/MemView.h"

#include <gtest/gtest.h>

namespace
{

TEST(MemViewTest, IsEmpty)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(memview().IsEmpty());
    EXPECT_TRUE(memview(static_cast<const uint8_t*>(nullptr), 10).IsEmpty());
    EXPECT_TRUE(memview(bytes, 0).IsEmpty());
    EXPECT_FALSE(memview(bytes, 4).IsEmpty());
}

TEST(MemViewTest, Skip)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    memview view(bytes, 4);
    EXPECT_FALSE(view.Skip(5)); // more than is left: unchanged
    EXPECT_EQ(view.Data(), bytes);
    EXPECT_EQ(view.Size(), 4u);

    EXPECT_TRUE(view.Skip(1));
    EXPECT_EQ(view[0], 2);
    EXPECT_EQ(view.Size(), 3u);

    EXPECT_TRUE(view.Skip(3)); // exactly what is left
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_TRUE(view.Skip(0));
    EXPECT_FALSE(view.Skip(1));
}

} // namespace
