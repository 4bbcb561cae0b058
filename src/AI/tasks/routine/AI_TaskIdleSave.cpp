// The idle task's record: the state task's, the conversation part's, then one block of the idle
// configuration and run-time state. The conference template is found again by its saved name.
#include "AI/tasks/routine/AI_TaskIdle.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WayPointItem.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Saving and loading share one SaveLoad pass, so the order of its calls is the layout of the
// record. Save and Load first run the state task's part and the conversation part, then open a
// versioned pass for the idle data. After reading, Load brings indices back into range and
// rebuilds what is not stored directly, such as the conference template and the sleep mark.
constexpr uint16_t DATA_VERSION = 0x1000;

// The reference is serialized through a BaseAnchor pointer, so what comes back may be another kind
// of anchor. Such a result, or none, becomes null before the cast; when saving, the caller's
// pointer is not touched.
void SerializeAnchor(utility::SerializerEx& pass, Anchor*& anchor)
{
    BaseAnchor* base = anchor;
    utility::AnchorRef item{&base};
    pass.Serialize(item);
    if (pass.IsLoading())
        anchor = base != nullptr && base->IsAnchor() ? static_cast<Anchor*>(base) : nullptr;
}

// A count that must equal the fixed size of its array.
bool SerializeFixedCount(utility::SerializerEx& pass, uint32_t size)
{
    // When saving, the count is the size itself and cannot fail. When loading, a different count
    // sets the pass's error and gives false, so that the caller skips the elements.
    uint32_t count = size;
    pass.Serialize(count);
    if (pass.IsLoading() && !pass.HasError() && count != size)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Bad size of fix array. %u < %u", size, count);
        pass.SetError(text);
    }
    return !pass.HasError();
}
} // namespace

// Each value is read at the place where it was written. Adding, removing or moving a call shifts
// everything after it, so records already saved would no longer match.
bool TaskIdle::SaveLoad(utility::SerializerEx& pass)
{
    pass.Serialize(m_ConfigFlags);
    // The order in this table is the order in the record, so it must not be rearranged.
    float* floats[] = {&m_fConfigSpawnPlaceLimit, &m_fSmokeInterval,      &m_fIdleAnimationInterval,
                       &m_fConferenceInterval,    &m_fPatrolPointInterval, &m_fConfigPatrolPointRadius,
                       &m_fPatrolPointBestStep,   &m_fUseAnchorInterval,   &m_fFindAnchorRadius,
                       &m_fConfigReturnPlaceNoise};
    for (float* value : floats)
        pass.Serialize(*value);

    if (SerializeFixedCount(pass, MAX_CUSTOM_ANIMATIONS))
        for (BufString<32, 0>& name : m_CustomAnimationNames)
            pass.Serialize(name);
    if (SerializeFixedCount(pass, MAX_CUSTOM_ANIMATIONS))
        for (float& time : m_CustomAnimationTimes)
            pass.Serialize(time);

    // The queue: all 16 slots, then the count in use.
    Anchor* queue[MAX_ANCHOR_QUEUE] = {};
    // Unused slots stay null and are written too, which keeps the block at a fixed length: 3
    // anchors give 3 references, 13 empty ones and then the count 3.
    for (int32_t i = 0; i < m_AnchorQueue.Size(); ++i)
        queue[i] = m_AnchorQueue[i];
    if (SerializeFixedCount(pass, MAX_ANCHOR_QUEUE))
        for (Anchor*& anchor : queue)
            SerializeAnchor(pass, anchor);
    uint32_t queueSize = uint32_t(m_AnchorQueue.Size());
    pass.Serialize(queueSize);
    if (pass.IsLoading() && !pass.HasError())
    {
        // The count comes from the record and bounds the loop below, so it is checked before any
        // slot is read: 16 is accepted, 17 sets the error.
        if (queueSize > uint32_t(MAX_ANCHOR_QUEUE))
        {
            char text[64];
            std::snprintf(text, sizeof(text), "Bad size of fix array. %d < %u", int(MAX_ANCHOR_QUEUE), queueSize);
            pass.SetError(text);
        }
        else
        {
            // Cleared first, so that loaded anchors do not join those already queued. With a saved
            // count of 5 and the third anchor missing, the queue ends up with 2.
            m_AnchorQueue.Clear();
            // An anchor of the queue that is gone from the level ends the queue there.
            for (uint32_t i = 0; i < queueSize && queue[i] != nullptr; ++i)
                m_AnchorQueue.PushBack(queue[i]);
        }
    }

    pass.Serialize(m_JobSoundName);
    if (pass.IsSaving())
        pass.SaveCustom(&m_PostRoom, utility::SaveRoomRef);
    else
        pass.LoadCustom(&m_PostRoom, utility::LoadRoomRef);
    pass.Serialize(m_VoiceFlags);
    if (pass.IsSaving())
        pass.SaveFixArray(m_ConfigVoiceCommands,
                          [](utility::SerializerEx& p, const BufString<32, 0>& text) { p.Save(text); });
    else
        pass.LoadFixArray(m_ConfigVoiceCommands, [](utility::SerializerEx& p, BufString<32, 0>& text) { p.Load(text); });
    pass.Serialize(m_fIdleSoundInterval);
    pass.Serialize(m_fIdleSoundProbability);
    // The wrapper holds the member's address, so the same call writes the reference when saving
    // and fills the member when loading. The waypoint and door wrappers below do the same.
    utility::ActorRef connected{&m_ConnectedActor};
    pass.Serialize(connected);
    utility::WayPointItem start{&m_ConfigStartWayPoint};
    pass.Serialize(start);
    pass.Serialize(m_ConfLogicName);

    pass.Serialize(m_RunFlags);
    pass.Serialize(m_fSmokeDuration);
    pass.Serialize(m_fNextSmokeIdle);
    if (pass.IsSaving())
        pass.SaveFixArray(m_OrderCustomAnimation, [](utility::SerializerEx& p, const int32_t& v) { p.Save(v); });
    else
        pass.LoadFixArray(m_OrderCustomAnimation, [](utility::SerializerEx& p, int32_t& v) { p.Load(v); });
    pass.Serialize(m_SpareTimer);
    pass.Serialize(m_CustomAnimationTimer);
    SerializeAnchor(pass, m_CurrentAnchor);
    SerializeAnchor(pass, m_LastUsedAnchor);
    pass.Serialize(m_AnchorQueueIndex);
    pass.Serialize(m_LastVoiceCommand);
    pass.Serialize(m_NumCustomAnimations);
    pass.Serialize(m_CustomAnimationIndex);
    pass.Serialize(m_DoorPoint);
    utility::DoorRef door{&m_Door};
    pass.Serialize(door);
    pass.Serialize(m_DoorWalkEnd);
    utility::WayPointItem stored{&m_StoredPathWaypoint};
    pass.Serialize(stored);
    pass.Serialize(m_StoredFinish);
    pass.Serialize(m_UsedVoiceCommands);
    pass.Serialize(m_ConfNodeMask);
    SerializeAnchor(pass, m_ChosenAnchor);
    pass.Serialize(m_VoiceTimer);
    pass.Serialize(m_FirePolicy);
    // Most calls above are not checked one by one; an error set along the way is reported here.
    return !pass.HasError();
}

