// The sense machine's life, its step and its vision: the player test of every active actor, the
// object scans, the watched-object, custom-object and pair tests on their timers, and the body
// ring that spreads the dead-body sight tests over the steps.
#include "AI/perception/AI_SenceMachine.h"

#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/perception/AI_SenceMachineParts.h"
#include "AI/perception/AI_SenseSpace.h"
#include "Core/AssertText.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

namespace sense
{

// Both ends of the range can come out, 0.0 and 1.0, so a test such as `Random01() < 0.5f` passes
// about half the time.
float Random01()
{
    return float(Rand()) / float(VESK_RAND_MAX);
}

// The bound must not be zero, since the result is a remainder by it; Shuffle passes 2 or more. A
// bound of 40000 exceeds the 32768 values of one draw, so a second draw widens the range to 2^30
// before the remainder is taken.
uint32_t RandomBelow(uint32_t bound)
{
    // 15 bits per draw, widened while the bound exceeds the range drawn so far.
    uint64_t value = uint64_t(Rand());
    uint64_t range = uint64_t(VESK_RAND_MAX) + 1;
    while (range < bound)
    {
        value = (value << 15) | uint64_t(Rand());
        range <<= 15;
    }
    return uint32_t(value % bound);
}

// Fisher-Yates in place: item k is swapped with one of the items 0 to k, itself included. A count
// of 0 or 1 leaves the array alone.
void Shuffle(uint32_t* items, uint32_t count)
{
    for (uint32_t k = 1; k < count; ++k)
        std::swap(items[k], items[RandomBelow(k + 1)]);
}

// An actor without a memory, or a manager without the memory manager component, answers false, so
// callers treat the object as not yet remembered and go on to test it. The register is checked for
// existence before it is searched.
bool MemoryHolds(Manager* manager, Actor* actor, uint32_t gameKind, const Object* object)
{
    BaseMemory* memory = actor->GetMemory();
    auto* kinds = manager != nullptr
                      ? dynamic_cast<KavrelMemoryManager*>(manager->GetComponentSlot(COMPONENT_MEMORY_MANAGER))
                      : nullptr;
    if (memory == nullptr || kinds == nullptr)
        return false;
    const uint32_t reg = kinds->GetGameRegister(gameKind);
    return memory->HasRegister(reg) && memory->FindByEntity(reg, object) != nullptr;
}

// The level travels in the event's time field, and the anchor is set to null.
void AppendEvent(Actor* actor, int32_t kind, const Vector3& position, int32_t value, int32_t flags, Object* object,
                 float level)
{
    Actor::Event event;
    event.kind = kind;
    event.position = position;
    event.value = value;
    event.flag = flags;
    event.object = object;
    event.anchor = nullptr;
    event.time = level;
    actor->AddEvent(event);
}

// Null stands for a variant that holds neither an actor nor an object; its pointer is then not
// read at all.
Object* ObjectOfVariant(const utility::Variant& value)
{
    if (value.Type != utility::Variant::VARIANT_TYPE_ACTOR && value.Type != utility::Variant::VARIANT_TYPE_OBJECT)
        return nullptr;
    return static_cast<Object*>(value.GetPointer());
}

Vector3 EyeOf(Actor* actor)
{
    return actor->GetHead().m_HeadState.Position;
}

} // namespace sense

using sense::Random01;

// An inactive timer fires at once, which gives the firing on the first test. Firing restarts the
// timer, so a true answer is used up by the caller that got it: ask once per step and keep the
// result if several actors need it.
bool SenseMachine::PacingTimer::Fire()
{
    if (timer.IsActive() && !(GetAITime() - timer.GetStartTime() > timer.GetLimit()))
        return false;
    timer.Start();
    return true;
}

SenseMachine::SenseMachine(Manager* manager) : IComponent(manager)
{
    // Queues and timers are indexed by sound type, so both arrays get the same size.
    m_SoundsEx.Resize(int32_t(NUM_SOUND_QUEUES));
    m_SoundTimers.Resize(int32_t(NUM_SOUND_QUEUES));
}

