/*
 * Keeps the level's actors in one array ordered by creation serial, and in a second array those
 * that run. StepMain refreshes and steps the second array and then drops the dead from it, and the
 * pre-step, step and post-step passes walk what is left, so it has to run before them. CreateActor
 * puts an actor into the main array; RemoveActor raises an event of kind 0 that takes it out
 * again, and only then frees its block. The stepping passes and the event handler hold a guard
 * flag while they walk the arrays. Queries around a point gather candidates into fixed buffers and
 * send them through one shared filter.
 */
#include "AI/actors/AI_ActorManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/actors/AI_EnemyRecords.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/foundation/ai_common.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
GlobalObjectWrapper<ActorManager::ActorPool, 5> g_ActorPool(GlobalObjectCategory{"AI:Actors"});
// Serials start at 1. Relaxed ordering is enough in NextSerial because only the uniqueness of the
// number matters; no other data is handed over through this counter.
std::atomic<uint32_t> g_NextSerial{1};

// The object an event names (OBJECT or ACTOR: an actor's AI object is its first base), not
// dereferenced: events name players, plain objects and objects already gone.
const Object* ObjectOfValue(const utility::Variant& value)
{
    // Other value types give null, which HeldActor answers with null, so an event that names no
    // object matches no actor.
    if (value.Type != utility::Variant::VARIANT_TYPE_ACTOR && value.Type != utility::Variant::VARIANT_TYPE_OBJECT)
        return nullptr;
    return static_cast<const Object*>(value.GetPointer());
}

// The actor of the array that is this object, found by address alone.
template <class Array> Actor* HeldActor(const Array& actors, const Object* object)
{
    for (uint32_t i = 0; object != nullptr && i < actors.Size(); ++i)
        if (static_cast<const Object*>(actors[i]) == object)
            return actors[i];
    return nullptr;
}

// The index is found by address, with -1 for a null or absent actor. Callers cast the result to
// unsigned for Erase, so -1 has to be ruled out first.
template <class Array> int32_t IndexOf(const Array& array, const Actor* actor)
{
    if (actor == nullptr)
        return -1;
    for (uint32_t i = 0; i < array.Size(); ++i)
        if (array[i] == actor)
            return int32_t(i);
    return -1;
}
} // namespace

float ActorManager::HeightRuleDistance(const Vector3& point, const Vector3& position)
{
    return AIDistance(position, point);
}

ActorManager::ActorPool* ActorManager::GetActorPool()
{
    return g_ActorPool.Get();
}

uint32_t ActorManager::NextSerial()
{
    return g_NextSerial.fetch_add(1, std::memory_order_relaxed);
}

// The guard is a plain flag and not a mutex: a second user does not wait here, it only trips the
// assertion. Code that runs inside a guarded walk must therefore not start another one, for
// instance by raising an event that comes back to OnEvent.
ActorManager::ArrayGuard::ArrayGuard(ActorManager* owner) : m_Owner(owner)
{
    VESK_ASSERT_TEXT(!m_Owner->m_LockActorsArray, "m_LockActorsArray == false");
    m_Owner->m_LockActorsArray = true;
}

ActorManager::ArrayGuard::~ArrayGuard()
{
    VESK_ASSERT_TEXT(m_Owner->m_LockActorsArray, "m_LockActorsArray == true");
    m_Owner->m_LockActorsArray = false;
}

ActorManager::ActorManager(Manager* manager) : IComponent(manager) {}

ActorManager::~ActorManager()
{
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        FreeActor(m_Actors[i]);
    m_Actors.Clear();
    m_EnabledActors.Clear();
    m_CandidateActors.Clear();
    m_DirtyPositions.Clear();
    for (uint32_t i = 0; i < m_DirtyDamage.Size(); ++i)
        m_DirtyDamage[i].m_DelayTimer.Disconnect();
    m_DirtyDamage.Clear();
    m_FirePrimaryArray.Clear();
}

// Actors come from two allocators, since CreateActor falls back to the static space when the pool
// gives no block. The address decides which one takes the block back; handing it to the wrong one
// would corrupt memory. Null is accepted and ignored.
void ActorManager::FreeActor(Actor* actor)
{
    if (actor == nullptr)
        return;
    ActorPool* pool = g_ActorPool.Get();
    if (pool != nullptr && pool->Contains(actor))
        pool->Delete(actor);
    else
        utility::delete_static(actor);
}

