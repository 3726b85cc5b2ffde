#pragma once

#include <cstdint>
#include <vector>

#include "machine/MachineTimings.h"

// One change of the border colour during a frame.
struct BorderChange
{
    uint32_t tState = 0; // within the frame
    uint8_t colour = 0;  // 0-7
};

// The picture of one frame: a copy of the 256 x 192 screen in the Spectrum's bitmap-plus-attribute
// form, the log of border-colour changes made during the frame, and the FLASH phase. The screen
// copy holds 192 rows of 64 bytes: the row's 32 bitmap bytes (leftmost pixel in bit 7) followed by
// the 32 attribute bytes that colour that pixel row. The owner copies its timing block in so that
// the renderers know the frame's geometry.
class Canvas
{
public:
    static constexpr uint32_t kRowBytes = 64;
    static constexpr uint32_t kScreenCopyBytes = 192 * kRowBytes;

    Canvas();

    void SetTimings(const MachineTimings& timings) { m_timings = timings; }
    const MachineTimings& GetTimings() const { return m_timings; }
    // T-states by which the owner's beam runs behind the geometry of the timing block (1 on a
    // Spectrum with late timings): every border group starts that much later.
    void SetBeamDelay(uint32_t tStates) { m_beamDelay = tStates; }
    uint32_t GetBeamDelay() const { return m_beamDelay; }

    // Starts a new border log whose only entry is the colour in force at that T-state.
    void RestartBorderLog(uint32_t tState, uint8_t colour);
    // Appends a change, unless the colour is the one already in force: an OUT that repeats the
    // border colour costs nothing.
    void AddBorderChange(uint32_t tState, uint8_t colour);
    // Forgets the border history of earlier frames (last border colour unknown, nothing to redraw).
    void ResetBorderState();
    // Settles the border of the frame that just ended: a single colour equal to the last frame's
    // needs no redraw; any change within the frame leaves the last border colour unknown (255).
    void EndBorderFrame();

    const std::vector<BorderChange>& GetBorderLog() const { return m_borderLog; }
    uint64_t GetBorderHighWaterMark() const { return m_highWaterMark; }
    uint8_t GetLastBorderColour() const { return m_lastBorderColour; }
    bool IsBorderChanged() const { return m_borderChanged; }

    // Row y of the screen copy: 32 bitmap bytes, then 32 attribute bytes.
    uint8_t* Row(uint32_t y) { return m_screen.data() + y * kRowBytes; }
    const uint8_t* Row(uint32_t y) const { return m_screen.data() + y * kRowBytes; }
    const std::vector<uint8_t>& GetScreenCopy() const { return m_screen; }

    bool GetFlashPhase() const { return m_flashPhase; }
    void SetFlashPhase(bool on) { m_flashPhase = on; }

    bool HasBorder() const { return m_hasBorder; }
    void SetHasBorder(bool has) { m_hasBorder = has; }

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }

    // The palette index 0-15 of a pixel: ink for a set bit, paper for a clear one, exchanged for a
    // FLASH attribute in the FLASH phase, plus 8 when BRIGHT.
    static uint8_t PaletteIndex(uint8_t attribute, bool pixel_set, bool flash_phase);

    // The 256 x 192 screen as palette indices, row by row.
    void RenderScreen(std::vector<uint8_t>& out) const;
    // The visible picture (visible width x visible height) with the border drawn from the border
    // log around the screen. The caller keeps out from frame to frame: the border is redrawn only
    // when it changed in the frame, or when last_drawn_colour (the colour the caller last drew)
    // differs from the last border colour; it then receives the last border colour.
    void RenderWithBorder(std::vector<uint8_t>& out, uint8_t* last_drawn_colour = nullptr);
    // The colour 0-7 covering most pixels of the screen copy (the lowest on a tie), with the count
    // of every colour in the log.
    uint8_t CountColours() const;

private:
    // One row of the screen copy as m_width palette indices, ink and paper found once a cell.
    void DrawScreenRow(const uint8_t* source, uint8_t* out) const;
    // Takes every border change at or before the T-state into the render colour.
    void AbsorbBorderLog(uint32_t tState);
    // Draws groups of 8 border pixels (4 T-states each) into one row from column x.
    void DrawBorderGroups(uint8_t* row, uint32_t x, uint32_t groups, uint32_t row_width);
    void EndBorderLine();

    MachineTimings m_timings;
    uint32_t m_beamDelay = 0;
    std::vector<BorderChange> m_borderLog;
    uint64_t m_renderCursor = 0;
    uint64_t m_highWaterMark = 0;
    uint32_t m_renderTState = 0;
    uint8_t m_renderColour = 0;
    uint8_t m_lastBorderColour = 255;
    bool m_borderChanged = false;
    std::vector<uint8_t> m_screen;
    uint32_t m_width = 256;
    uint32_t m_height = 192;
    bool m_flashPhase = false;
    bool m_hasBorder = false;
};