SenseMachine::~SenseMachine()
{
    ScopedLock lock(this);
    // The loop ends only because each call takes one box out of the array. The Space refers to the
    // boxes by pointer, so they have to be removed while this object still exists.
    while (m_BlockVisionBox.Size() > 0)
        RemoveBlockVisionBoxAt(m_BlockVisionBox.Size() - 1);
}

void SenseMachine::SetEventObserver(EventObserver observer, void* context)
{
    // Function and context change together under the lock, so Append can't call a new observer
    // with the old context. A null observer turns the reporting off.
    ScopedLock lock(this);
    m_Observer = observer;
    m_ObserverContext = context;
}

// Takes no lock itself: the caller must hold it, because the observer pair is read here. The
// observer gets neither the position nor the level.
void SenseMachine::Append(Actor* actor, int32_t kind, const Vector3& position, int32_t value, int32_t flags,
                          Object* object, float level)
{
    sense::AppendEvent(actor, kind, position, value, flags, object, level);
    if (m_Observer != nullptr)
        m_Observer(m_ObserverContext, actor, kind, value, flags, object);
}

ISenseSpace* SenseMachine::GetSpace() const
{
    return m_Manager != nullptr ? dynamic_cast<ISenseSpace*>(m_Manager->GetComponentSlot(COMPONENT_SPACE)) : nullptr;
}

void SenseMachine::UpdateAsync()
{
    ProcessSounds();
    ProcessActorEventDelays();
    UpdateVision();
}

// ---- vision -----------------------------------------------------------------------------------

void SenseMachine::UpdateVision()
{
    // Held for the whole step. The methods called below lock again, which works because the lock
    // is recursive.
    ScopedLock lock(this);
    auto* actors = m_Manager != nullptr
                       ? dynamic_cast<ActorManager*>(m_Manager->GetComponentSlot(COMPONENT_ACTOR_MANAGER))
                       : nullptr;
    // Both timers are asked once, before the loop, and the answers are shared by all actors. Asked
    // inside the loop, a timer would restart for the first actor and refuse the ones after it.
    const bool watch = m_WatchTimer.Fire();
    const bool custom = m_CustomTimer.Fire();
    // One player is tested per step, by all enabled actors. With two players the cursor goes 1, 0,
    // 1, so each of them is tested every second step.
    const uint32_t players = m_Manager != nullptr ? m_Manager->GetNumPlayers() : 0;
    // The cursor stays within the players there are now, also after a load or a removed player.
    m_PlayerCursor = players > 0 ? (m_PlayerCursor + 1) % players : 0;
    // Zero without an actor manager, which keeps every later use of the actors pointer from being
    // reached when it is null.
    const uint32_t count = actors != nullptr ? actors->NumEnabledActors() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Actor* actor = actors->GetEnabledActor(i);
        VESK_ASSERT_TEXT(actor != nullptr && !actor->IsDead(), "actor->IsDead() == false");
        VESK_ASSERT_TEXT(actor != nullptr && !actor->IsDisabled(), "actor->IsDisabled() == false");
        if (actor == nullptr)
            continue;
        actor->GetSense().UpdateJitter();
        if (players > 0)
            CheckPlayer(actor, m_Manager->GetPlayer(m_PlayerCursor));
        // Each actor joins with a chance of one half, so a firing of the timer costs about half of
        // the tests.
        if (watch && Random01() < 0.5f)
            CheckWatchedObject(actor);
        if (custom && Random01() < 0.5f)
            CheckCustomObjects(actor);
    }

    // Holds indices into the enabled actors, not pointers. After the shuffle the first
    // MAX_SCANNING_ACTORS are taken: with 20 awake actors, each has a chance of 6 in 20 to scan in
    // this step.
    BufArray<uint32_t, 255> awake;
    for (uint32_t i = 0; i < count; ++i)
        if (Actor* actor = actors->GetEnabledActor(i); actor != nullptr && !actor->IsSleeping())
            awake.PushBack(i);
    sense::Shuffle(awake.Begin(), awake.Size());
    for (uint32_t i = 0; i < std::min(MAX_SCANNING_ACTORS, awake.Size()); ++i)
        ScanObjects(actors->GetEnabledActor(awake[i]));

    if (m_PairTimer.Fire())
        CheckSeeCustomActorPairs();

    // Fire stands first so that the timer is tested and restarted in every step. The second
    // condition refills the ring early when it holds fewer pairs than one step can take.
    if (m_BodyTimer.Fire() || m_NumQueues < RING_TAKE_PER_STEP)
    {
        BufArray<uint32_t, 512> order;
        for (uint32_t i = 0; i < count; ++i)
            order.PushBack(i);
        sense::Shuffle(order.Begin(), order.Size());
        uint32_t calls = 0;
        for (uint32_t i = 0; i < order.Size() && calls < MAX_BODY_SCHEDULERS; ++i)
        {
            Actor* actor = actors->GetEnabledActor(order[i]);
            if (actor == nullptr || actor->IsSleeping())
                continue;
            // Only awake actors count towards the limit, so sleeping ones don't use up the places.
            // A false answer means a full ring, and the remaining actors would be refused too.
            ++calls;
            if (!ScheduleBodies(actor))
                break;
        }
    }
    ProcessBodyRing();
}

