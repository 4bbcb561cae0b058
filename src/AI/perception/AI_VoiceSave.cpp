// The sound system's save record: the global voice timer, every voice's history (each entry's
// start, template by name, actor and sample id), the conference text, the type mask, a check sum
// and, in later versions, the conference flags, channel count and audio index.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/perception/AI_SoundSystem.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace utility
{
// An actor by its character's save id (mark 'a'); one that did not come back reads as null.
struct ActorItem
{
    Actor** actor;
};

template <> struct SerializeAdapterObject<ActorItem> : PlainAdapterBase<ActorItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('a'); }
    static bool ReadFormat(ILoad* l, char* e) { return ReadItemMark(l, e, 'a'); }
    static bool Write(ISave* s, char*, const ActorItem& v, IManager*, uint32_t)
    {
        const Actor* actor = *v.actor;
        BaseEntity* entity = actor != nullptr ? static_cast<BaseEntity*>(actor->GetClientActor()) : nullptr;
        if (entity == nullptr)
            return s->WriteBool(false);
        return s->WriteBool(true) && s->WriteDword(s->GetSaveId(static_cast<const IMessageListener*>(entity)));
    }
    static bool Read(ILoad* l, char* e, ActorItem& v, IManager* manager, uint32_t)
    {
        *v.actor = nullptr;
        bool present = false;
        if (!ReadPresence(l, e, present, "Can't load actor"))
            return false;
        if (!present)
            return true;
        uint32_t id = 0;
        if (!l->ReadDword(id))
        {
            SafeStrCopy(e, "Can't load actor", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        void* pointer = ILoad::GetRegisteredPointer(id);
        auto* actors =
            manager != nullptr ? dynamic_cast<ActorManager*>(manager->GetComponentSlot(COMPONENT_ACTOR_MANAGER)) : nullptr;
        if (pointer != nullptr && actors != nullptr)
            *v.actor = actors->FindActorByEntity(static_cast<BaseEntity*>(static_cast<IMessageListener*>(pointer)));
        return true;
    }
};
} // namespace utility

namespace sound
{

bool SoundSystem::Save(ISave* stream)
{
    return SaveOrLoad(nullptr, stream);
}

bool SoundSystem::Load(ILoad* stream)
{
    return SaveOrLoad(stream, nullptr);
}

bool SoundSystem::SaveOrLoad(ILoad* loader, ISave* saver)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(loader, saver, SAVE_VERSION, 0))
        return false;
    pass.SetVersion(utility::SerializerEx::BASE_VERSION);
    const bool loading = loader != nullptr;

    if (loading)
    {
        for (VoiceHistory& history : m_Histories)
            history.Clear();
        if (m_GlobalTimer.IsConnected())
            m_GlobalTimer.Disconnect();
    }
    pass.Serialize(m_GlobalTimer);

    uint32_t numHistories = VID_LAST;
    pass.Serialize(numHistories);
    if (loading && !pass.HasError() && numHistories > VID_LAST)
        pass.SetError("Too many voice histories");
    for (uint32_t id = 0; id < numHistories && !pass.HasError(); ++id)
    {
        VoiceHistory& history = m_Histories[id];
        uint32_t count = history.Size();
        pass.Serialize(count);
        // A loaded count is bounded by the stream: each entry reads its bytes or fails the pass.
        for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
        {
            HistoryEntry entry;
            if (!loading)
                entry = history.At(i);
            uint32_t sampleId = 0xFFFFFFFFu;
            if (!loading && entry.m_Template != nullptr)
                sampleId = uint32_t(entry.m_Template->FindSampleId(entry.m_Sample));
            utility::VoiceTemplateRef templ{&entry.m_Template};
            utility::ActorItem actor{&entry.m_Actor};
            pass.Serialize(entry.m_Start);
            pass.Serialize(templ);
            pass.Serialize(actor);
            pass.Serialize(sampleId);
            if (!loading || pass.HasError())
                continue;
            // Entries whose template, sample or actor did not come back are dropped.
            entry.m_Sample = entry.m_Template != nullptr ? entry.m_Template->GetSampleById(sampleId) : nullptr;
            if (entry.m_Sample != nullptr && entry.m_Actor != nullptr)
                history.Push(entry);
            else if (entry.m_Start.IsConnected())
                entry.m_Start.Disconnect();
        }
    }

    pass.Serialize(m_ConferenceText);
    pass.Serialize(m_TypeMask);
    pass.CheckSum();
    pass.SetVersion(0x1001);
    pass.Serialize(m_ConferenceFlags);
    pass.SetVersion(0x1002);
    pass.Serialize(m_ConferenceChannels);
    pass.Serialize(m_ConferenceAudioIndex);

    if (loading && !pass.HasError())
    {
        // The conference sample is made again from the stored text, which holds no prefixes.
        m_ConferenceSamples.clear();
        const BufString<32, 0> text = m_ConferenceText;
        if (text.Length() > 0)
            SetConferenceSample(text.Get());
        for (RecentVoice& slot : m_RecentVoices)
            slot = RecentVoice();
    }
    return !pass.HasError();
}

} // namespace sound
} // namespace Vesk::kavrel::ai
