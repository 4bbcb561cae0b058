// The tactical level: the guards' groups rebuilt a few actors at a time, their group conditions,
// the exchange of what neighbours know, and the sound distance between two actors.
#include "AI/tactics/AI_TacticalLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/manager/AI_AttributesTactical.h"
#include "AI/actors/AI_EnemyExchange.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_Template.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Keeps the guards' tactical groups current by random sampling instead of a sweep over everyone.
// UpdateAsync runs two timers: one has UpdateNeighbours refill the groups of a couple of picked
// actors and recompute their flags, the other has NotifyRandomActors pass knowledge along the
// groups through NotifyNeighbours. TacticalData stores neighbours and sound distances as two
// parallel arrays, which GetSoundDistance reads before it has a path traced. A group must
// therefore be built before an exchange reaches anyone, and a stored distance is as old as the
// group's last rebuild.
constexpr float MAX_GROUP_RADIUS = 200.0f;
constexpr float SOUND_RANGE = 200.0f;
constexpr float CENTRE_HEIGHT = 2.0f;
constexpr float CROSSING_FACTOR = 0.9f;
constexpr uint32_t F_KEPT_OUT = Actor::F_SLEEPING;
// Random picks may hit dead or sleeping actors, so a run for n actors stops after 4n picks: n = 2
// gives up after 8, even when fewer than two were served.
constexpr int32_t PICKS_PER_ACTOR = 4;

float RadiusAddition()
{
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(TacticalAttributes::SetId))
        return TacticalAttributes().TacticalRadiusAddition;
    const TacticalAttributes* set = templates->Get<TacticalAttributes>();
    return set != nullptr ? set->TacticalRadiusAddition : TacticalAttributes().TacticalRadiusAddition;
}

// An actor without properties gets mask 0, which fails the bit tests below: it joins no group and
// exchanges nothing.
uint32_t MaskOf(const Actor* actor)
{
    const ActorProperties* p = actor->GetProperties();
    return p != nullptr ? p->m_Mask : 0;
}

uint32_t SynchronizeMaskOf(const Actor* actor)
{
    const ActorProperties* p = actor->GetProperties();
    return p != nullptr ? p->m_SynchronizeMask : 0;
}

uint32_t TacticalGroupMaskOf(const Actor* actor)
{
    const ActorProperties* p = actor->GetProperties();
    return p != nullptr ? p->m_TacticalGroupMask : 0;
}

// The uniform pick of the Part's formula: trunc(rand / 32767 x 0.9999 x count).
uint32_t PickIndex(uint32_t count)
{
    // The factor 0.9999 keeps the largest draw off the end: 32767 with count 10 gives 9.999, cut
    // to index 9. count must not be 0, since the fallback count - 1 would wrap around; both
    // callers return early on an empty actor list.
    const double r = double(Vesk::Rand()) / 32767.0;
    const uint32_t index = uint32_t(r * 0.9999 * double(count));
    return index < count ? index : count - 1;
}

} // namespace

// ---- TacticalData ----------------------------------------------------------------------------------

void TacticalData::Clear()
{
    m_Neighbours.Clear();
    m_fSoundDistance.Clear();
    m_Flags = 0;
}

// The distance goes in at the same index as the actor, which is how GetNeighbourSoundDistance
// finds it. Null, the owner itself, a duplicate or a full group leaves both arrays as they were;
// the full group is the one case without an assertion, so extra actors are dropped silently.
void TacticalData::AddNeighbour(Actor* actor, float soundDistance)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    VESK_ASSERT_TEXT(actor != m_Parent, "actor != m_Parent");
    VESK_ASSERT_TEXT(std::find(m_Neighbours.Begin(), m_Neighbours.End(), actor) == m_Neighbours.End(),
                     "std::find (m_Neighbours.Begin(), m_Neighbours.End(), actor) == m_Neighbours.End()");
    VESK_ASSERT_TEXT(m_fSoundDistance.Size() == m_Neighbours.Size(),
                     "m_fSoundDistance.Size() == m_Neighbours.Size()");
    if (actor == nullptr || actor == m_Parent || m_Neighbours.Size() >= MAX_NEIGHBOURS ||
        std::find(m_Neighbours.Begin(), m_Neighbours.End(), actor) != m_Neighbours.End())
        return;
    m_Neighbours.PushBack(actor);
    m_fSoundDistance.PushBack(soundDistance);
}

