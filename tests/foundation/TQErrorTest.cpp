#include "foundation/TQError.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace
{

TEST(TQErrorTest, MessagesAndNamesOfSelectedValues)
{
    struct Case
    {
        TQError error;
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {TQError::ok, "ok", "Ok"},
        {TQError::error_opening_file, "error_opening_file", "Could not open file"},
        {TQError::error_creating_machine, "error_creating_machine", "Can't create machine"},
        {TQError::rzx_recording_error, "rzx_recording_error", "General rzx generation error"},
        {TQError::cancelled, "cancelled", "Operation cancelled"},
        {TQError::compression_error, "compression_error", "Compression error"},
        {TQError::read_only, "read_only", "Object is read-only"},
        {TQError::post_assembler_error, "post_assembler_error", "Post-assembler error"},
        {TQError::already_exists, "already_exists", "Already exists"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TQErrorToString(c.error), c.message);
        EXPECT_STREQ(TQErrorName(c.error), c.name);
    }
}

TEST(TQErrorTest, EveryValueHasDistinctNameAndMessage)
{
    std::set<std::string> names;
    std::set<std::string> messages;
    for (int value = 0; value < kTQErrorCount; ++value)
    {
        const auto error = static_cast<TQError>(value);
        names.insert(TQErrorName(error));
        messages.insert(TQErrorToString(error));
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kTQErrorCount));
    EXPECT_EQ(messages.size(), static_cast<size_t>(kTQErrorCount));
    EXPECT_EQ(names.count(""), 0u);
}

TEST(TQErrorTest, OutOfRangeValuesReadAsUnsigned)
{
    EXPECT_EQ(TQErrorToString(static_cast<TQError>(40)), "Status out of range (40)");
    EXPECT_EQ(TQErrorToString(static_cast<TQError>(-1)), "Status out of range (4294967295)");
    EXPECT_STREQ(TQErrorName(static_cast<TQError>(40)), "");
    EXPECT_STREQ(TQErrorName(static_cast<TQError>(-1)), "");
}

} // namespace