void SenseMachine::CheckPlayer(Actor* actor, Player* player)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr)
        return;
    ScopedLock lock(this);
    // The event is appended whether or not the player is seen, with 1 or 0 in its flags. A
    // sleeping actor, a dead or invisible player, the cheat and a null player all report 0.
    bool seen = false;
    const bool invisible = m_Manager != nullptr && m_Manager->IsCheatEnable(IManager::CHEAT_INVISIBLE);
    if (!invisible && player != nullptr && !actor->IsSleeping() && !player->IsDead() && !player->IsInvisible())
    {
        const uint32_t flags = (player->GetFlags() & Player::F_AT_WALL) != 0 ? 0x91u : 0x81u;
        // The actor's own cones are tested first; the block-vision boxes are consulted only for a
        // player that passed them.
        seen = actor->GetSense().CanSeePlayer(player, flags, 1.0f) &&
               CanSeeThrough(actor, sense::EyeOf(actor), player->GetSightPoint(), player);
    }
    Append(actor, Actor::EVENT_ENEMY_INFO, Vector3(0.0f, 0.0f, 0.0f), -1, seen ? 1 : 0, player, 0.0f);
}

void SenseMachine::ScanObjects(Actor* actor)
{
    if (actor == nullptr)
        return;
    ScopedLock lock(this);
    auto* objects = m_Manager != nullptr
                        ? dynamic_cast<ObjectsManager*>(m_Manager->GetComponentSlot(COMPONENT_OBJECTS_MANAGER))
                        : nullptr;
    const uint32_t count = objects != nullptr ? objects->GetNumObjects() : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* object = objects->GetObjectByIndex(i);
        // Bodies are left to the ring, and an object the actor already remembers as investigated
        // raises no further event.
        if (object == nullptr || object->IsBody() ||
            sense::MemoryHolds(m_Manager, actor, MEMORY_INVESTIGATED_ENTITY, object))
            continue;
        uint32_t flags = Sense::SEE_TRACE | Sense::SEE_TRACE_MODE;
        if (object->GetType() == Object::OBJECT_TYPE_GRENADE)
            flags |= Sense::SEE_WIDE;
        else if (object->GetType() == Object::OBJECT_TYPE_KNIFE)
            flags |= Sense::SEE_HALF_RANGE;
        if (actor->GetSense().CanSeeObject(object, flags, 1.0f) &&
            CanSeeThrough(actor, sense::EyeOf(actor), object->GetPositionRef(), nullptr))
            Append(actor, Actor::EVENT_SEE_OBJECT, Vector3(0.0f, 0.0f, 0.0f), int32_t(object->GetType()), 0,
                        object, 0.0f);
    }
}

