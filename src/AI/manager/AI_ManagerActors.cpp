// The manager's side of the actors and players: creating and removing actors, the AI players of
// the user's characters and the active one, the characters the user let go, and the world's
// services for actors: sounds, dead bodies, local alert groups and bullet effects.
#include <cmath>
#include <cstring>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Distance.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_DoorRegistry.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_SoundEvents.h"
#include "AI/manager/AI_SoundTypes.h"
#include "AI/manager/AI_WearForms.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/Log.h"
#include "Core/Rand.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;
using utility::VariantTableParams;

namespace
{

// A form of the manager's zones by its index, or null.
const ZoneForm* ZoneFormOf(IManager* manager, int32_t index)
{
    // The cast of an empty or foreign component slot gives null, so a level without a zone manager
    // answers like an unknown index, and callers need one null test for both.
    const auto* zones = dynamic_cast<const IZones*>(manager->GetComponentSlot(COMPONENT_ZONE_MANAGER));
    return zones != nullptr ? zones->GetForm(index) : nullptr;
}

// Flags of a body's dead-body record that decide whether it is noticed.
constexpr uint32_t BODY_NEVER_NOTICED = 0x1;
// Without this bit a body is noticed in its first seconds alone; with it IsBodyNoticedBy goes on
// to weigh room, distance and age.
constexpr uint32_t BODY_STILL_NOTICEABLE = 0x2;

IActorRoster* Actors(const Manager* manager)
{
    return dynamic_cast<IActorRoster*>(manager->GetComponentSlot(IActorRoster::ClassId));
}

// A non-null result proves that the roster exists, which is why callers go on to use Actors(this)
// without testing it again.
Actor* ActorOfEntity(const Manager* manager, BaseEntity* entity)
{
    IActorRoster* actors = Actors(manager);
    return actors != nullptr && entity != nullptr ? actors->FindActorByEntity(entity) : nullptr;
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

// ---- actors ---------------------------------------------------------------------------------

IActor* Manager::CreateActor(BaseEntity* entity, const VariantTableParams* params)
{
    // The creation lock is the outer one: RemoveActor, AddPlayer and RemovePlayer take it first
    // and the actors lock second. Taking the two in the opposite order elsewhere could deadlock.
    CriticalSectionGuard creation(m_CreationLock);
    IActorRoster* actors = Actors(this);
    auto* client = dynamic_cast<BaseCombatActor*>(entity);
    if (actors == nullptr || client == nullptr)
        return nullptr;
    Actor* actor = nullptr;
    if (params != nullptr)
    {
        // The roster takes a pointer it may write through, so it gets a local copy and the
        // caller's const table stays as it was.
        VariantTableParams copy(*params);
        actor = actors->CreateActor(client, &copy);
    }
    else
        actor = actors->CreateActor(client, nullptr);
    // The actor's clothes count as his form for whoever wears them later.
    if (auto* wear = dynamic_cast<IWearForms*>(GetComponentAt(this, COMPONENT_WEAR_FORM_MANAGER));
        wear != nullptr && actor != nullptr)
        wear->RegisterActor(actor);
    // The caller gets the roster's game interface of the actor, not the Actor itself; null means
    // that no actor was made.
    return actor != nullptr ? actors->GameInterfaceOf(actor) : nullptr;
}

void Manager::RemoveActor(BaseEntity* entity)
{
    CriticalSectionGuard creation(m_CreationLock);
    CriticalSectionGuard actorsLock(m_ActorsLock);
    IActorRoster* actors = Actors(this);
    if (auto* client = dynamic_cast<BaseCombatActor*>(entity); actors != nullptr && client != nullptr)
    {
        Actor* actor = actors->FindActorByEntity(entity);
        // The pending list holds plain pointers, and UpdatePendingActors would hand back an actor
        // that is gone. Walking from the end keeps the indices still to be visited valid after an
        // erase.
        if (actor != nullptr)
            for (uint32_t i = m_PendingActors.Size(); i-- > 0;)
                if (m_PendingActors[i] == actor)
                    m_PendingActors.Erase(i);
        // The interface has to be fetched while the actor still exists. After the removal it
        // serves as a value to compare, and is not followed.
        IActor* brain = actor != nullptr ? actors->GameInterfaceOf(actor) : nullptr;
        actors->RemoveActor(client);
        // The character forgets the brain that went (the level gave it to him when it made it).
        if (brain != nullptr && client->m_AIActor == brain)
            client->m_AIActor = nullptr;
    }
}

void Manager::SetActorFlagOn(BaseEntity* entity)
{
    // The sense is inverted: flag on means the actor is switched off, and SetActorFlagOff switches
    // it back on. An entity without an actor is ignored.
    if (Actor* actor = ActorOfEntity(this, entity))
        Actors(this)->SetSwitchedOff(actor, true);
}

void Manager::SetActorFlagOff(BaseEntity* entity)
{
    if (Actor* actor = ActorOfEntity(this, entity))
        Actors(this)->SetSwitchedOff(actor, false);
}

Actor* Manager::FindActorOf(BaseEntity* entity, Object** asObject) const
{
    Actor* actor = ActorOfEntity(this, entity);
    // The output is written in every case when it is asked for, so a caller never reads a stale
    // object after a failed search.
    if (asObject != nullptr)
        *asObject = actor != nullptr ? Actors(this)->ObjectOf(actor) : nullptr;
    return actor;
}

bool Manager::IsPlayerEntity(const Actor* actor) const
{
    if (actor == nullptr || m_NumPlayers == 0)
        return false;
    const IActorRoster* actors = Actors(this);
    if (actors == nullptr)
        return false;
    // Actor and player are matched through the entity they share, so an AI actor counts as a
    // player as long as a player is registered for the same character.
    const BaseEntity* entity = actors->ClientOf(actor);
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
        if (m_Player[i] != nullptr && m_Player[i]->GetActorEntity() == entity)
            return true;
    return false;
}

// ---- players --------------------------------------------------------------------------------

IManager::PlayerPair Manager::AddPlayer(BaseEntity* entity, const VariantTableParams* params,
                                        bool createActor, bool startIdle)
{
    // An empty pair stands for every refusal: a null entity, an entity that already has a player,
    // a full table or a failed allocation. A second call for the same entity therefore does not
    // give back the first player.
    if (entity == nullptr)
        return {};
    CriticalSectionGuard creation(m_CreationLock);
    CriticalSectionGuard actorsLock(m_ActorsLock);
    if (FindPlayer(entity) != nullptr)
        return {};
    // The level decides how many player characters it has: a fifth is refused, not trusted.
    if (m_NumPlayers >= MAX_PLAYERS)
    {
        LogWarning("WARNING: AI player refused: a level has at most %u players", MAX_PLAYERS);
        return {};
    }
    Player* player = utility::new_static<Player>(entity, this, m_NumPlayers);
    if (player == nullptr)
        return {};
    m_Player[m_NumPlayers++] = player;
    // The spawn event is not sent from here: the next Update broadcasts it for each queued player
    // and then sets the count to zero.
    if (m_NumSpawnPlayer < int32_t(MAX_PLAYERS))
        m_SpawnPlayer[m_NumSpawnPlayer++] = player;
    PlayerPair result;
    result.player = player;

    // With createActor a new actor is made and returned in the pair. Without it, an actor the
    // entity already has merely takes the "Player" properties, and result.actor stays null.
    IActorRoster* actors = Actors(this);
    if (createActor)
    {
        auto* client = dynamic_cast<BaseCombatActor*>(entity);
        if (actors != nullptr && client != nullptr)
        {
            // The defaults go in first and the caller's parameters after them, so the order
            // decides which value is set last for a name found in both.
            VariantTableParams own;
            own.Set("AI_Logic", Variant::MakeString("Player"));
            own.Set("AI_ProtectAutoEnable", Variant::MakeBool(true));
            own.Set("AI_WatchActors", Variant::MakeBool(true));
            // The cast to Object* matters: the events and messages about players carry that same
            // type, so the pointers stay comparable.
            own.Set("AI_FriendPlayer",
                    Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player)));
            own.Set("AI_MaxHeadAngle", Variant::MakeFloat(0.6108652f));
            own.Set("AI_DisableHeadPitch", Variant::MakeBool(true));
            own.Set("AI_HeadVelocityCoeff", Variant::MakeFloat(3.0f));
            if (params != nullptr)
                for (uint32_t i = 0; i < params->Size(); ++i)
                    own.Set((*params)[i].name, (*params)[i].value);
            if (Actor* actor = actors->CreateActor(client, &own))
            {
                if (startIdle)
                {
                    VariantTableParams idle;
                    for (const auto& [key, value] : {std::pair{"Can Speak", false},
                                                     {"Manual head", true},
                                                     {"Can Smoke", false},
                                                     {"Can Patrol Point", false},
                                                     {"Can idle animation", true},
                                                     {"Neutral Fire Policy Always", true},
                                                     {"Return spawn place", false},
                                                     {"Look watch actor", false},
                                                     {"Restore spawn direction", false},
                                                     {"Base actor idle", true},
                                                     {"Can use anchors", false}})
                        idle.Set(key, Variant::MakeBool(value));
                    actors->RunTask(actor, "TASK_IDLE", &idle);
                }
                // A failed actor creation leaves this null while the player remains registered, so
                // callers have to test the two halves of the pair separately.
                result.actor = actors->GameInterfaceOf(actor);
                // GetPlayerActor answers from this table. It is keyed by the player's own index,
                // not by his place in m_Player, and RemovePlayer clears it by the same key.
                m_PlayerActors[player->GetIndex() < MAX_PLAYERS ? player->GetIndex() : 0] = actor;
            }
        }
    }
    else if (Actor* actor = actors != nullptr ? actors->FindActorByEntity(entity) : nullptr)
        actors->UseProperties(actor, "Player");
    return result;
}

