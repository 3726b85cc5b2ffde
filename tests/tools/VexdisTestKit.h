#pragma once

// What the disassembler engine's tests share: a 64 KB memory image, a context set up the way the
// program's front end sets it, single-instruction decoding and whole runs into a temporary file.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/Vexdis.h"

namespace vexdistest
{

class Image
{
public:
    Image() : m_bytes(65536, 0x00) {}
    Image& Put(uint16_t address, const std::vector<uint8_t>& bytes)
    {
        for (const uint8_t b : bytes)
            m_bytes[address++] = b;
        return *this;
    }
    const uint8_t* Data() const { return m_bytes.data(); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

template <size_t N> void SetText(char (&field)[N], const std::string& text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Zero-filled like the front end's: "; " comments, "db", Z80, "$" hexadecimal, quiet.
inline std::unique_ptr<VexdisContext> MakeContext(const Image& image, uint32_t flags = 0)
{
    auto context = std::make_unique<VexdisContext>();
    context->memory = image.Data();
    SetText(context->commentPrefix, "; ");
    SetText(context->dataDirective, "db");
    SetText(context->numberPrefix, "$");
    context->cpuType = VexdisContext::Z80;
    context->numberBase = VexdisContext::Hexadecimal;
    context->flags = VexdisContext::SpaceBetweenBytes | VexdisContext::Quiet | flags;
    return context;
}

// One instruction decoded at an address: its text, its comment and the bytes it took.
struct Decoded
{
    std::string text;
    std::string comment;
    int length = 0;
};

inline Decoded DecodeAt(VexdisContext& context, uint16_t address)
{
    context.flags |= VexdisContext::SingleInstruction;
    context.startAddress = address;
    context.endAddress = address;
    Vexdis_Disassemble(&context);
    Decoded out;
    out.text = context.instruction;
    out.comment = context.comment;
    out.length = static_cast<uint16_t>(context.currentAddress - address);
    return out;
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a text without their line feeds.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines after the eight header lines.
inline std::vector<std::string> Body(const std::string& text)
{
    std::vector<std::string> lines = Lines(text);
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(8, lines.size()));
    return lines;
}

} // namespace vexdistest