bool SenseMachine::QueueBodyPair(Actor* actor, Object* body)
{
    ScopedLock lock(this);
    // Fullness is tested before the search for duplicates, so a full ring answers false even for a
    // pair it already holds.
    if (m_NumQueues >= RING_SIZE)
        return false;
    for (uint32_t i = 0; i < m_NumQueues; ++i)
    {
        const BodyPair& pair = m_Queue[(m_QueueHead + i) % RING_SIZE];
        if (pair.actor == actor && pair.body == body)
            return true;
    }
    // The free slot follows the last pair and wraps: with the head at 1020 and 10 pairs queued, it
    // is slot 1030 % 1024 = 6.
    m_Queue[(m_QueueHead + m_NumQueues) % RING_SIZE] = BodyPair{actor, body};
    ++m_NumQueues;
    return true;
}

bool SenseMachine::ScheduleBodies(Actor* actor)
{
    ScopedLock lock(this);
    if (m_NumQueues >= RING_SIZE)
        return false;
    if (actor == nullptr)
        return true;
    auto* objects = m_Manager != nullptr
                        ? dynamic_cast<ObjectsManager*>(m_Manager->GetComponentSlot(COMPONENT_OBJECTS_MANAGER))
                        : nullptr;
    const uint32_t count = objects != nullptr ? objects->GetNumObjects() : 0;
    const float range = actor->GetSense().GetCone(0).m_fRange;
    const Vector3 position = actor->GetPositionRef();
    const Vector3 look = actor->GetDirection();
    for (uint32_t i = 0; i < count; ++i)
    {
        Object* body = objects->GetObjectByIndex(i);
        if (body == nullptr || !body->IsBody())
            continue;
        const DeadBodyInfo* record = body->GetDeadBodyObject();
        if (record != nullptr && ((record->flags & DeadBodyInfo::F_HIDDEN) != 0 || record->light < 0.01f))
            continue;
        const Vector3 d = body->GetPositionRef() - position;
        // Distances are compared squared, which spares the root for bodies rejected early. The
        // limit lies 10 units beyond the range of cone 0: a range of 60 drops bodies farther than
        // 70.
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (d2 > (range + 10.0f) * (range + 10.0f))
            continue;
        // Beyond 100 units, bodies behind the actor are dropped. The dot product uses x and z
        // only, so height plays no part.
        if (d2 > 10000.0f && look.x * d.x + look.z * d.z < 0.0f)
            continue;
        if (d2 > 2500.0f)
        {
            const float distance = std::sqrt(d2);
            float t = 0.0f;
            if (distance > range)
                t = 1.0f;
            else if (distance >= 50.0f && range > 50.0f)
                t = (distance - 50.0f) / (range - 50.0f);
            if (Random01() > t)
                continue;
        }
        if (sense::MemoryHolds(m_Manager, actor, MEMORY_INVESTIGATED_BODY, body) ||
            sense::MemoryHolds(m_Manager, actor, MEMORY_STRANGE_BODY, body))
            continue;
        // Pairs queued before the ring filled up stay in it; only the rest of the scan is given
        // up.
        if (!QueueBodyPair(actor, body))
            return false;
    }
    return true;
}

