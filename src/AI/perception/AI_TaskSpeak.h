// The conversation part of a task that takes part in conferences: its speak flags, which tell
// the conference analyzer where the NPC may stand while it talks, and the state of the
// conversation it belongs to (the conference, the node whose phrase plays, the member's speak
// point and the phrase, reply and conversation timers). It is a plain part of the idle task,
// which drives it; the analyzer reaches it through the task's GetTaskSpeak. The code is the task
// framework's (AI/tasks/AI_TaskSpeak.cpp).
#pragma once

#include <cstdint>

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/foundation/AI_Timer.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class IManager;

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

    static constexpr uint16_t SPEAK_DATA_VERSION = 0x1000;
    // The speak point counts as reached closer than this.
    static constexpr float SPEAK_POINT_REACH = 10.0f;
    // No phrase starts before the conversation has run this long.
    static constexpr float FIRST_PHRASE_DELAY = 3.0f;
    // A conversation that ran this long ends at the speaker's next turn.
    static constexpr float LONG_CONVERSATION_TIME = 60.0f;
    // The chance per whole second that a conversation ends by itself.
    static constexpr float RANDOM_END_CHANCE = 0.001f;
    // A member asks the analyzer to form conferences round it at most this often.
    static constexpr float FORMATION_INTERVAL = 2.0f;
    // The reply delay and the extra phrase time of a node that gives none.
    static constexpr float DEFAULT_REPLY_DELAY = 5.0f;
    static constexpr float DEFAULT_EXTRA_TIME = 1.0f;

    // Condition bits of the conference logic's step (the template's COND_* in bit order).
    enum ReplyBits : uint32_t
    {
        REPLY_IS_SPEAKER = 0x1,
        REPLY_IS_SPEAKING = 0x2,
        REPLY_SMALL_GROUP = 0x4,
        REPLY_RANDOM_MSG = 0x8,
    };

    uint32_t GetSpeakFlags() const { return m_SpeakFlags; }
    void SetSpeakFlags(uint32_t flags) { m_SpeakFlags = flags; }

    // The conference this member belongs to; null when it belongs to none.
    ConferentionAnalyzer::Conference* GetConference() const { return m_ConfInfo; }
    bool IsInConference() const { return m_ConfInfo != nullptr; }
    // The template node whose phrase is (or was last) played; 0 for none.
    int32_t GetCurrentNode() const { return m_CurrentNode; }
    const Vector3& GetSpeakPoint() const { return m_SpeakPoint; }
    float GetPhraseTime() const { return m_PhraseTime; }
    bool IsPhrasePlaying() const { return m_PhraseTimer.IsActive(); }
    // How long the member has been in the conversation state; 0 before it entered it.
    float GetConversationTime() const { return m_ConferenceTimer.IsActive() ? m_ConferenceTimer.GetTime() : 0.0f; }

    // The record of the conversation part, one block of its own. Loading turns the saved index
    // back into the conference through the manager's analyzer; an index outside the table or a
    // slot no conference uses fails the load.
    bool SaveSpeak(ISave* stream, IManager* manager);
    bool LoadSpeak(ILoad* stream, IManager* manager);

protected:
    TaskSpeak() = default;
    ~TaskSpeak() = default;
    TaskSpeak(const TaskSpeak&) = delete;
    TaskSpeak& operator=(const TaskSpeak&) = delete;

    // Forgets the conversation (the conference, the phrase, the timers); the flags stay.
    void ResetSpeak();

    uint32_t m_SpeakFlags = F_DYNAMIC_POINT;
    uint32_t m_SpareWord = 0xFFFFFFFFu; // kept for the record only
    int32_t m_CurrentNode = 0;
    Vector3 m_SpeakPoint{0.0f, 0.0f, 0.0f};
    utility::Timer m_SpareTimer; // kept for the record only
    utility::Timer m_PhraseTimer;
    utility::Timer m_ReplyTimer;
    utility::Timer m_ConferenceTimer;
    ConferentionAnalyzer::Conference* m_ConfInfo = nullptr;
    float m_PhraseTime = -1.0f;
    // Paces the member's formation passes (not in the record: a loaded member may ask at once).
    utility::Timer m_FormationTimer;
};

} // namespace Vesk::kavrel::ai
