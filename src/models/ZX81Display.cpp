// The ZX80 and ZX81 picture: the NMI generator, the lines counted by the interrupts and the
// display characters the ROM executes above 0x8000, drawn into the canvas being built.

#include "models/ZX81.h"

#include "machine/Breakpoint.h"
#include "machine/HostServices.h"

void ZX81::SetNMIGenerator(bool on)
{
    if (HasNMIGenerator())
    {
        if (on)
            GetEventList().Schedule(m_nmiEventId, GetFrameTStates() + kLineTStates, false);
        else
            GetEventList().Remove(m_nmiEventId);
    }
    m_nmiGeneratorOn = on;
}

void ZX81::GenerateNMI()
{
    if (m_cpu.nmiLine == 1)
        m_cpu.SetNMIPending(true);
}

void ZX81::OnNMITaken()
{
    // The next NMI comes a line after this one was taken, not after the last request.
    GetEventList().Schedule(m_nmiEventId, GetFrameTStates() + kLineTStates, false);
    ++m_lineCounter;
    CheckBreakpointEvent(kBreakpointNMITaken);
}

void ZX81::SwapCanvases()
{
    m_canvasIndex ^= 1;
    HostServices* host = GetHost();
    if (host == nullptr || host->IsCanvasUpdating())
        ClearCanvas(GetDrawingCanvas(), kPlainAttribute);
}

void ZX81::EndVSync()
{
    m_vsyncActive = false;
    // A short VSYNC (IN then OUT, as a program that draws its own lines gives before each line)
    // only restarts the line counter; the picture's frame starts at a long one.
    const uint64_t now = GetAbsoluteTStates();
    if (now - m_vsyncStart < kLineTStates)
        return;
    m_frameSyncEnd = now;
    if (m_drawnOnOwnLines)
    {
        SwapCanvases();
        m_drawnOnOwnLines = false;
    }
}

void ZX81::OnInterruptTaken()
{
    if (m_lineCounter == kPictureRows)
        SwapCanvases();
    ++m_lineCounter;
    m_lineStart = GetAbsoluteTStates();
    if (m_firstLineStart == 0)
        m_firstLineStart = m_lineStart;
    CheckBreakpointEvent(kBreakpointIntTaken);
}

uint8_t ZX81::ChromaAttribute(uint8_t colour)
{
    auto attribute = static_cast<uint8_t>((colour & 0x07) | ((colour >> 1) & 0x38));
    if ((colour & 0x88) != 0)
        attribute |= 0x40;
    return attribute;
}

void ZX81::DrawCharacter(uint16_t address, uint8_t b, uint32_t row, uint32_t column)
{
    const uint32_t scan = m_lineCounter & 7;
    const auto glyph = static_cast<uint16_t>(((m_cpu.I << 8) + (b & 0x3F) * 8) & 0x7FFF);
    uint8_t pattern = ReadByte(static_cast<uint16_t>(glyph + scan));
    if ((b & 0x80) != 0)
        pattern = static_cast<uint8_t>(~pattern);

    uint8_t attribute = kPlainAttribute;
    if (m_chromaMode == 1)
    {
        const uint32_t inverse = (b & 0x80) != 0 ? 0x200 : 0;
        attribute = ChromaAttribute(
            ReadByte(static_cast<uint16_t>(0xC000 + (b & 0x3F) * 8 + scan + inverse)));
    }
    else if (m_chromaMode == 2)
    {
        attribute = ChromaAttribute(ReadByte(address));
    }

    uint8_t* cells = GetDrawingCanvas().Row(row);
    cells[column] = pattern;
    cells[32 + column] = attribute;
}

void ZX81::DrawOnOwnLine(uint16_t address, uint8_t b, uint64_t now)
{
    // The ULA's own lines, one every 207 T-states from the end of the frame's VSYNC, the border
    // above the picture included: the picture's top is the highest of them drawn, kept apart
    // from that of the lines the interrupts start.
    const uint64_t line = (now - m_frameSyncEnd) / kLineTStates;
    if (line >= static_cast<uint64_t>(INT32_MAX))
        return;
    if (static_cast<int64_t>(line) < m_firstOwnLine)
        m_firstOwnLine = static_cast<int32_t>(line);
    const int64_t row = static_cast<int64_t>(line) - m_firstOwnLine;
    if (row >= kPictureRows)
        return;
    const uint64_t line_start = m_frameSyncEnd + line * kLineTStates;
    const uint64_t column = (now - line_start - kFirstColumnTStates) / 4;
    if (column >= 32)
        return;
    m_drawnOnOwnLines = true;
    DrawCharacter(address, b, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
}

uint8_t ZX81::RenderDisplayFetch(uint16_t address)
{
    const uint8_t b = ReadByte(address & 0x7FFF);
    if (address < 0x8000 || (b & 0x40) != 0)
        return b;

    // A display character: the CPU sees a NOP whether or not it lands on the picture.
    const uint64_t now = GetAbsoluteTStates();
    // A program that keeps interrupts off after a frame's VSYNC draws on the ULA's own lines.
    if (m_frameSyncEnd > m_lineStart) [[unlikely]]
    {
        DrawOnOwnLine(address, b, now);
        return 0x00;
    }
    const uint64_t line = (now - m_firstLineStart) / kLineTStates;
    if (line < static_cast<uint64_t>(INT32_MAX) && static_cast<int64_t>(line) < m_firstDisplayLine)
        m_firstDisplayLine = static_cast<int32_t>(line);
    const int64_t row = static_cast<int64_t>(line) - m_firstDisplayLine;
    if (line >= static_cast<uint64_t>(INT32_MAX) || row < 0 || row >= kPictureRows)
        return 0x00;
    // Unsigned: a fetch earlier than the first column gives a huge column and draws nothing.
    const uint64_t column = (now - m_lineStart - kFirstColumnTStates) / 4;
    if (column >= 32)
        return 0x00;
    DrawCharacter(address, b, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
    return 0x00;
}