void SenseMachine::ProcessBodyRing()
{
    ScopedLock lock(this);
    for (uint32_t taken = 0; taken < RING_TAKE_PER_STEP && m_NumQueues > 0; ++taken)
    {
        // Must be a copy, since the next line clears the slot. The pair leaves the ring before its
        // tests, so every skip below still uses up one of the step's takes.
        const BodyPair pair = m_Queue[m_QueueHead];
        m_Queue[m_QueueHead] = BodyPair{};
        m_QueueHead = (m_QueueHead + 1) % RING_SIZE;
        --m_NumQueues;
        Actor* actor = pair.actor;
        Object* body = pair.body;
        if (actor == nullptr || body == nullptr)
            continue;
        VESK_ASSERT_TEXT(!actor->IsDisabled(), "a->IsDisabled() == false");
        VESK_ASSERT_TEXT(!actor->IsDead(), "a->IsDead() == false");
        if (actor->IsDisabled() || actor->IsDead())
            continue;
        // Read again because the body may have been hidden or gone dark while the pair waited.
        // Here a body without a record is skipped as well.
        const DeadBodyInfo* record = body->GetDeadBodyObject();
        if (record == nullptr || (record->flags & DeadBodyInfo::F_HIDDEN) != 0 || record->light < 0.01f)
            continue;
        const Vector3 at = body->GetPositionRef();
        const Vector3 eye = sense::EyeOf(actor);
        // A box hides a body inside it only from an eye outside that same box; an actor standing
        // in the box can still see it.
        bool hidden = false;
        for (uint32_t b = 0; b < m_HideBodyBoxes.Size() && !hidden; ++b)
            hidden = sense::InsideBox(m_HideBodyBoxes[b].box, at) && !sense::InsideBox(m_HideBodyBoxes[b].box, eye);
        if (hidden)
            continue;
        // A valid light value scales the sight test: light 0.4 gives a factor of 0.4, while a
        // record without the flag uses 1.0.
        const float factor = (record->flags & DeadBodyInfo::F_LIGHT_VALID) != 0 ? record->light : 1.0f;
        const uint32_t flags = Sense::SEE_TRACE | Sense::SEE_HALF_RANGE | Sense::SEE_NO_TARGET_JITTER |
                               Sense::SEE_SCALED_RANGE | Sense::SEE_NEAR_WIDENING;
        if (actor->GetSense().CanSeeObject(body, flags, factor) && CanSeeThrough(actor, eye, at, nullptr))
            Append(actor, Actor::EVENT_SEE_BODY, at, -1, 0, body, 0.0f);
    }
}

// ---- purges -----------------------------------------------------------------------------------

bool SenseMachine::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if (kind < 0 || kind > 2)
        return true;
    Object* gone = sense::ObjectOfVariant(first);
    if (gone == nullptr)
        return true;
    // Script calls on the main thread may grow these arrays at any time: the purge holds the lock.
    ScopedLock lock(this);
    // The pointers are nulled in place rather than taken out, which keeps the ring's order and
    // count intact; ProcessBodyRing skips such pairs. Kind 0 clears bodies, kinds 1 and 2 clear
    // actors.
    for (uint32_t i = 0; i < m_NumQueues; ++i)
    {
        BodyPair& pair = m_Queue[(m_QueueHead + i) % RING_SIZE];
        if (kind == 0 && pair.body == gone)
            pair.body = nullptr;
        if (kind != 0 && static_cast<Object*>(pair.actor) == gone)
            pair.actor = nullptr;
    }
    // Runs from the back so that an erase doesn't disturb the indices still to be visited.
    for (uint32_t i = m_ActorEventDelays.Size(); i-- > 0;)
        if (static_cast<Object*>(m_ActorEventDelays[i].Receiver) == gone)
            m_ActorEventDelays.Erase(i);
    if (kind == 0 || kind == 1)
        for (uint32_t i = m_SeeCustomActorPairs.Size(); i-- > 0;)
            if (static_cast<Object*>(m_SeeCustomActorPairs[i].Receiver) == gone ||
                m_SeeCustomActorPairs[i].Source == gone)
                m_SeeCustomActorPairs.Erase(i);
    // Custom objects and the watched object are matched for kind 0 only; the other kinds leave
    // them as they are.
    if (kind == 0)
    {
        for (uint32_t i = m_CustomObjects.Size(); i-- > 0;)
            if (m_CustomObjects[i].pObject == gone)
                m_CustomObjects.Erase(i);
        if (m_WatchedObject == gone)
            m_WatchedObject = nullptr;
    }
    return true;
}

void SenseMachine::CompactMemory(int32_t level)
{
    ScopedLock lock(this);
    // Only the two low bits of the level count: level 4 does nothing, level 6 clears. A nonzero
    // busy count also leaves the queues untouched. Clearing drops sounds still waiting to be
    // processed, while delayed events stay.
    if (m_BusyCount.load() != 0 || (level & 3) == 0)
        return;
    m_Sounds.Clear();
    for (BufArray<SoundEx, 4>& queue : m_SoundsEx)
        queue.Clear();
}

} // namespace Vesk::kavrel::ai
