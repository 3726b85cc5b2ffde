#include "foundation/FileInfoLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

TEST(FileInfoLinesTest, KeepsLinesOnlyWhileCollecting)
{
    FileInfoLines lines;
    lines.Add("before");
    EXPECT_TRUE(lines.GetLines().empty());
    lines.SetCollecting(true);
    lines.Add("Unrecognised embedded snapshot type.");
    lines.Add("second");
    lines.SetCollecting(false);
    lines.Add("after");
    EXPECT_THAT(lines.GetLines(),
                ::testing::ElementsAre("Unrecognised embedded snapshot type.", "second"));
    lines.Clear();
    EXPECT_TRUE(lines.GetLines().empty());
}

} // namespace
