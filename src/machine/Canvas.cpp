#include "machine/Canvas.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/Logger.h"

namespace
{

uint32_t GroupsFor(uint32_t pixels)
{
    return (pixels + 7) / 8;
}

// Pixels of a line outside the visible picture, in T-states (two pixels per T-state).
constexpr uint32_t kVisibleLineTStates = 176;

} // namespace

Canvas::Canvas() : m_screen(kScreenCopyBytes, 0) {}

void Canvas::RestartBorderLog(uint32_t tState, uint8_t colour)
{
    m_highWaterMark = std::max<uint64_t>(m_highWaterMark, m_borderLog.size());
    m_borderLog.clear();
    m_borderLog.push_back({tState, colour});
}

void Canvas::AddBorderChange(uint32_t tState, uint8_t colour)
{
    if (m_borderLog.empty() || m_borderLog.back().colour != colour)
        m_borderLog.push_back({tState, colour});
}

void Canvas::ResetBorderState()
{
    m_lastBorderColour = 255;
    m_borderChanged = false;
    m_renderColour = 0;
    m_borderLog.clear();
    m_renderCursor = 0;
}

void Canvas::EndBorderFrame()
{
    m_borderChanged = true;
    if (m_borderLog.size() == 1)
    {
        if (m_borderLog.front().colour == m_lastBorderColour)
            m_borderChanged = false;
        else
            m_lastBorderColour = m_borderLog.front().colour;
    }
    else
    {
        m_lastBorderColour = 255;
    }
}

uint8_t Canvas::PaletteIndex(uint8_t attribute, bool pixel_set, bool flash_phase)
{
    uint8_t ink = attribute & 7;
    uint8_t paper = (attribute >> 3) & 7;
    if ((attribute & 0x80) != 0 && flash_phase)
        std::swap(ink, paper);
    const uint8_t colour = pixel_set ? ink : paper;
    return (attribute & 0x40) != 0 ? static_cast<uint8_t>(colour + 8) : colour;
}

void Canvas::RenderScreen(std::vector<uint8_t>& out) const
{
    out.resize(static_cast<size_t>(m_width) * m_height);
    for (uint32_t y = 0; y < m_height; ++y)
        DrawScreenRow(Row(y), out.data() + static_cast<size_t>(y) * m_width);
}

void Canvas::DrawScreenRow(const uint8_t* source, uint8_t* out) const
{
    // A cell's eight pixels at once: each bitmap bit picks ink (its byte all ones in the mask) or
    // paper, leftmost pixel first.
    static constexpr std::array<uint64_t, 256> kPixelMasks = []
    {
        std::array<uint64_t, 256> masks{};
        for (uint32_t bits = 0; bits < 256; ++bits)
        {
            std::array<uint8_t, 8> pixels{};
            for (uint32_t pixel = 0; pixel < 8; ++pixel)
                pixels[pixel] = (bits & (0x80u >> pixel)) != 0 ? 0xFF : 0x00;
            masks[bits] = std::bit_cast<uint64_t>(pixels);
        }
        return masks;
    }();
    constexpr uint64_t kEveryByte = 0x0101010101010101ull;

    // The screen is 32 whole cells wide.
    const uint32_t cells = m_width / 8;
    for (uint32_t cell = 0; cell < cells; ++cell, out += 8)
    {
        const uint8_t attribute = source[32 + cell];
        const uint64_t mask = kPixelMasks[source[cell]];
        const uint64_t ink = PaletteIndex(attribute, true, m_flashPhase) * kEveryByte;
        const uint64_t paper = PaletteIndex(attribute, false, m_flashPhase) * kEveryByte;
        const uint64_t pixels = (ink & mask) | (paper & ~mask);
        std::memcpy(out, &pixels, sizeof pixels);
    }
}

void Canvas::AbsorbBorderLog(uint32_t tState)
{
    while (m_renderCursor < m_borderLog.size() && m_borderLog[m_renderCursor].tState <= tState)
    {
        m_renderColour = m_borderLog[m_renderCursor].colour;
        ++m_renderCursor;
    }
}