void TacticalData::RemoveNeighbour(Actor* actor)
{
    VESK_ASSERT_TEXT(actor != m_Parent, "a != m_Parent");
    for (int32_t i = 0; i < m_Neighbours.Size(); ++i)
        if (m_Neighbours[i] == actor)
        {
            // Both entries go at the same index, otherwise the distances behind it would belong to
            // the wrong neighbours.
            m_Neighbours.Erase(i);
            if (i < m_fSoundDistance.Size())
                m_fSoundDistance.Erase(i);
            return;
        }
}

float TacticalData::GetNeighbourSoundDistance(const Actor* actor) const
{
    for (int32_t i = 0; i < m_Neighbours.Size(); ++i)
        if (m_Neighbours[i] == actor)
            return i < m_fSoundDistance.Size() ? m_fSoundDistance[i] : -1.0f;
    return -1.0f;
}

// Combines what the neighbours matching the parent's synchronise mask contribute, so one neighbour
// is enough to set a condition. Without an enemy player the two player conditions stay off, while
// room and fire point are still tested.
void TacticalData::UpdateFlags()
{
    Actor* parent = m_Parent;
    const uint32_t synchronize = SynchronizeMaskOf(parent);
    Player* enemy = parent->GetEnemyPlayer();
    uint32_t flags = 0;
    for (int32_t i = 0; i < m_Neighbours.Size(); ++i)
    {
        Actor* n = m_Neighbours[i];
        if ((MaskOf(n) & synchronize) == 0)
            continue;
        if (enemy != nullptr)
            if (const EnemyInformation* info = n->GetEnemyInfo(enemy->GetIndex()))
            {
                if (info->HasFlag(EnemyInformation::F_KNOW_FORM))
                    flags |= F_NEIGHBOUR_KNOWS_PLAYER;
                if (info->HasFlag(EnemyInformation::F_SEE))
                    flags |= F_NEIGHBOUR_SEES_PLAYER;
            }
        if (n->GetRoom() == parent->GetRoom())
            flags |= F_NEIGHBOUR_IN_ROOM;
        if (ITask* task = n->GetCurrentTask(); task != nullptr && task->IsHoldingAnchor(nullptr))
            flags |= F_NEIGHBOUR_AT_FIRE_POINT;
    }
    // The values are written out on a change alone, so a group that is rebuilt often does not
    // rewrite the same four booleans.
    if (flags == m_Flags)
        return;
    m_Flags = flags;
    enemyinfo::WriteBool(parent, 20, "TACTIC_KNOW_PLAYER", (flags & F_NEIGHBOUR_KNOWS_PLAYER) != 0);
    enemyinfo::WriteBool(parent, 19, "TACTIC_SEE_PLAYER", (flags & F_NEIGHBOUR_SEES_PLAYER) != 0);
    enemyinfo::WriteBool(parent, 21, "TACTIC_FIRE_POINT", (flags & F_NEIGHBOUR_AT_FIRE_POINT) != 0);
    enemyinfo::WriteBool(parent, 22, "TACTIC_ONE_ROOM", (flags & F_NEIGHBOUR_IN_ROOM) != 0);
}

// ---- TacticalLevel -----------------------------------------------------------------------------------

TacticalLevel::TacticalLevel(Manager* manager) : IComponent(manager) {}

TacticalLevel::~TacticalLevel() = default;

uint32_t TacticalLevel::GetClassId() const
{
    return COMPONENT_TACTICAL_LEVEL;
}

// Works on the range that is left and returns 0 to end the path. With 200 left, a leg of 50 with a
// crossing and factor 0.5 leaves (200 - 50) x 0.9 x 0.125 = 16.875. A further leg of 16 with no
// crossing and factor 1 leaves 0.875, below 1, so the range becomes 0. Null arguments return 0
// without touching the range.
uint8_t TacticalLevel::SoundLeg(const Vector3* from, const Vector3* to, uint8_t crossing, float factor, float* range)
{
    VESK_ASSERT_TEXT(from != nullptr, "sourcePoint != NULL");
    VESK_ASSERT_TEXT(to != nullptr, "destPoint != NULL");
    if (from == nullptr || to == nullptr || range == nullptr)
        return 0;
    float r = *range - (*to - *from).GetLength();
    if (crossing != 0)
        r *= CROSSING_FACTOR;
    r *= factor * factor * factor;
    // Written as a negated comparison so that a NaN range ends the path as well.
    if (!(r >= 1.0f))
    {
        *range = 0.0f;
        return 0;
    }
    *range = r;
    return 1;
}

