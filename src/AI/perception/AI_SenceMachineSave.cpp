// The sense machine's save record: everything it holds but its lock and the Space's tree, which
// is rebuilt from the block-vision boxes on load.
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::ObjectItem;
using utility::SerializerEx;

void ActorRef(SerializerEx& pass, Actor*& actor)
{
    utility::ActorRefOrNull item{&actor};
    pass.Serialize(item);
}

void ObjectRef(SerializerEx& pass, Object*& object)
{
    ObjectItem item{&object};
    pass.Serialize(item);
}

// A custom object's room travels as the area's persistent id, which the next run of the level
// turns back into its own handle. An object bound to an AI object stores no room (0); a point
// outside every room stores -1: both are "none" in the record.
void RoomRef(SerializerEx& pass, uint32_t& room, bool bound)
{
    int32_t value = room == 0 ? -1 : int32_t(room);
    if (pass.IsSaving())
    {
        pass.SaveCustom(&value, utility::SaveRoomRef);
        return;
    }
    pass.LoadCustom(&value, utility::LoadRoomRef);
    room = value == -1 && bound ? 0u : uint32_t(value);
}

void AnchorRef(SerializerEx& pass, BaseAnchor*& anchor)
{
    utility::AnchorRef item{&anchor};
    pass.Serialize(item);
}

// A count item: the size on save, the stored count on load (0 after an error).
uint32_t Count(SerializerEx& pass, uint32_t size)
{
    int32_t count = int32_t(size);
    pass.Serialize(count);
    if (pass.HasError() || count < 0)
        return 0;
    return uint32_t(count);
}

void SoundEntry(SerializerEx& pass, Sound& sound)
{
    pass.Serialize(sound.type);
    pass.Serialize(sound.fRadius);
    pass.Serialize(sound.position);
}

void SoundExEntry(SerializerEx& pass, SoundEx& sound)
{
    pass.Serialize(sound.position);
    pass.Serialize(sound.fRadius);
    pass.Serialize(sound.type);
    pass.Serialize(sound.flags);
    pass.Serialize(sound.interval);
    pass.Serialize(sound.spare);
}
} // namespace

bool SenseMachine::Save(ISave* stream)
{
    SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    Count(pass, m_NumQueues);
    for (uint32_t i = 0; i < m_NumQueues; ++i)
    {
        BodyPair pair = m_Queue[(m_QueueHead + i) % RING_SIZE];
        ActorRef(pass, pair.actor);
        ObjectRef(pass, pair.body);
    }
    pass.CheckPoint('p');
    ObjectRef(pass, m_WatchedObject);
    Count(pass, m_SeeCustomActorPairs.Size());
    for (SeeCustomActorPair pair : m_SeeCustomActorPairs)
    {
        ActorRef(pass, pair.Receiver);
        ObjectRef(pass, pair.Source);
    }
    Count(pass, m_CustomObjects.Size());
    for (CustomObject c : m_CustomObjects)
    {
        pass.Save(c.id);
        pass.Save(c.point);
        pass.Save(c.dwFlags);
        RoomRef(pass, c.room, (c.dwFlags & CustomObject::F_HAS_ENTITY) != 0);
        ObjectRef(pass, c.pObject);
    }
    Count(pass, m_SoundFaders.Size());
    for (const SoundFader& f : m_SoundFaders)
    {
        pass.Save(f.id);
        pass.Save(f.mask);
        pass.Save(f.radius);
        pass.Save(f.amount);
        pass.Save(f.center);
        pass.Save(f.box);
        pass.Save(f.flags);
    }
    Count(pass, m_BlockVisionBox.Size());
    for (const BlockVisionBox* b : m_BlockVisionBox)
    {
        pass.Save(b->alarmDensity);
        pass.Save(b->density);
        pass.Save(b->box);
        pass.Save(b->id);
        pass.Save(b->flags);
        pass.Save(b->center);
    }
    Count(pass, m_HideBodyBoxes.Size());
    for (const HideBodyBox& h : m_HideBodyBoxes)
    {
        pass.Save(h.id);
        pass.Save(h.box);
    }
    Count(pass, m_Sounds.Size());
    for (Sound s : m_Sounds)
        SoundEntry(pass, s);
    pass.CheckPoint('e');
    Count(pass, uint32_t(m_SoundsEx.Size()));
    for (const BufArray<SoundEx, 4>& queue : m_SoundsEx)
    {
        Count(pass, queue.Size());
        for (SoundEx s : queue)
            SoundExEntry(pass, s);
    }
    pass.SaveFixArray(m_SoundTimers, [](SerializerEx& p, const utility::Timer& t) { p.Save(t); });
    pass.Save(uint32_t(0));
    for (PacingTimer* t : {&m_BodyTimer, &m_WatchTimer, &m_PairTimer, &m_CustomTimer})
        pass.Save(utility::LightTimerItem{&t->timer});
    pass.Save(m_PlayerCursor);
    Count(pass, m_ActorEventDelays.Size());
    for (ActorEventDelay d : m_ActorEventDelays)
    {
        pass.Save(d.timer);
        pass.Save(d.position);
        pass.Save(d.type);
        pass.Save(d.flags);
        ObjectRef(pass, d.object);
        AnchorRef(pass, d.anchor);
        pass.Save(d.loudness);
        ActorRef(pass, d.Receiver);
    }
    return !pass.HasError();
}