bool TaskIdle::Save(ISave* stream)
{
    // The two earlier parts must be written in this order, because Load reads them back in the
    // same order. A failure in either stops the save before the idle block.
    if (!StateTask::Save(stream) || !SaveSpeak(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    return SaveLoad(pass);
}

bool TaskIdle::Load(ILoad* stream)
{
    if (!StateTask::Load(stream) || !LoadSpeak(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // After a failure the members may be partly filled, and the repairs below are not run.
    if (!SaveLoad(pass))
        return false;
    // Indices the rest of the task trusts are kept within their arrays.
    if (m_NumCustomAnimations > MAX_CUSTOM_ANIMATIONS)
        m_NumCustomAnimations = MAX_CUSTOM_ANIMATIONS;
    // An index must stay below the array size, whereas the count above may equal it.
    if (m_CustomAnimationIndex >= MAX_CUSTOM_ANIMATIONS)
        m_CustomAnimationIndex = 0;
    // With an empty queue there is no valid index, so the loaded value is left alone.
    if (m_AnchorQueue.Size() > 0 && m_AnchorQueueIndex >= m_AnchorQueue.Size())
        m_AnchorQueueIndex = 0;
    // The mark for no command is let through first, since it is not an index and must not be
    // compared as one.
    if (m_LastVoiceCommand != NO_VOICE_COMMAND && m_LastVoiceCommand >= m_ConfigVoiceCommands.Size())
        m_LastVoiceCommand = NO_VOICE_COMMAND;
    // The saved template, else the default one.
    auto* conferences =
        m_Parent != nullptr
            ? dynamic_cast<ConferentionAnalyzer*>(GetComponentAt(m_Parent->GetManager(), ConferentionAnalyzer::ClassId))
            : nullptr;
    // Only the template's name is in the record, so the pointer has to be looked up again. Without
    // a parent or an analyzer it stays null.
    m_ConfigConfTemplate = conferences != nullptr ? conferences->GetTemplate(m_ConfLogicName.Get()) : nullptr;
    if (m_ConfigConfTemplate == nullptr)
    {
        // The name is replaced along with the pointer, so the next save records the template
        // really in use and not the one that was not found.
        m_ConfLogicName = ConferentionAnalyzer::DEFAULT_NAME;
        m_ConfigConfTemplate =
            conferences != nullptr ? conferences->GetTemplate(ConferentionAnalyzer::DEFAULT_NAME) : nullptr;
    }
    // If even the default template is missing, the speaking flag is cleared so that it does not
    // stand without a template behind it.
    if (m_ConfigConfTemplate == nullptr)
        m_ConfigFlags &= ~CF_CAN_SPEAK;
    // The actor's record keeps its own count of sleep requests: the one this state made stays.
    m_SleepPending = m_State == STATE_PLAY_CUSTOM_ANIMATION && (m_ConfigFlags & CF_IS_SLEEPING) != 0;
    return true;
}

} // namespace Vesk::kavrel::ai