// CreateActor appends and then sorts, so serials 3, 7, 5 become 3, 5, 7. Walks over m_Actors thus
// visit actors in an order that does not depend on where they were allocated.
void ActorManager::SortActors()
{
    std::stable_sort(m_Actors.Begin(), m_Actors.End(),
                     [](const Actor* a, const Actor* b) { return a->GetSerial() < b->GetSerial(); });
}

// ---- the component ----

bool ActorManager::Initialize()
{
    VScript script;
    const VScriptBlock* root = VScriptEx::LoadBlock("scripts:ai.veskvs", script);
    if (root == nullptr)
    {
        LogPrintf("Can't load ai configuration");
        return false;
    }
    // The block's presence is all that is tested; no value is kept from it here. A missing script
    // or block fails the whole initialization, while a missing world wrapper below does not.
    if (root->GetChildBlock("Logic") == nullptr)
    {
        LogPrintf("Error: Can't load Logic block");
        return false;
    }
    // The world's room queries (what a sound reaches) name the characters' nodes: their actors.
    if (auto* world = dynamic_cast<WorldWrapper*>(m_Manager->GetComponentSlot(COMPONENT_WORLD_WRAPPER)))
        world->SetActorLookup(
            [this](INode* node) -> Actor*
            {
                // The lambda captures this manager by pointer, so the world wrapper must not call
                // it once the manager is destroyed. A null node ends the loop at once and finds
                // nobody.
                for (uint32_t i = 0; node != nullptr && i < m_Actors.Size(); ++i)
                {
                    BaseCombatActor* client = m_Actors[i]->GetClientActor();
                    // A character can be named by its own node or by its model's node, so both are
                    // compared. An actor without a client is passed over.
                    if (client != nullptr && (client->m_Node == node || &client->GetModelNode() == node))
                        return m_Actors[i];
                }
                return nullptr;
            });
    return true;
}

// Actors are detached here but stay in m_Actors; the destructor frees them later.
void ActorManager::Shutdown()
{
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        m_Actors[i]->Detach();
}

void ActorManager::OnLoaded()
{
    ArrayGuard guard(this);
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
    {
    }
}

// The manager does its own bookkeeping first and then passes the event to the actors, whatever its
// kind, including kinds the switch does not handle. The result is true in every case.
bool ActorManager::OnEvent(int32_t kind, utility::Variant first, utility::Variant second)
{
    ArrayGuard guard(this);
    switch (kind)
    {
    case 0:
    {
        Actor* actor = HeldActor(m_Actors, ObjectOfValue(first));
        if (actor != nullptr)
        {
            RemoveFromQueues(actor);
            // The erase comes before the broadcast, so the removed actor does not hear of its own
            // removal. Only m_Actors is changed here: the actor's entry in m_EnabledActors is left
            // for RemoveActor to erase.
            m_Actors.Erase(uint32_t(IndexOf(m_Actors, actor)));
        }
        break;
    }
    case 1:
    {
        const Object* object = ObjectOfValue(first);
        VESK_ASSERT_TEXT(object != nullptr, "a != NULL");
        if (Actor* actor = HeldActor(m_Actors, object))
        {
            RemoveFromQueues(actor);
            actor->Disable(true);
        }
        break;
    }
    case 2:
    {
        const Object* object = ObjectOfValue(first);
        VESK_ASSERT_TEXT(object != nullptr, "a != NULL");
        // This is the kind Actor::SendDisabledEvent raises. The actor stays registered and loses
        // only its queued entries.
        if (Actor* actor = HeldActor(m_Actors, object))
            RemoveFromQueues(actor);
        break;
    }
    default:
        break;
    }
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        static_cast<IEventReceiver*>(m_Actors[i])->OnEvent(kind, first, second);
    return true;
}

// ---- the frame ----

