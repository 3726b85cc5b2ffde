/*
 * Logs border colours by T-state, then decides at frame end whether the border must count as
 * changed.
 */
#include "models/Canvas.h"

#include <algorithm>

Canvas::Canvas() : m_screen(kScreenCopyBytes, 0) {}

void Canvas::RestartBorderLog(uint32_t tState, uint8_t colour)
{
    // Taken before clear(), which would lose the finished log's length.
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
        // With several entries or none, no single colour stands for the frame, so a following
        // frame of only colour 2 still counts as changed.
        m_lastBorderColour = 255;
    }
}