void Manager::RemovePlayer(BaseEntity* entity)
{
    // The player is taken out of every list first, then announced as gone, then released by the
    // level, and freed last, so that nobody who hears of the removal is handed freed memory.
    CriticalSectionGuard creation(m_CreationLock);
    CriticalSectionGuard actorsLock(m_ActorsLock);
    for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
    {
        Player* player = m_Player[i];
        if (player == nullptr || player->GetActorEntity() != entity)
            continue;
        // This comes while the player is still whole, since the switch looks up his actor.
        // SwitchActivePlayer enters the actors lock already held here, so the lock must allow its
        // owning thread to enter again.
        if (m_ActivePlayer == player)
            SwitchActivePlayer(nullptr);
        // The later players move down to keep the table dense. Removing place 1 of three copies
        // place 2 into it, empties place 2 and leaves a count of 2.
        for (uint32_t j = i; j + 1 < m_NumPlayers && j + 1 < MAX_PLAYERS; ++j)
            m_Player[j] = m_Player[j + 1];
        m_Player[m_NumPlayers - 1] = nullptr;
        --m_NumPlayers;
        // A player removed before the next Update must not be announced as spawned. After a
        // removal s stays put, because the following entry has moved into its place.
        for (int32_t s = 0; s < m_NumSpawnPlayer;)
            if (m_SpawnPlayer[s] == player)
            {
                for (int32_t t = s; t + 1 < m_NumSpawnPlayer; ++t)
                    m_SpawnPlayer[t] = m_SpawnPlayer[t + 1];
                m_SpawnPlayer[--m_NumSpawnPlayer] = nullptr;
            }
            else
                ++s;
        // Update resets the count but leaves the old pointers behind it, so the unused tail can
        // still name this player and is cleared as well.
        for (uint32_t s = uint32_t(m_NumSpawnPlayer); s < MAX_PLAYERS; ++s)
            if (m_SpawnPlayer[s] == player)
                m_SpawnPlayer[s] = nullptr;
        const uint32_t index = player->GetIndex();
        // Just the link is dropped; the actor made for the player is not removed here.
        if (index < MAX_PLAYERS)
            m_PlayerActors[index] = nullptr;
        const Variant subject =
            Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player));
        // The player has already left m_Player, so the broadcast reaches the components and the
        // remaining players but not him. The destroyed event goes last and also makes OnEvent drop
        // the queued messages that concern him.
        OnEvent(AI_EVENT_PLAYER_REMOVED, subject, Variant::MakeDWORD(0));
        OnEvent(AI_EVENT_OBJECT_DESTROYED, subject, Variant::MakeDWORD(0));
        // The level holds the player's interface for his character's control (and a script may
        // remove the player behind the level's back): it lets go before the player is freed.
        if (GetLevel() != nullptr)
            GetLevel()->OnPlayerRemoved(entity);
        utility::delete_static<Player>(player);
        // The loop must end here, as its table has shifted. Nothing is missed, because AddPlayer
        // refuses a second player for the same entity.
        return;
    }
}

