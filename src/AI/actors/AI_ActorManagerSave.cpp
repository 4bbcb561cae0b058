// The actor manager's save record: 'ACMG', the order of its actor arrays, every actor's own
// record, then its three queues ('DRPS' positions, 'FPAR' primary fire, 'DDAR' blows). A load
// runs after the level has made its actors again and neither makes nor removes any: it reorders
// the arrays, loads each actor once and refills the queues. Every count and every actor named is
// checked first, and the arrays change only when all of their entries were read and found.
#include <algorithm>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/ai_common.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::SerializerEx;

constexpr const char* INCORRECT = "Loaded object is incorrect";

template <class Array> bool Contains(const Array& array, const Actor* actor)
{
    for (uint32_t i = 0; i < array.Size(); ++i)
        if (array[i] == actor)
            return true;
    return false;
}

template <class Array> void SaveActorArray(SerializerEx& pass, const Array& array)
{
    pass.Save(uint32_t(array.Size()));
    for (uint32_t i = 0; i < array.Size(); ++i)
    {
        Actor* actor = array[i];
        pass.Save(utility::ActorRef{&actor});
    }
}

Actor* LoadActor(SerializerEx& pass)
{
    Actor* actor = nullptr;
    utility::ActorRef item{&actor};
    pass.Load(item);
    return pass.HasError() ? nullptr : actor;
}

// Reads an actor array into out: at most as many entries as there are registered actors (all of
// them when every one must be named), each one of them and none twice. out is filled only when
// the whole array was read and holds.
template <class Array, class Registered>
bool LoadActorArray(SerializerEx& pass, Array& out, const Registered& registered, bool everyOne)
{
    uint32_t count = 0;
    pass.Load(count);
    if (pass.HasError())
        return false;
    if (count > registered.Size() || (everyOne && count != registered.Size()))
    {
        pass.SetError(INCORRECT);
        return false;
    }
    BufArray<Actor*, ActorManager::POOL_SIZE> loaded;
    for (uint32_t i = 0; i < count; ++i)
    {
        Actor* actor = LoadActor(pass);
        if (pass.HasError())
            return false;
        if (actor == nullptr || !Contains(registered, actor) || Contains(loaded, actor))
        {
            pass.SetError(INCORRECT);
            return false;
        }
        loaded.PushBack(actor);
    }
    out.Clear();
    for (uint32_t i = 0; i < loaded.Size(); ++i)
        out.PushBack(loaded[i]);
    return true;
}

// Reads a record count: not negative, and the stream must hold bytes before each record.
int32_t LoadCount(SerializerEx& pass)
{
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && count < 0)
        pass.SetError(INCORRECT);
    return pass.HasError() ? 0 : count;
}

bool StreamEnded(SerializerEx& pass, ILoad* stream)
{
    if (!stream->IsChunkEnd())
        return false;
    pass.SetError(INCORRECT);
    return true;
}

} // namespace

bool ActorManager::Save(ISave* stream)
{
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    pass.Save(int32_t(m_Actors.Size()));
    SaveActorArray(pass, m_Actors);
    SaveActorArray(pass, m_EnabledActors);
    {
        ArrayGuard guard(this);
        for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        {
            Actor* actor = m_Actors[i];
            pass.Save(utility::ActorRef{&actor});
            if (pass.HasError() || !actor->Save(stream))
                return false;
            pass.CheckPoint('%');
        }
    }
    pass.CheckFourCC(SAVE_POSITIONS);
    pass.Save(int32_t(m_DirtyPositions.Size()));
    for (uint32_t i = 0; i < m_DirtyPositions.Size(); ++i)
    {
        const DirtyPositionInfo& info = m_DirtyPositions[i];
        Actor* actor = info.m_Actor;
        pass.Save(utility::ActorRef{&actor});
        pass.Save(info.m_Position);
    }
    pass.CheckFourCC(SAVE_FIRE);
    SaveActorArray(pass, m_FirePrimaryArray);
    pass.CheckFourCC(SAVE_DAMAGE);
    pass.Save(int32_t(m_DirtyDamage.Size()));
    for (uint32_t i = 0; i < m_DirtyDamage.Size(); ++i)
    {
        const DirtyDamageInfo& info = m_DirtyDamage[i];
        Actor* actor = info.m_Actor;
        pass.Save(info.m_Flags);
        pass.Save(info.m_HitPoint);
        pass.Save(info.m_Direction);
        pass.Save(info.m_Damage);
        pass.Save(utility::ActorRef{&actor});
        pass.Save(info.m_DelayTimer);
        pass.Save(info.m_Delay);
    }
    return !pass.HasError();
}

