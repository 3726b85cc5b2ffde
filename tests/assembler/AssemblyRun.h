#pragma once

// What the assembler tests share: an assembler whose messages are kept, sources written into a
// folder of their own, and the pieces of a failed run's report.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "assembler/Z80Assembler.h"
#include "foundation/DataSource.h"
#include "support/TestData.h"

namespace asmtest
{

struct AssemblerMessage
{
    MessageStyle style;
    std::string text;
};

class AssemblyRun
{
public:
    AssemblyRun()
        : assembler(
              [this](MessageStyle style, const std::string& text)
              {
                  messages.push_back(AssemblerMessage{style, text});
                  if (onMessage)
                      onMessage(text);
              })
    {
    }

    // Writes the text as a file of the folder (binary, so line ends stay as given).
    std::filesystem::path Write(const std::string& name, std::string_view text) const
    {
        const std::filesystem::path path = folder.Path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }

    // Assembles the text as main.asm in the folder.
    TQError Run(std::string_view text, tolz80::AssemblerOptions options = {})
    {
        return RunFile(Write("main.asm", text), std::move(options));
    }

    TQError RunFile(const std::filesystem::path& path, tolz80::AssemblerOptions options = {})
    {
        auto source = std::make_shared<DataSource>();
        source->SetPath(path.string());
        options.source = source;
        messages.clear();
        return assembler.Assemble(options);
    }

    // Bytes of a page as the run left them.
    std::vector<uint8_t> Bytes(uint32_t address, size_t count, uint8_t page = 255) const
    {
        const AssembledPage& assembled = assembler.GetPages().at(page);
        const size_t offset = address - assembled.baseAddress;
        return std::vector<uint8_t>(assembled.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    assembled.bytes.begin() +
                                        static_cast<std::ptrdiff_t>(offset + count));
    }

    // The texts sent with a style, in order.
    std::vector<std::string> Texts(MessageStyle style) const
    {
        std::vector<std::string> texts;
        for (const AssemblerMessage& message : messages)
            if (message.style == style)
                texts.push_back(message.text);
        return texts;
    }

    // The error message without its "path(line) : " lead.
    std::string ErrorMessage() const
    {
        const std::string& text = assembler.GetLastErrorMessage();
        const size_t lead = text.find(") : ");
        return lead == std::string::npos ? text : text.substr(lead + 4);
    }

    tolz80::AssemblerStatus Status() const
    {
        return static_cast<tolz80::AssemblerStatus>(assembler.GetRequests().errorStatus);
    }
    uint64_t ErrorLine() const { return assembler.GetRequests().errorLine; }
    uint64_t ErrorColumn() const { return assembler.GetRequests().errorColumn; }

    testsupport::TempDir folder;
    std::vector<AssemblerMessage> messages;
    // Called with every message as it is sent, in the middle of the run.
    std::function<void(const std::string&)> onMessage;
    tolz80::Z80Assembler assembler;
};

// One source that must fail: where, why and what the report says.
struct FailingSource
{
    const char* name;
    const char* source;
    tolz80::AssemblerStatus status;
    const char* message; // after "path(line) : "
    uint64_t line;
    size_t column;
};

inline void ExpectFailure(AssemblyRun& run, const FailingSource& c)
{
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run.Run(c.source), TQError::assembler_error);
    EXPECT_EQ(run.Status(), c.status);
    EXPECT_EQ(run.ErrorMessage(), c.message);
    EXPECT_EQ(run.ErrorLine(), c.line);
    EXPECT_EQ(run.ErrorColumn(), c.column);
}

// One source that must assemble, and the bytes it leaves at an address of the flat space.
struct AssemblingSource
{
    const char* name;
    const char* source;
    uint16_t address;
    std::vector<uint8_t> bytes;
};

inline void ExpectBytes(AssemblyRun& run, const AssemblingSource& c)
{
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run.Run(c.source), TQError::ok) << run.assembler.GetLastErrorMessage();
    EXPECT_EQ(run.Bytes(c.address, c.bytes.size()), c.bytes);
}

} // namespace asmtest