void Manager::SetActivePlayer(BaseEntity* entity)
{
    // An entity that is no AI player acts like null: the manager is left without an active player.
    SwitchActivePlayer(entity != nullptr ? FindPlayer(entity) : nullptr);
}

void Manager::SwitchActivePlayer(Player* player)
{
    // Choosing the current player again does nothing, but a null player is not filtered: it
    // broadcasts the event even when none was active.
    if (player != nullptr && player == m_ActivePlayer)
        return;
    Player* old = m_ActivePlayer;
    // The new player is stored before the event goes out, so a listener that asks the manager for
    // the active player sees the new one.
    m_ActivePlayer = player;
    // Actors lock first, components lock second, the same order as in UpdateAsync.
    CriticalSectionGuard actorsLock(m_ActorsLock);
    CriticalSectionGuard componentsLock(m_ComponentsLock);
    OnEvent(AI_EVENT_ACTIVE_PLAYER, Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, nullptr),
            Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player)));
    if (old != nullptr)
        if (Actor* actor = ActorOfEntity(this, old->GetActorEntity()))
        {
            // The character left behind is tried at once, so one that nothing holds goes back to
            // the AI in this call. Otherwise he stays in the list and Update tries him again each
            // frame.
            m_PendingActors.PushBack(actor);
            UpdatePendingActors();
        }
    if (player != nullptr)
        if (Actor* actor = ActorOfEntity(this, player->GetActorEntity()))
        {
            // The user may return to a character who is still waiting, for example one carrying a
            // body. He has to leave the list, or a later UpdatePendingActors would give him back
            // to the AI while the user controls him.
            for (uint32_t i = 0; i < m_PendingActors.Size(); ++i)
                if (m_PendingActors[i] == actor)
                {
                    m_PendingActors.Erase(i);
                    break;
                }
            Actors(this)->HandOver(actor);
        }
}

