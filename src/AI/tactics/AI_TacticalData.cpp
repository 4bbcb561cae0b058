// An actor's tactical group record: made with the actor from a pool of 256 (then the AI static
// space), given back with it, told of actors that die or leave so that no neighbour outlives its
// actor, and saved inside the actor's record.
#include <algorithm>
#include <new>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "Core/FixPool.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using TacticalDataPool = FixPool<TacticalData, 256, 0>;
// The pool is the first of two places a record can live; the wrapper may yield none, so each user
// checks Get for null. New and Release decide between pool and static space, while Save and Load
// carry the group through SerializerEx, with Load refusing a group that breaks the rules checked
// at its end.
GlobalObjectWrapper<TacticalDataPool, 5> g_TacticalDataPool(GlobalObjectCategory{"AI"});
} // namespace

TacticalData* TacticalData::New(Actor* parent)
{
    TacticalDataPool* pool = g_TacticalDataPool.Get();
    // A null from the pool falls through to static space, so callers need not know which source
    // served them.
    TacticalData* data = pool != nullptr ? pool->New(parent) : nullptr;
    if (data == nullptr)
        data = utility::new_static<TacticalData>(parent);
    return data;
}

void TacticalData::Release(TacticalData* data)
{
    if (data == nullptr)
        return;
    // The address alone tells where the record came from, so the pool must be asked before
    // anything is freed; a pooled record must not reach delete_static.
    TacticalDataPool* pool = g_TacticalDataPool.Get();
    if (pool != nullptr && pool->Contains(data))
        pool->Delete(data);
    else
        utility::delete_static(data);
}

bool TacticalData::IsPooled(const TacticalData* data)
{
    TacticalDataPool* pool = g_TacticalDataPool.Get();
    return data != nullptr && pool != nullptr && pool->Contains(data);
}

uint32_t TacticalData::NumPooled()
{
    TacticalDataPool* pool = g_TacticalDataPool.Get();
    // Records in static space are not counted.
    return pool != nullptr ? pool->GetAllocated() : 0;
}

bool TacticalData::Save(ISave* stream, Manager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // Load reads the items in this same order: check code, radius, neighbours, sound distances,
    // flags. A change on one side must be made on the other.
    pass.CheckFourCC(SAVE_CHECK);
    pass.Save(m_GroupRadius);
    // Neighbours are written as references, since a raw address means nothing after loading.
    pass.SaveFixArray(m_Neighbours, [](utility::SerializerEx& p, Actor* neighbour) {
        p.Save(utility::ActorRef{&neighbour});
    });
    pass.SaveFixArray(m_fSoundDistance, [](utility::SerializerEx& p, float distance) { p.Save(distance); });
    pass.Save(m_Flags);
    return !pass.HasError();
}

bool TacticalData::Load(ILoad* stream, Manager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (stream == nullptr)
        return false;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    pass.Load(m_GroupRadius);
    pass.LoadFixArray(m_Neighbours, [](utility::SerializerEx& p, Actor*& neighbour) {
        utility::ActorRef item{&neighbour};
        p.Load(item);
    });
    pass.LoadFixArray(m_fSoundDistance, [](utility::SerializerEx& p, float& distance) { p.Load(distance); });
    pass.Load(m_Flags);
    // The group must be one this program keeps: a distance for every neighbour, and each
    // neighbour another actor, listed once.
    if (!pass.HasError())
    {
        // The two arrays run in parallel, so unequal sizes are refused. Duplicates are sought only
        // among earlier slots: for A, B, A the third entry finds the first and fails the load.
        bool sound = m_Neighbours.Size() == m_fSoundDistance.Size();
        for (int32_t i = 0; sound && i < m_Neighbours.Size(); ++i)
        {
            Actor* neighbour = m_Neighbours[i];
            sound = neighbour != nullptr && neighbour != m_Parent &&
                    std::find(m_Neighbours.Begin(), m_Neighbours.Begin() + i, neighbour) == m_Neighbours.Begin() + i;
        }
        if (!sound)
            pass.SetError("Loaded object is incorrect");
    }
    if (pass.HasError())
    {
        // Both arrays are cleared together, so this failure leaves no partial group and the sizes
        // still agree.
        m_Neighbours.Clear();
        m_fSoundDistance.Clear();
        return false;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