// Looks in the first actor's group, then in the second's, and traces through the world when
// neither holds the pair. Groups are one-way, so both have to be asked. A missing actor is
// infinitely far; without a world the full sound range of 200 is returned.
float TacticalLevel::GetSoundDistance(Actor* first, Actor* second)
{
    if (first == nullptr || second == nullptr)
        return std::numeric_limits<float>::infinity();
    if (const TacticalData* data = first->GetTacticalData())
    {
        const float stored = data->GetNeighbourSoundDistance(second);
        if (stored > 0.0f)
            return stored;
    }
    if (const TacticalData* data = second->GetTacticalData())
    {
        const float stored = data->GetNeighbourSoundDistance(first);
        if (stored > 0.0f)
            return stored;
    }
    WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
    if (world == nullptr)
        return SOUND_RANGE;
    return world->SoundDistance(first->GetPositionRef(), second->GetPositionRef(), SOUND_RANGE, &SoundLeg,
                                uint32_t(first->GetRoom()), uint32_t(second->GetRoom()));
}

// A counted pick empties one group and refills it from a search around the actor. Dead or kept-out
// picks cost a try but do not count towards n, and the same actor may be drawn twice.
void TacticalLevel::UpdateNeighbours(int32_t n)
{
    auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, COMPONENT_ACTOR_MANAGER));
    if (actors == nullptr || actors->NumActors() == 0 || n <= 0)
        return;
    const float addition = RadiusAddition();
    int32_t done = 0;
    for (int32_t pick = 0; pick < PICKS_PER_ACTOR * n && done < n; ++pick)
    {
        Actor* actor = actors->GetActor(PickIndex(actors->NumActors()));
        TacticalData* data = actor != nullptr ? actor->GetTacticalData() : nullptr;
        if (data == nullptr || actor->IsDead())
            continue;
        // A disabled or sleeping actor loses its stored group when it is picked, so that
        // NotifyNeighbours and GetSoundDistance find no stale entries in it.
        if (actor->IsDisabled() || (actor->GetActorFlags() & F_KEPT_OUT) != 0)
        {
            data->m_Neighbours.Clear();
            data->m_fSoundDistance.Clear();
            continue;
        }
        const int32_t oldCount = data->NumNeighbours();
        data->m_Neighbours.Clear();
        data->m_fSoundDistance.Clear();
        const Vector3 centre = actor->GetPositionRef() + Vector3(0.0f, CENTRE_HEIGHT, 0.0f);
        const float radius = std::min(addition + data->m_GroupRadius, MAX_GROUP_RADIUS);
        Actor* found[TacticalData::MAX_NEIGHBOURS];
        float distances[TacticalData::MAX_NEIGHBOURS];
        const uint32_t count = actors->FindActorsNear(
            centre, radius, radius, found, TacticalData::MAX_NEIGHBOURS,
            ActorManager::NEAR_LIVING | ActorManager::NEAR_ENABLED | ActorManager::NEAR_WORLD_RANGE, nullptr,
            distances, &SoundLeg);
        // Membership tests the other actor's mask against this one's group mask, so it need not be
        // mutual: A can have B in its group while B's does not hold A.
        const uint32_t groupMask = TacticalGroupMaskOf(actor);
        for (uint32_t i = 0; i < count; ++i)
        {
            Actor* a = found[i];
            VESK_ASSERT_TEXT(a->IsDead() == false, "a->IsDead() == false");
            VESK_ASSERT_TEXT(a->IsDisabled() == false, "a->IsDisabled() == false");
            VESK_ASSERT_TEXT(std::count(found, found + count, a) == 1, "std::count(actors, actors + number, a) == 1");
            if (a != actor && (a->GetActorFlags() & F_KEPT_OUT) == 0 && (MaskOf(a) & groupMask) != 0)
                data->AddNeighbour(a, distances[i]);
        }
        // Must follow the refill, since the flags are derived from the new neighbours.
        data->UpdateFlags();
        if (data->NumNeighbours() != oldCount)
        {
            enemyinfo::WriteInt(actor, 2, "TACTICAL_COUNT", data->NumNeighbours());
            LogPrintf("AI: %s hears %d guard(s) of its group", actor->GetLogName(), int(data->NumNeighbours()));
        }
        ++done;
    }
}