Manager::CharacterHold Manager::GetCharacterHold(Actor* actor) const
{
    CharacterHold hold;
    // A null actor or a missing roster yields a hold with nothing set.
    const IActorRoster* actors = actor != nullptr ? Actors(this) : nullptr;
    if (BaseCombatActor* client = actors != nullptr ? actors->ClientOf(actor) : nullptr)
        hold.carriesBody = client->m_PickupBody != nullptr;
    return hold;
}

void Manager::UpdatePendingActors()
{
    IActorRoster* actors = Actors(this);
    for (uint32_t i = m_PendingActors.Size(); actors != nullptr && i-- > 0;)
    {
        Actor* actor = m_PendingActors[i];
        const CharacterHold hold = GetCharacterHold(actor);
        const bool released = actors->HandBack(actor, hold.climbing, hold.carriesBody, hold.specialMove);
        // An actor in a special movement stays listed even when HandBack reports success, so he is
        // handed back again on a later pass.
        if (released && !hold.specialMove)
        {
            // The last entry fills the gap, which is sound because the walk runs downwards: in a
            // list A, B, C, releasing B moves C into place 1, and C has already been visited.
            m_PendingActors[i] = m_PendingActors[m_PendingActors.Size() - 1];
            m_PendingActors.PopBack();
        }
    }
}

int32_t Manager::FindTask(BaseEntity* /*entity*/, const char* /*taskName*/)
{
    // Every task kind answers the value query with -1, whatever task the actor runs.
    return -1;
}

bool Manager::CanOrderSubordinate(BaseEntity* entity)
{
    // This bit is part of INITIAL_FLAGS, so orders are allowed until something clears it.
    if ((m_Flags & F_SUBORDINATE_ORDERS) == 0)
        return false;
    Actor* actor = ActorOfEntity(this, entity);
    if (actor == nullptr)
        return false;
    // The player's form must be one that gives orders.
    if (m_ActivePlayer == nullptr || m_ActivePlayer->GetZoneFormId() < 0)
        return false;
    // The form belongs to the active player, who gives the order, not to the entity asked about.
    // That entity's actor has the last word through TakesOrdersFrom.
    const ZoneForm* form = ZoneFormOf(this, m_ActivePlayer->GetZoneFormId());
    if (form == nullptr || (form->flags & ZoneForm::F_ORDER_SUBORDINATE) == 0)
        return false;
    return Actors(this)->TakesOrdersFrom(actor, static_cast<const Object*>(m_ActivePlayer));
}

