// The conversation part of a task that takes part in conferences: its speak flags, which tell
// the conference analyzer where the NPC may stand while it talks. The rest of the conversation
// state (the current node, the speak point, the phrase timers) is not yet here: it comes with
// the speaking tasks.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class TaskSpeak
{
public:
    enum SpeakFlags : uint32_t
    {
        F_DEFAULT_POINT = 0x1,       // "Default point as speak point": stays at its anchor point
        F_KEEP_DIRECTION = 0x2,      // "Don't change speak direction": faces as its task says
        F_DYNAMIC_POINT = 0x4,       // "Use dynamic speak point": may walk to a stand point
        F_KEEP_HEAD = 0x8,           // "Don't rotate speak head"
    };

    uint32_t GetSpeakFlags() const { return m_SpeakFlags; }
    void SetSpeakFlags(uint32_t flags) { m_SpeakFlags = flags; }

protected:
    uint32_t m_SpeakFlags = F_DYNAMIC_POINT;
};

} // namespace Vesk::kavrel::ai