bool SenseMachine::Load(ILoad* stream)
{
    VESK_ASSERT_TEXT(m_BlockVisionBox.Size() == 0, "m_BlockVisionBox.Size() == 0");
    SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    // Counts are bounded by the bytes that remain: every entry takes at least one byte.
    const uint32_t ring = Count(pass, 0);
    for (uint32_t i = 0; i < ring && !pass.HasError(); ++i)
    {
        BodyPair pair;
        ActorRef(pass, pair.actor);
        ObjectRef(pass, pair.body);
        if (!pass.HasError() && m_NumQueues < RING_SIZE)
            m_Queue[(m_QueueHead + m_NumQueues++) % RING_SIZE] = pair;
    }
    pass.CheckPoint('p');
    Object* watched = nullptr;
    ObjectRef(pass, watched);
    m_WatchedObject = watched;
    const uint32_t pairs = Count(pass, 0);
    for (uint32_t i = 0; i < pairs && !pass.HasError(); ++i)
    {
        SeeCustomActorPair pair;
        ActorRef(pass, pair.Receiver);
        ObjectRef(pass, pair.Source);
        if (!pass.HasError() && pair.Receiver != nullptr && pair.Source != nullptr)
            m_SeeCustomActorPairs.PushBack(pair);
    }
    const uint32_t customs = Count(pass, 0);
    for (uint32_t i = 0; i < customs && !pass.HasError(); ++i)
    {
        CustomObject c;
        pass.Load(c.id);
        pass.Load(c.point);
        pass.Load(c.dwFlags);
        RoomRef(pass, c.room, (c.dwFlags & CustomObject::F_HAS_ENTITY) != 0);
        ObjectRef(pass, c.pObject);
        // A custom object bound to an object that did not come back has nothing left to follow.
        const bool lost = (c.dwFlags & CustomObject::F_HAS_ENTITY) != 0 && c.pObject == nullptr;
        if (!pass.HasError() && !lost)
            m_CustomObjects.PushBack(c);
    }
    const uint32_t faders = Count(pass, 0);
    for (uint32_t i = 0; i < faders && !pass.HasError(); ++i)
    {
        SoundFader f;
        pass.Load(f.id);
        pass.Load(f.mask);
        pass.Load(f.radius);
        pass.Load(f.amount);
        pass.Load(f.center);
        pass.Load(f.box);
        pass.Load(f.flags);
        if (!pass.HasError())
            m_SoundFaders.PushBack(f);
    }
    const uint32_t boxes = Count(pass, 0);
    for (uint32_t i = 0; i < boxes && !pass.HasError(); ++i)
    {
        BlockVisionBox b;
        pass.Load(b.alarmDensity);
        pass.Load(b.density);
        pass.Load(b.box);
        pass.Load(b.id);
        pass.Load(b.flags);
        pass.Load(b.center);
        if (pass.HasError())
            break;
        BlockVisionBox* added = utility::new_static<BlockVisionBox>(b);
        if (added != nullptr)
        {
            added->m_TreeLinks[0] = added->m_TreeLinks[1] = 0;
            InsertBlockVisionBox(added);
        }
    }
    const uint32_t hides = Count(pass, 0);
    for (uint32_t i = 0; i < hides && !pass.HasError(); ++i)
    {
        HideBodyBox h;
        pass.Load(h.id);
        pass.Load(h.box);
        if (!pass.HasError())
            m_HideBodyBoxes.PushBack(h);
    }
    const uint32_t sounds = Count(pass, 0);
    for (uint32_t i = 0; i < sounds && !pass.HasError(); ++i)
    {
        Sound s;
        SoundEntry(pass, s);
        if (!pass.HasError())
            m_Sounds.PushBack(s);
    }
    pass.CheckPoint('e');
    const uint32_t queues = Count(pass, 0);
    if (queues > NUM_SOUND_QUEUES)
        pass.SetError("Bad count of sound queues");
    m_SoundsEx.Clear();
    for (uint32_t q = 0; q < queues && !pass.HasError(); ++q)
    {
        m_SoundsEx.PushBack(BufArray<SoundEx, 4>());
        const uint32_t count = Count(pass, 0);
        for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
        {
            SoundEx s;
            SoundExEntry(pass, s);
            if (!pass.HasError())
                m_SoundsEx[int32_t(q)].PushBack(s);
        }
    }
    // The queues stay usable whatever the record held.
    while (m_SoundsEx.Size() < int32_t(NUM_SOUND_QUEUES))
        m_SoundsEx.PushBack(BufArray<SoundEx, 4>());
    pass.LoadFixArray(m_SoundTimers, [](SerializerEx& p, utility::Timer& t) { p.Load(t); });
    // Every type below 32 keeps its rate-limit timer whatever the record held: a record with fewer
    // (or a failed one, which leaves none) would leave later extended sounds without one.
    while (m_SoundTimers.Size() < int32_t(NUM_SOUND_QUEUES))
        m_SoundTimers.PushBack(utility::Timer());
    uint32_t reserved = 0;
    pass.Load(reserved);
    for (PacingTimer* t : {&m_BodyTimer, &m_WatchTimer, &m_PairTimer, &m_CustomTimer})
    {
        utility::LightTimerItem item{&t->timer};
        pass.Load(item);
    }
    pass.Load(m_PlayerCursor);
    const uint32_t delays = Count(pass, 0);
    for (uint32_t i = 0; i < delays && !pass.HasError(); ++i)
    {
        ActorEventDelay d;
        pass.Load(d.timer);
        pass.Load(d.position);
        pass.Load(d.type);
        pass.Load(d.flags);
        ObjectRef(pass, d.object);
        AnchorRef(pass, d.anchor);
        pass.Load(d.loudness);
        ActorRef(pass, d.Receiver);
        if (!pass.HasError() && d.Receiver != nullptr)
            m_ActorEventDelays.PushBack(d);
    }
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
