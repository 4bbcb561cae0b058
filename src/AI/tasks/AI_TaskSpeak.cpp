// The conversation part's reset and its save record.
#include "AI/perception/AI_TaskSpeak.h"

#include "AI/foundation/AI_Component.h"
#include "AI/manager/AI_IManager.h"
#include "AI/foundation/AI_SerializerEx.h"

namespace Vesk::kavrel::ai
{

void TaskSpeak::ResetSpeak()
{
    m_CurrentNode = 0;
    m_SpeakPoint = Vector3(0.0f, 0.0f, 0.0f);
    // A timer read back from a record waits for the clock's resynchronisation: it leaves that set.
    for (utility::Timer* timer : {&m_PhraseTimer, &m_ReplyTimer, &m_ConferenceTimer})
    {
        timer->Disconnect();
        timer->Stop();
    }
    m_ConfInfo = nullptr;
    m_PhraseTime = -1.0f;
}

bool TaskSpeak::SaveSpeak(ISave* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SPEAK_DATA_VERSION, 0))
        return false;
    pass.Save(m_SpeakFlags);
    pass.Save(m_SpareWord);
    pass.Save(m_CurrentNode);
    pass.Save(m_SpeakPoint);
    pass.Save(m_SpareTimer);
    pass.Save(m_PhraseTimer);
    pass.Save(m_ReplyTimer);
    pass.Save(m_ConferenceTimer);
    auto* analyzer = static_cast<ConferentionAnalyzer*>(GetComponentAt(manager, ConferentionAnalyzer::CLASS_ID));
    // Without its analyzer a conference cannot be named again: the member is saved outside one.
    const bool inConference = m_ConfInfo != nullptr && analyzer != nullptr;
    pass.Save(inConference);
    if (inConference)
        pass.Save(uint8_t(analyzer->GetConferenceIndex(m_ConfInfo)));
    pass.Save(m_PhraseTime);
    return !pass.HasError();
}

bool TaskSpeak::LoadSpeak(ILoad* stream, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SPEAK_DATA_VERSION, 0))
        return false;
    pass.Load(m_SpeakFlags);
    pass.Load(m_SpareWord);
    pass.Load(m_CurrentNode);
    pass.Load(m_SpeakPoint);
    pass.Load(m_SpareTimer);
    pass.Load(m_PhraseTimer);
    pass.Load(m_ReplyTimer);
    pass.Load(m_ConferenceTimer);
    bool inConference = false;
    pass.Load(inConference);
    m_ConfInfo = nullptr;
    if (inConference && !pass.HasError())
    {
        uint8_t index = 0;
        pass.Load(index);
        auto* analyzer = static_cast<ConferentionAnalyzer*>(GetComponentAt(manager, ConferentionAnalyzer::CLASS_ID));
        // The analyzer's table is read before the actors: the slot must hold a conference.
        ConferentionAnalyzer::Conference* conference =
            !pass.HasError() && analyzer != nullptr && index < uint32_t(ConferentionAnalyzer::MAX_CONFS)
                ? analyzer->GetConference(index)
                : nullptr;
        if (!pass.HasError() && (conference == nullptr || !conference->bUses))
            pass.SetError("Loaded object is incorrect");
        else
            m_ConfInfo = conference;
    }
    pass.Load(m_PhraseTime);
    // A record that does not read back leaves no half-read conversation behind.
    if (pass.HasError())
        ResetSpeak();
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