bool Manager::IsCivilian(BaseEntity* entity)
{
    Actor* actor = ActorOfEntity(this, entity);
    // No actor, no zone manager and an unknown form all end in null, and so count as not civilian.
    const ZoneForm* form = actor != nullptr ? ZoneFormOf(this, Actors(this)->FormOf(actor)) : nullptr;
    return form != nullptr && (form->flags & ZoneForm::F_SCORE_CIVILIAN) != 0;
}

void Manager::AddDoor(::Vesk::kavrel::BaseDoor* door)
{
    if (door == nullptr)
        return;
    // Without a door registry the door is dropped silently.
    if (IDoorRegistry* rooms = dynamic_cast<IDoorRegistry*>(GetComponentAt(this, IDoorRegistry::ClassId)))
        rooms->RegisterDoor(door);
}

// ---- sounds ---------------------------------------------------------------------------------

namespace
{
// A default radius (0..3) of a sound type index: its description's, or the default
// description's while it has none (or while the level has no sound type manager).
float DefaultSoundRadius(const IManager* manager, uint32_t type, int32_t which)
{
    // The index into the radii is not checked here. AddSoundEvent passes 0, and AddSoundEventEx
    // refuses anything outside 0 to 3 before it calls.
    auto* types = dynamic_cast<ISoundTypes*>(manager->GetComponentSlot(COMPONENT_SOUND_TYPE_MANAGER));
    if (types == nullptr)
        return ISoundTypes::Description().fDefaultRadius[which];
    const ISoundTypes::Description& d =
        types->HasDescriptionByIndex(type) ? types->GetDescriptionByIndex(type) : types->GetDefaultDescription();
    return d.fDefaultRadius[which];
}

ISoundEvents* SenseMachineOf(const IManager* manager)
{
    return dynamic_cast<ISoundEvents*>(manager->GetComponentSlot(ISoundEvents::ClassId));
}
} // namespace

void Manager::AddSoundEvent(const Vector3& position, float radius, uint32_t type)
{
    // A radius of -1 takes the sound type's first default radius; a radius that is neither
    // positive nor that is refused here.
    if (radius == -1.0f)
        radius = DefaultSoundRadius(this, type, 0);
    // The test runs after the default has been looked up, so a sound type whose default radius is
    // 0 is refused too. Written as a negated comparison, it also catches NaN.
    if (!(radius > 0.0f))
    {
        LogWarning("WARNING: Sound event of type %u refused: radius %g", type, double(radius));
        return;
    }
    if (ISoundEvents* senses = SenseMachineOf(this))
        senses->AddSound(Sound{position, radius, type});
}

void Manager::AddSoundEventEx(const Vector3& position, float radius, uint32_t type, const void* info)
{
    if (info == nullptr)
        return;
    // The caller must pass a SoundEventInfo: the pointer arrives untyped and the cast cannot check
    // it.
    const auto* record = static_cast<const SoundEventInfo*>(info);
    // The condition picks one of the sound type's four default radii.
    if ((record->flags & SoundEventInfo::F_DEFAULT_RADIUS) != 0 &&
        (record->cond < 0 || record->cond >= int32_t(SoundEventInfo::NUM_RADII)))
    {
        LogWarning("WARNING: Sound event of type %u refused: radius %d of 4", type, record->cond);
        return;
    }
    // The flag overrides whatever radius the caller gave. Unlike in AddSoundEvent, -1 has no
    // special meaning here: without the flag it is refused below.
    if ((record->flags & SoundEventInfo::F_DEFAULT_RADIUS) != 0)
        radius = DefaultSoundRadius(this, type, record->cond);
    if (!(radius > 0.0f))
    {
        LogWarning("WARNING: Sound event of type %u refused: radius %g", type, double(radius));
        return;
    }
    // The condition has done its work by picking the radius and is not passed on; flags and
    // interval travel with the sound.
    SoundEx sound;
    sound.position = position;
    sound.fRadius = radius;
    sound.type = type;
    sound.flags = record->flags;
    sound.interval = record->interval;
    sound.spare = 0;
    if (ISoundEvents* senses = SenseMachineOf(this))
        senses->AddSoundEx(sound);
}

// ---- dead bodies ----------------------------------------------------------------------------

