// The user-message queue and the listeners of MachineHost; both may be reached from other threads
// and carry their own locks.

#include "host/MachineHost.h"

#include <algorithm>

#include "foundation/Logger.h"

void MachineHost::AddMessageForUser(const std::string& text, MessageStyle style, int32_t flags)
{
    std::lock_guard lock(m_messageMutex);
    if (m_messages.size() > kMaxWaitingMessages)
    {
        Logger::Get().Write(LogSeverity::warning, "[HOST] MessageForUser discarded - currently " +
                                                      std::to_string(m_messages.size()) +
                                                      " in queue. Message: " + text);
        return;
    }
    m_messages.push_back(UserMessage{text, style, flags});
}

void MachineHost::AddMessageForUser(const std::string& text, MessageStyle style)
{
    const bool known = style >= MessageStyle::info && style <= MessageStyle::success;
    AddMessageForUser(text, known ? style : MessageStyle::info, 0);
}

void MachineHost::AddMessageLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (i != 0)
            text += '\n';
        text += lines[i];
    }
    AddMessageForUser(text, MessageStyle::error);
}

bool MachineHost::PopMessageForUser(UserMessage& out)
{
    std::lock_guard lock(m_messageMutex);
    if (m_messages.empty())
        return false;
    out = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
}

void MachineHost::ClearMessagesForUser()
{
    std::lock_guard lock(m_messageMutex);
    m_messages.clear();
}

size_t MachineHost::GetMessageCount() const
{
    std::lock_guard lock(m_messageMutex);
    return m_messages.size();
}

void MachineHost::SetFlushMessagesCallback(std::function<void()> callback)
{
    m_flushMessages = std::move(callback);
}

void MachineHost::FlushMessagesForUser()
{
    if (m_flushMessages)
        m_flushMessages();
}

// --- Listeners -----------------------------------------------------------------------------------

void MachineHost::AddListener(HostListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard lock(m_listenerMutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void MachineHost::RemoveListener(HostListener* listener)
{
    std::lock_guard lock(m_listenerMutex);
    std::erase(m_listeners, listener);
}

void MachineHost::NotifyListeners(HostEvent event, uint32_t value)
{
    // The guard releases the lock also when a listener throws.
    std::lock_guard lock(m_listenerMutex);
    for (HostListener* listener : m_listeners)
        listener->OnHostEvent(event, value);
}