void TacticalLevel::NotifyRandomActors(int32_t n)
{
    auto* actors = dynamic_cast<ActorManager*>(GetComponentAt(m_Manager, COMPONENT_ACTOR_MANAGER));
    if (actors == nullptr || actors->NumActors() == 0 || n <= 0)
        return;
    int32_t done = 0;
    for (int32_t pick = 0; pick < PICKS_PER_ACTOR * n && done < n; ++pick)
    {
        Actor* actor = actors->GetActor(PickIndex(actors->NumActors()));
        if (actor == nullptr || actor->IsDead() || actor->IsDisabled() || actor->IsWaiting() ||
            (actor->GetActorFlags() & F_KEPT_OUT) != 0 || actor->GetTacticalData() == nullptr)
            continue;
        NotifyNeighbours(actor);
        ++done;
    }
}

void TacticalLevel::NotifyNeighbours(Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr)
        return;
    VESK_ASSERT_TEXT(actor->IsDead() == false, "actor->IsDead() == false");
    TacticalData* data = actor->GetTacticalData();
    VESK_ASSERT_TEXT(data != nullptr, "data != NULL");
    if (data == nullptr)
        return;
    const uint32_t synchronize = SynchronizeMaskOf(actor);
    // The exchange may not change the group, but a copy keeps the walk safe if it does.
    Actor* group[TacticalData::MAX_NEIGHBOURS];
    const int32_t count = data->NumNeighbours();
    for (int32_t i = 0; i < count; ++i)
        group[i] = data->GetNeighbour(i);
    for (int32_t i = 0; i < count; ++i)
    {
        Actor* a = group[i];
        VESK_ASSERT_TEXT(actor != a, "actor != a");
        // Stored neighbours may have died, fallen asleep or been disabled since the group was
        // built, so their state is tested again. Here the two synchronise masks must share a bit,
        // unlike the test in UpdateFlags, which takes the neighbour's m_Mask.
        if (a == actor || a->IsDead() || a->IsDisabled() || a->IsWaiting() ||
            (a->GetActorFlags() & F_KEPT_OUT) != 0 || (SynchronizeMaskOf(a) & synchronize) == 0)
            continue;
        // The pair exchanges its enemy records, attention and memory, at the distance a sound
        // travels between them: the neighbour's own entry first, then the actor's, else traced.
        const float sound = GetSoundDistance(a, actor);
        Actor::Synchronize(a, actor, &sound, 0);
    }
}

void TacticalLevel::ExchangeInformation(Actor* actor)
{
    NotifyNeighbours(actor);
}

Vector3 TacticalLevel::GetFollowPoint(Actor*, const Vector3&)
{
    VESK_ASSERT_TEXT(false, "GetFollowPoint is deprecated");
    return Vector3(0.0f, 0.0f, 0.0f);
}

Vector3 TacticalLevel::GetRoomFollowPoint(Actor*, const Vector3&)
{
    return Vector3(0.0f, 0.0f, 0.0f);
}

void TacticalLevel::UpdateAsync()
{
    // A timer that is not running counts as due. It restarts before the work, and a late call gets
    // a single step with no catching up: at the default period, two groups at most per 0.025 s.
    if (!m_UpdateTimer.IsActive() || m_UpdateTimer.GetTime() > m_UpdatePeriod)
    {
        m_UpdateTimer.Start();
        UpdateNeighbours(2);
    }
    if (!m_NotifyTimer.IsActive() || m_NotifyTimer.GetTime() > m_NotifyPeriod)
    {
        m_NotifyTimer.Start();
        NotifyRandomActors(2);
    }
    UpdateAssault();
}

} // namespace Vesk::kavrel::ai