float Manager::GetBodyVisibility(BaseEntity* entity)
{
    auto* objects = dynamic_cast<IObjectRegistry*>(GetComponentSlot(COMPONENT_OBJECTS_MANAGER));
    const DeadBodyInfo* record =
        objects != nullptr && entity != nullptr ? objects->FindDeadBody(entity) : nullptr;
    // A body without a record counts as fully lit, the opposite extreme from hidden.
    return record != nullptr ? record->light : 1.0f;
}

bool Manager::IsBodyHidden(BaseEntity* entity)
{
    auto* objects = dynamic_cast<IObjectRegistry*>(GetComponentSlot(COMPONENT_OBJECTS_MANAGER));
    const DeadBodyInfo* record =
        objects != nullptr && entity != nullptr ? objects->FindDeadBody(entity) : nullptr;
    if (record == nullptr)
        return false;
    ISoundEvents* senses = SenseMachineOf(this);
    // The record's position is tested, not the entity's current one.
    if (senses != nullptr && senses->IsBodyHidden(record->position))
        return true;
    // The comparison is strict: with a threshold of 0.1, a light of 0.05 hides the body and a
    // light equal to the threshold does not.
    return m_BodyHiddenThreshold > record->light || (record->flags & DeadBodyInfo::F_HIDDEN) != 0;
}

bool Manager::IsBodyNoticedBy(const BodyNotice& n)
{
    // This bit is tested first, so it overrules even the fresh-body rule below.
    if ((n.flags & BODY_NEVER_NOTICED) != 0)
        return false;
    // A fresh body is noticed whatever the distance, even with no observer. At an age of 3 seconds
    // an alarmed actor still notices it by this rule, while a calm one or the player has to pass
    // the tests that follow.
    const float fresh = n.byActor && n.actorAlarmed ? 4.0f : 1.0f;
    if (fresh > n.age)
        return true;
    if ((n.flags & BODY_STILL_NOTICEABLE) == 0 || !n.hasObserver)
        return false;
    // Sharing the room settles the matter here. Under 100 units an actor notices a body of
    // whatever age, the player just one younger than 20 seconds.
    if (n.sameRoom)
        return n.toBody < 100.0f && (n.byActor || n.age < 20.0f);
    // Each factor falls from 1 to 0 with distance or age. The clamps are needed for the product:
    // at distance 300 and age 120, f1 and f3 would both be -1 and multiply to 1, a noticed body.
    const float f1 = Clamp01(1.0f - n.toBody / 150.0f);
    const float f2 = Clamp01(1.0f - n.toRecord / 50.0f);
    const float f3 = Clamp01(1.0f - n.age / 60.0f);
    const float a = f3 * f1;
    // Distance 60 and age 15 give 0.6 * 0.75 = 0.45, which is noticed; at age 30 the product is
    // 0.3 and is not. Being less than 30 from the record's position is enough by itself, whatever
    // the age.
    return (a > f2 ? a : f2) > 0.4f;
}

bool Manager::IsBodyNoticed(const Object* body, const Actor* actor) const
{
    // A body without a dead-body record, or whose record's clock never started, is not noticed.
    if (body == nullptr || !body->IsBody())
        return false;
    const DeadBodyInfo* record = body->GetDeadBodyObject();
    if (record == nullptr || !record->timer.IsActive())
        return false;
    BodyNotice n;
    n.age = record->timer.GetTime();
    n.flags = record->flags;
    n.byActor = actor != nullptr;
    const IActorRoster* actors = actor != nullptr ? Actors(this) : nullptr;
    if (actor != nullptr && actors == nullptr)
        return false;
    n.actorAlarmed = actor != nullptr && actors->AttentionOf(actor) == ATTENTION_ALARM;
    // An actor looks on behalf of the player he has as his enemy; with no actor the active player
    // is the observer himself.
    Player* reference = actor != nullptr ? actors->EnemyPlayerOf(actor) : m_ActivePlayer;
    Vector3 observer{0.0f, 0.0f, 0.0f};
    if (reference == nullptr)
        n.hasObserver = false;
    else if (actor != nullptr)
    {
        // The actor's eye: its NPC's head position, while the head has one.
        const Vector3* eye = actors->EyeOf(actor);
        if (eye == nullptr)
            n.hasObserver = false;
        else
            observer = *eye;
    }
    else
        observer = reference->GetPositionRef();
    if (n.hasObserver)
    {
        // The room compared is the reference player's even when an actor looks, while both
        // distances are measured from the actor's eye. Without an observer these fields keep their
        // defaults, and IsBodyNoticedBy returns before reading them.
        n.sameRoom = reference->GetRoom() == body->GetRoom();
        n.toBody = AIDistance(observer, body->GetPositionRef());
        n.toRecord = AIDistance(observer, record->position);
    }
    return IsBodyNoticedBy(n);
}