bool ActorManager::Load(ILoad* stream)
{
    if (stream == nullptr)
        return false;
    SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, AI_DATA_VERSION, 0))
        return false;
    pass.CheckFourCC(SAVE_CHECK);
    // The level made its actors again before the load; the record must know as many.
    const int32_t count = int32_t(m_Actors.Size());
    pass.Check(count);
    if (pass.HasError())
        return false;
    if (!LoadActorArray(pass, m_Actors, m_Actors, true) || !LoadActorArray(pass, m_EnabledActors, m_Actors, false))
        return false;
    {
        ArrayGuard guard(this);
        BufArray<Actor*, POOL_SIZE> done;
        for (int32_t i = 0; i < count; ++i)
        {
            Actor* actor = LoadActor(pass);
            if (pass.HasError())
                return false;
            if (actor == nullptr)
            {
                pass.SetError("Can't find actor");
                return false;
            }
            if (!Contains(m_Actors, actor) || Contains(done, actor))
            {
                pass.SetError("Incorrect actor");
                return false;
            }
            done.PushBack(actor);
            if (!actor->Load(stream))
                return false;
            pass.CheckPoint('%');
            if (pass.HasError())
                return false;
        }
    }

    pass.CheckFourCC(SAVE_POSITIONS);
    m_DirtyPositions.Clear();
    const int32_t positions = LoadCount(pass);
    for (int32_t i = 0; i < positions && !StreamEnded(pass, stream); ++i)
    {
        DirtyPositionInfo info;
        info.m_Actor = LoadActor(pass);
        pass.Load(info.m_Position);
        if (pass.HasError())
            break;
        if (info.m_Actor == nullptr || !Contains(m_Actors, info.m_Actor))
        {
            pass.SetError(INCORRECT);
            break;
        }
        m_DirtyPositions.PushBack(info);
    }

    pass.CheckFourCC(SAVE_FIRE);
    if (!pass.HasError() && !LoadActorArray(pass, m_FirePrimaryArray, m_Actors, false))
        m_FirePrimaryArray.Clear();

    pass.CheckFourCC(SAVE_DAMAGE);
    for (uint32_t i = 0; i < m_DirtyDamage.Size(); ++i)
        m_DirtyDamage[i].m_DelayTimer.Disconnect();
    m_DirtyDamage.Clear();
    const int32_t blows = LoadCount(pass);
    for (int32_t i = 0; i < blows && !StreamEnded(pass, stream); ++i)
    {
        DirtyDamageInfo info;
        pass.Load(info.m_Flags);
        pass.Load(info.m_HitPoint);
        pass.Load(info.m_Direction);
        pass.Load(info.m_Damage);
        info.m_Actor = LoadActor(pass);
        pass.Load(info.m_DelayTimer);
        pass.Load(info.m_Delay);
        if (pass.HasError())
            break;
        if (info.m_Actor == nullptr || !Contains(m_Actors, info.m_Actor))
        {
            pass.SetError(INCORRECT);
            break;
        }
        m_DirtyDamage.PushBack(info);
    }

    // The enabled actors run in creation order, as the enabling pass leaves them.
    std::stable_sort(m_EnabledActors.Begin(), m_EnabledActors.End(),
                     [](const Actor* a, const Actor* b) { return a->GetSerial() < b->GetSerial(); });
    return !pass.HasError();
}

} // namespace Vesk::kavrel::ai