void ActorManager::StepMain(float)
{
    // The enabling pass runs before the guard is taken and before the size is read, because it
    // decides who is in m_EnabledActors. During the loop the array must not shrink, which the
    // assertion checks.
    UpdateEnabling();
    {
        ArrayGuard guard(this);
        const uint32_t size = m_EnabledActors.Size();
        for (uint32_t n = 0; n < size; ++n)
        {
            VESK_ASSERT_TEXT(n < m_EnabledActors.Size(), "n < m_Size");
            m_EnabledActors[n]->StepMain();
        }
    }
    // An actor's own read can find his character dead after the enabling pass (one restored dead
    // from a save, or one whose death is still to be told): the AI thread never steps the dead.
    for (uint32_t n = m_EnabledActors.Size(); n-- > 0;)
        if (m_EnabledActors[n]->IsDead())
            m_EnabledActors.Erase(n);
}

void ActorManager::PreStepActors(float)
{
    ArrayGuard guard(this);
    const uint32_t size = m_EnabledActors.Size();
    for (uint32_t n = 0; n < size; ++n)
    {
        VESK_ASSERT_TEXT(n < m_EnabledActors.Size(), "n < m_Size");
        Actor* actor = m_EnabledActors[n];
        // This holds because StepMain has already dropped actors found dead from the enabled
        // array.
        VESK_ASSERT_TEXT(!actor->IsDead(), "!actor->IsDead()");
        VESK_ASSERT_TEXT(!actor->IsDisabled(), "actor->IsDisabled() == false");
        actor->PreStep();
    }
}

void ActorManager::StepActors(float)
{
    ArrayGuard guard(this);
    const uint32_t size = m_EnabledActors.Size();
    for (uint32_t n = 0; n < size; ++n)
    {
        VESK_ASSERT_TEXT(n < m_EnabledActors.Size(), "n < m_Size");
        Actor* actor = m_EnabledActors[n];
        VESK_ASSERT_TEXT(!actor->IsDisabled(), "actor->IsDisabled() == false");
        // Idle is started only when nothing runs and nothing is waiting. Without the test for new
        // tasks, an actor whose next task was still queued would get idle as well, because the
        // queue is worked off later, by ChangeTasks in PostStep.
        TaskSchedule* schedule = actor->GetTaskSchedule();
        // An actor whose task system declares no idle task has nothing to fall back on; asking
        // for it every frame would only repeat the warning (its set-up reported the task system).
        if (schedule != nullptr && schedule->IsEmpty() && schedule->GetNumNewTasks() == 0 &&
            actor->FindTask("TASK_IDLE") != -1)
            actor->RunIdle(nullptr);
        actor->Step();
    }
}

void ActorManager::PostStepActors(float)
{
    ArrayGuard guard(this);
    const uint32_t size = m_EnabledActors.Size();
    // The threat passes: every actor releases its held threat values, then every actor decays them.
    for (uint32_t n = 0; n < size; ++n)
        enemyinfo::ReleaseThreats(m_EnabledActors[n]);
    for (uint32_t n = 0; n < size; ++n)
        enemyinfo::DecayThreats(m_EnabledActors[n]);
    // Task changes come in a third loop, after the threats of all enabled actors have been
    // released and decayed. Merging the loops would let one actor change tasks while others still
    // held threat values from before the pass.
    for (uint32_t n = 0; n < size; ++n)
    {
        VESK_ASSERT_TEXT(n < m_EnabledActors.Size(), "n < m_Size");
        Actor* actor = m_EnabledActors[n];
        VESK_ASSERT_TEXT(!actor->IsDead(), "!actor->IsDead()");
        VESK_ASSERT_TEXT(!actor->IsDisabled(), "actor->IsDisabled() == false");
        actor->PostStep();
    }
}

// ---- the registry ----

Actor* ActorManager::CreateActor(BaseCombatActor* client, const utility::VariantTableParams* params)
{
    VESK_ASSERT_TEXT(client != nullptr, "actor != NULL");
    if (client == nullptr)
        return nullptr;
    ActorPool* pool = g_ActorPool.Get();
    // A missing pool or one that returns null is not an error: the static space is tried next, and
    // only its failure makes the method return null.
    Actor* actor = pool != nullptr ? pool->New(m_Manager, client) : nullptr;
    if (actor == nullptr)
        actor = utility::new_static<Actor>(m_Manager, client);
    if (actor == nullptr)
        return nullptr;
    // An actor that fails to initialize has not entered m_Actors yet, so freeing its block is all
    // the clean-up needed here.
    if (!actor->Initialize(params))
    {
        FreeActor(actor);
        return nullptr;
    }
    VESK_ASSERT_TEXT(client->m_AIActor == nullptr, "actor->GetBrain() == NULL");
    m_Actors.PushBack(actor);
    // The actor's state is read now, so that the first enabling pass knows where the new actor
    // stands.
    actor->ReadActorState();
    // A new actor starts disabled and is not put into m_EnabledActors here; it does not step until
    // it gets into that array.
    actor->Disable(true);
    SortActors();
    return actor;
}