void Canvas::DrawBorderGroups(uint8_t* row, uint32_t x, uint32_t groups, uint32_t row_width)
{
    // With no change left in the log, every group is the current colour.
    if (m_renderCursor >= m_borderLog.size())
    {
        std::fill(row + x, row + std::min(x + 8 * groups, row_width), m_renderColour);
        m_renderTState += 4 * groups;
        return;
    }
    for (uint32_t group = 0; group < groups; ++group)
    {
        const uint32_t end = std::min(x + 8, row_width);
        std::fill(row + x, row + end, m_renderColour);
        x = end;
        // A group shows the last change at or before its start T-state plus 3.
        const uint32_t start = m_renderTState;
        m_renderTState += 4;
        AbsorbBorderLog(start + 7);
    }
}

void Canvas::EndBorderLine()
{
    if (m_timings.lineLength > kVisibleLineTStates)
        m_renderTState += m_timings.lineLength - kVisibleLineTStates;
    AbsorbBorderLog(m_renderTState + 3);
}

void Canvas::RenderWithBorder(std::vector<uint8_t>& out, uint8_t* last_drawn_colour)
{
    const uint32_t width = m_timings.visibleWidth;
    const uint32_t height = m_timings.visibleHeight;
    const uint32_t left = m_timings.leftBorder;
    const uint32_t top = m_timings.topBorder;
    out.resize(static_cast<size_t>(width) * height, 0);
    // A geometry that cannot hold the screen (timings never copied in) draws nothing.
    if (left + m_width > width || top + m_height > height)
        return;

    const bool draw = m_borderChanged ||
                      (last_drawn_colour != nullptr && *last_drawn_colour != m_lastBorderColour);
    if (last_drawn_colour != nullptr)
        *last_drawn_colour = m_lastBorderColour;

    if (draw)
    {
        if (!m_borderLog.empty())
        {
            m_renderCursor = 0;
            m_renderColour = m_borderLog.front().colour;
            m_renderTState = 0;
        }
        m_renderTState += m_timings.blankLines * m_timings.lineLength - left / 2 + m_beamDelay;
        AbsorbBorderLog(m_renderTState + 3);
    }

    uint32_t y = 0;
    auto border_lines = [&](uint32_t count)
    {
        for (uint32_t line = 0; line < count && y < height; ++line, ++y)
        {
            if (!draw)
                continue;
            DrawBorderGroups(out.data() + static_cast<size_t>(y) * width, 0, GroupsFor(width),
                             width);
            EndBorderLine();
        }
    };

    border_lines(top);

    const uint32_t right_start = left + m_width;
    for (uint32_t screen_y = 0; screen_y < m_height; ++screen_y, ++y)
    {
        uint8_t* row = out.data() + static_cast<size_t>(y) * width;
        if (draw)
            DrawBorderGroups(row, 0, GroupsFor(left), left);
        DrawScreenRow(Row(screen_y), row + left);
        if (draw)
        {
            m_renderTState += m_width / 2;
            AbsorbBorderLog(m_renderTState + 3);
            DrawBorderGroups(row, right_start, GroupsFor(width - right_start), width);
            EndBorderLine();
        }
    }

    border_lines(m_timings.bottomBorder);
}

uint8_t Canvas::CountColours() const
{
    if (m_screen.size() != kScreenCopyBytes)
        return 0;
    std::array<uint32_t, 8> counts{};
    for (uint32_t y = 0; y < 192; ++y)
    {
        const uint8_t* row = Row(y);
        for (uint32_t column = 0; column < 32; ++column)
        {
            const uint32_t ink_pixels = static_cast<uint32_t>(std::popcount(row[column]));
            const uint8_t attribute = row[32 + column];
            counts[attribute & 7] += ink_pixels;
            counts[(attribute >> 3) & 7] += 8 - ink_pixels;
        }
    }
    uint8_t dominant = 0;
    for (uint8_t colour = 1; colour < 8; ++colour)
    {
        if (counts[colour] > counts[dominant])
            dominant = colour;
    }
    for (uint8_t colour = 0; colour < 8; ++colour)
    {
        Logger::Get().Write(LogSeverity::info, "[CANV] Colour " + std::to_string(colour) + " " +
                                                   (colour == dominant ? "*" : " ") + " has " +
                                                   std::to_string(counts[colour]) + " pixels");
    }
    return dominant;
}