// ---- alert groups ---------------------------------------------------------------------------

void Manager::RaiseAlertGroup(uint32_t group, uint32_t caller)
{
    if (group >= MAX_ALERT_GROUPS)
    {
        LogWarning("WARNING: Alert group %u refused: groups are 0 to %u", group, MAX_ALERT_GROUPS - 1);
        return;
    }
    // The group is not marked active here, as the level is merely asked to act. Until
    // SetAlertGroup marks it, another call dispatches the action again.
    if (m_AlertActive[group] != 0 || (m_Flags & F_LOCAL_ALERTS_DISABLED) != 0)
        return;
    if (m_Level != nullptr)
        m_Level->DispatchAlertAction(2, group, caller);
}

void Manager::SetAlertGroup(uint32_t group, bool on, float duration)
{
    if (group >= MAX_ALERT_GROUPS)
    {
        LogWarning("WARNING: Alert group %u refused: groups are 0 to %u", group, MAX_ALERT_GROUPS - 1);
        return;
    }
    m_AlertActive[group] = on ? 1 : 0;
    utility::Timer& timer = m_AlertTimers[group];
    // A timer restored from a saved game may still be connected to the clock it waits for, so it
    // lets go before being started or stopped.
    timer.Disconnect();
    // A duration of 0 or less sets no limit: the timer stays stopped, ExpireAlertGroups skips the
    // group, and it remains on until it is turned off.
    if (on && duration > 0.0f)
    {
        timer.Start();
        m_AlertDurations[group] = duration;
    }
    else
        timer.Stop();
    if (IActorRoster* actors = Actors(this))
        actors->OnAlertGroup(group, on);
}

void Manager::SetAlertsDisabled(bool disabled)
{
    // Allowing alerts again does not bring back the groups that were turned off when they were
    // disabled.
    if (!disabled)
    {
        m_Flags &= ~F_LOCAL_ALERTS_DISABLED;
        return;
    }
    // The bit is set before the groups go down, so a RaiseAlertGroup made in response to the loop
    // is already refused.
    m_Flags |= F_LOCAL_ALERTS_DISABLED;
    for (uint32_t group = 0; group < MAX_ALERT_GROUPS; ++group)
        if (m_AlertActive[group] != 0)
            SetAlertGroup(group, false, 0.0f);
    if ((m_Flags & F_GLOBAL_ALERT) != 0)
        PostMessage(MSG_GLOBAL_ALERT, nullptr, nullptr);
}

utility::Timer* Manager::GetAlertTimer(uint32_t group)
{
    return group < MAX_ALERT_GROUPS ? &m_AlertTimers[group] : nullptr;
}

void Manager::ExpireAlertGroups()
{
    IActorRoster* actors = Actors(this);
    for (uint32_t group = 0; group < MAX_ALERT_GROUPS; ++group)
    {
        utility::Timer& timer = m_AlertTimers[group];
        if (m_AlertActive[group] == 0 || !timer.IsActive() || !(timer.GetTime() > m_AlertDurations[group]))
            continue;
        // The timer is left running, so an overdue group is asked about again on each call until
        // its actors have no reason left.
        if (actors != nullptr && actors->HasAlertReason(group))
            continue;
        if (m_Level != nullptr)
            m_Level->DispatchAlertAction(3, group, 0);
        // Stopping the timer makes the request go out once. The group itself stays marked active
        // until SetAlertGroup turns it off.
        timer.Stop();
    }
}

// ---- bullet effects -------------------------------------------------------------------------