void ActorManager::RemoveActor(BaseCombatActor* client)
{
    // The scan goes on after a match, so that a second actor for the same client trips the
    // assertion. Each match is announced by an event, through the manager if there is one and
    // otherwise straight to OnEvent. When the event has shortened the array, the index steps back;
    // at index 0 the unsigned value wraps and the loop's increment brings it back to 0.
    Actor* found = nullptr;
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
    {
        Actor* a = m_Actors[i];
        if (a->GetClientActor() != client)
            continue;
        VESK_ASSERT_TEXT(found == nullptr, "a == NULL");
        found = a;
        if (m_Manager != nullptr)
            m_Manager->OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(a)),
                               utility::Variant::MakeDWORD(0));
        else
            OnEvent(0, utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(a)),
                    utility::Variant::MakeDWORD(0));
        // The event took the actor out of the array: look at the same index again.
        if (IndexOf(m_Actors, a) < 0)
            --i;
    }
    if (found == nullptr)
        return;
    RemoveFromQueues(found);
    // The removal event touches m_Actors only. The enabled array has to lose the pointer before
    // FreeActor, or the next pass would step a freed actor.
    const int32_t enabled = IndexOf(m_EnabledActors, found);
    if (enabled >= 0)
        m_EnabledActors.Erase(uint32_t(enabled));
    found->Detach();
    FreeActor(found);
}

Actor* ActorManager::FindActorById(uint32_t entityId) const
{
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
        if (m_Actors[i]->GetEntityId() == entityId)
            return m_Actors[i];
    return nullptr;
}

Actor* ActorManager::FindActorByEntity(BaseEntity* entity) const
{
    if (entity == nullptr)
        return nullptr;
    // The entity's own link is tried first and spares the scan. If the link is empty or is not an
    // Actor, the search below compares client addresses instead.
    if (auto* client = dynamic_cast<BaseActor*>(entity); client != nullptr && client->m_AIActor != nullptr)
        if (Actor* brain = dynamic_cast<Actor*>(client->m_AIActor))
            return brain;
    for (uint32_t i = 0; i < m_Actors.Size(); ++i)
    {
        Actor* a = m_Actors[i];
        if (static_cast<BaseEntity*>(a->GetClientActor()) == entity)
            return a;
    }
    return nullptr;
}

namespace
{
// Copies the candidates that pass the flags to the front of the output, in their given order, and
// stops when size is reached. With size 2, NEAR_ENABLED set and candidates A (disabled), B, C, it
// writes B and C and returns 2. Distances move with their actors, so both outputs share one index.
uint32_t FilterNear(Actor* const* found, const float* foundDistances, uint32_t count, Actor** actors,
                                  uint32_t size, uint32_t flags, float* distances)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < count && written < size; ++i)
    {
        Actor* a = found[i];
        if (a == nullptr)
            continue;
        if ((flags & ActorManager::NEAR_ENABLED) != 0 && a->IsDisabled())
            continue;
        // An actor without properties fails this test just like one whose mask lacks the bit.
        if ((flags & ActorManager::NEAR_PROPERTY_MASK) != 0 &&
            (a->GetProperties() == nullptr || (a->GetProperties()->m_Mask & 4u) == 0))
            continue;
        if ((flags & ActorManager::NEAR_LIVING) != 0 && a->IsDead())
            continue;
        actors[written] = a;
        if (distances != nullptr)
            distances[written] = foundDistances[i];
        ++written;
    }
    return written;
}
} // namespace

uint32_t ActorManager::FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                                      uint32_t size, uint32_t flags, const void* filterData, float* distances)
{
    return FindActorsNear(point, radius, halfHeight, actors, size, flags, filterData, distances, nullptr);
}

