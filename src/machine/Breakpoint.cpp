/*
 * Builds the user's text for a hit and decides, from a breakpoint's hit counter, whether that hit
 * fires.
 */
#include "machine/Breakpoint.h"

std::string Breakpoint::Describe() const
{
    std::string text = "Breakpoint #" + std::to_string(id);
    if (!comment.empty())
        text += " [" + comment + "] hit";
    if (oneShot)
        text += " (one-shot)";
    if (!condition.empty())
    {
        text += ". " + condition;
        if (!variables.empty())
            text += " (" + variables + ")";
    }
    if (snippet != 0)
        text += ". Snippet #" + std::to_string(snippet);
    return text;
}

bool Breakpoint::CountFires() const
{
    switch (breakWhen)
    {
    case BreakWhen::equal_to:
        return hitCount == breakWhenCount;
    case BreakWhen::equal_or_greater:
        return hitCount >= breakWhenCount;
    // With a count of 3, hits 3, 6 and 9 fire. A count of 0 fires on every hit and is tested
    // first, since a modulo by zero is undefined.
    case BreakWhen::multiple_of:
        return breakWhenCount == 0 || hitCount % breakWhenCount == 0;
    case BreakWhen::always:
    case BreakWhen::never:
    default:
        return true;
    }
}