void Manager::ProcessBulletEffects()
{
    CriticalSectionGuard actorsLock(m_ActorsLock);
    IActorRoster* actors = Actors(this);
    // The space index is looked up only when there is a roster, so a non-null space implies
    // non-null actors. Without it both searches find nobody, and the roster is not touched below.
    auto* space = actors != nullptr ? dynamic_cast<ISpaceIndex*>(GetComponentSlot(COMPONENT_SPACE)) : nullptr;
    for (uint32_t e = 0; e < m_BulletEffects.Size(); ++e)
    {
        const BulletEffectInfo& info = m_BulletEffects[e];
        const Vector3& end = info.end;
        const Vector3& dir = info.direction;
        const Vector3& start = info.start;
        const float length = (end - start).GetLength();
        // This reach serves a shot whose start and end coincide; otherwise the shot's own length
        // replaces it.
        float reach = 200.0f;
        if (length > 1e-6f)
        {
            Object* near[16];
            const Vector3 half(30.0f, 10.0f, 30.0f);
            const int32_t n =
                space != nullptr ? space->FindNpcsInBox(Box3{end - half, end + half}, near, 16) : 0;
            for (int32_t i = 0; i < n; ++i)
            {
                Actor* actor = actors->ActorOf(near[i]);
                if (actor == nullptr)
                    continue;
                const Vector3 to = near[i]->GetPositionRef() - end;
                const float d = to.GetLength();
                // This close to the hit no line of sight is needed.
                if (d < 5.0f)
                {
                    actors->AddBulletEvent(actor, end);
                    continue;
                }
                // Farther away the actor must see a point just short of the hit towards itself.
                const Vector3 u = d > 1e-6f ? to / d : to;
                // The step is a quarter of the shot's length, at most 2: a shot of 4 gives 1, a
                // shot of 40 gives 2. As the actor is at least 5 away here, the point never passes
                // him.
                const float step = 0.25f * length < 2.0f ? 0.25f * length : 2.0f;
                if (actors->CanSeePoint(actor, end + u * step))
                    actors->AddBulletEvent(actor, end);
            }
            reach = length;
        }
        // Along the shot and two lines 2 to each side of it, at most 16 actors in all.
        Object* found[16];
        // The three searches share one buffer: each writes behind the results of the one before
        // and may use just the room that is left.
        int32_t count = 0;
        // This vector is horizontal and at right angles to the shot: a direction of (0, 0, 1)
        // gives (-2, 0, 0). It has length 2 for a level shot and shrinks as the shot gets steeper.
        const Vector3 side(-dir.z * 2.0f, 0.0f, dir.x * 2.0f);
        const Vector3 starts[3] = {start, start + side, start - side};
        for (const Vector3& from : starts)
            if (space != nullptr && count < 16)
                count += space->FindActorsOnSegment(from, dir * reach, found + count, 16 - count);
        for (int32_t i = 0; i < count; ++i)
        {
            // More than one of the three lines can find the same actor; he is handled at his first
            // place in the buffer and skipped afterwards.
            bool seen = false;
            for (int32_t j = 0; j < i && !seen; ++j)
                seen = found[j] == found[i];
            Actor* actor = seen ? nullptr : actors->ActorOf(found[i]);
            if (actor == nullptr)
                continue;
            const Vector3 rel = found[i]->GetPositionRef() - end;
            // For a direction of length 1 this is the actor's distance from the line of the shot.
            // With direction (0, 0, 1) and an offset of (3, 0, -10) it is 3, however far along the
            // line he stands.
            const float distance = rel.Cross(dir).GetLength();
            if (!(distance < 6.5f))
                continue;
            // The mask keeps the draw within 0 to 32767, so the result runs from -distance to just
            // under +distance: for 3, from -3 to 2.9994.
            auto draw = [distance]
            { return (2.0f * 0.9999f * float(Rand() & 0x7FFF) / 32767.0f - 1.0f) * distance; };
            // Separate statements fix the order of the draws. As arguments of one constructor call
            // they could be evaluated in a different order and use up the random sequence
            // differently.
            const float z = draw();
            const float y = draw();
            const float x = draw();
            Vector3 jitter(x, y, z);
            const float len = jitter.GetLength();
            // After this the event lies one unit from the actor in a random direction. An actor
            // exactly on the line draws zeros, is not divided, and gets the event at his own
            // position.
            if (len > 1e-6f)
                jitter = jitter / len;
            actors->AddBulletEvent(actor, found[i]->GetPositionRef() + jitter);
        }
    }
    // Emptying the list while the actors lock is still held ends the batch, so no shot is reported
    // twice.
    m_BulletEffects.Clear();
}

} // namespace Vesk::kavrel::ai