uint32_t ActorManager::FindActorsNear(const Vector3& point, float radius, float halfHeight, Actor** actors,
                                      uint32_t size, uint32_t flags, const void* filterData, float* distances,
                                      PortalPassCallback callback)
{
    // Callers reach this with counts from scripts and messages: more than the buffers hold is
    // taken as the most they hold.
    if (size > MAX_NEAR_ACTORS)
    {
        LogWarning("WARNING: FindActorsNear asked for <%u> actors; at most %u are returned", size, MAX_NEAR_ACTORS);
        size = MAX_NEAR_ACTORS;
    }
    // After the clamp, size fits the local buffers of 256 entries. No output array or a size of
    // zero gives no actors, without any query.
    if (actors == nullptr || size == 0)
        return 0;
    Actor* found[MAX_NEAR_ACTORS];
    float foundDistances[MAX_NEAR_ACTORS];
    uint32_t count = 0;
    if ((flags & NEAR_WORLD_RANGE) != 0)
    {
        WorldWrapper* world = m_Manager != nullptr ? m_Manager->GetComponent<WorldWrapper>() : nullptr;
        // The query may fill the whole buffer, not just size entries, because the nearest are
        // chosen afterwards. For three actors at 9, 4 and 6 with size 2 and no flags, the result
        // is those at 4 and 6. A missing world or a negative count is treated as none found.
        const int32_t n = world != nullptr ? world->FindActorsInRangeTraced(point, radius, found, int32_t(MAX_NEAR_ACTORS),
                                                                            callback, filterData, foundDistances)
                                           : 0;
        count = n > 0 ? std::min(uint32_t(n), MAX_NEAR_ACTORS) : 0;
        // Indices are sorted instead of the actors, which keeps each actor paired with its
        // distance. Distances 5, 2, 5 give the order 1, 0, 2: equal distances stay in the order
        // found.
        uint32_t order[MAX_NEAR_ACTORS];
        for (uint32_t i = 0; i < count; ++i)
            order[i] = i;
        std::stable_sort(order, order + count,
                         [&](uint32_t a, uint32_t b) { return foundDistances[a] < foundDistances[b]; });
        Actor* sorted[MAX_NEAR_ACTORS];
        float sortedDistances[MAX_NEAR_ACTORS];
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            Actor* a = found[order[i]];
            // An actor reported twice at the same distance, with nobody between the two entries,
            // is kept once. Without this he would take two places of the caller's buffer.
            if (kept > 0 && sorted[kept - 1] == a)
                continue;
            sorted[kept] = a;
            sortedDistances[kept] = foundDistances[order[i]];
            ++kept;
        }
        std::copy(sorted, sorted + kept, found);
        std::copy(sortedDistances, sortedDistances + kept, foundDistances);
        count = kept;
    }
    else
    {
        // This branch ignores the callback and filterData, and its result is not sorted by
        // distance. The search volume is a box: point (10, 5, 20) with radius 4 and half height 2
        // covers (6, 3, 16) to (14, 7, 24), so an actor near a corner can be returned although he
        // is farther away than the radius.
        IActorSpace* space = ComponentInSlot<IActorSpace>(m_Manager);
        Object* objects[MAX_NEAR_ACTORS];
        const Box3 box{{point.x - radius, point.y - halfHeight, point.z - radius},
                       {point.x + radius, point.y + halfHeight, point.z + radius}};
        const int32_t n = space != nullptr ? space->FindNpcsInBox(box, objects, int32_t(size)) : 0;
        count = n > 0 ? std::min(uint32_t(n), size) : 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            Object* o = objects[i];
            // The cast is made only after IsNpc has confirmed the kind. Other objects leave a null
            // entry, which FilterNear skips, so indices still match between the arrays.
            found[i] = o != nullptr && o->IsNpc() ? static_cast<Actor*>(o) : nullptr;
            foundDistances[i] = found[i] != nullptr ? HeightRuleDistance(point, found[i]->GetPositionRef()) : 0.0f;
        }
    }
    return FilterNear(found, foundDistances, count, actors, size, flags, distances);
}


} // namespace Vesk::kavrel::ai
