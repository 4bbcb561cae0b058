// What the manager does with each message the game posts to the AI: the players' clothing,
// forms, zones, lock picking, waits and decamouflage actions, the entities that appear and go,
// the actors' damage, darts, deaths and switches, the bodies, the global states, the takedowns,
// the blows and the light switches. HandleMessage gives back every record a message carries,
// whatever its handler did with it; a message that names no player, actor, object or record
// of the kind its handler reads is dropped with a warning.
#include "AI/manager/AI_ManagerMessages.h"

#include <cmath>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_WearForms.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

// ---- the rules that stand alone -------------------------------------------------------------

namespace messages
{

uint8_t DartHitFlags(uint32_t damageKind, float heading, const Vector3& damage)
{
    if (damageKind != DART_NECK && damageKind != DART_HEAD)
        return DART_ELSEWHERE;
    const utility::Angle facing(heading);
    const utility::Angle hit(damage);
    const float d = utility::Angle::Difference(facing, hit);
    const float s = facing.GetRotateDirection(hit) == utility::Angle::RIGHT ? d : -d;
    return s > 0.0f ? DART_FROM_RIGHT : DART_FROM_LEFT;
}

bool LightOffReaches(const Vector3& actor, int32_t actorRoom, const Vector3& light, int32_t lightRoom)
{
    const Vector3 d = actor - light;
    // Inside the band the height is left out, so a small step between actor and light does not add
    // to the distance. For d of (3, y, 4) the result is 5 while y is inside the band, and the root
    // of 25 + y*y outside it. Both ends of the band are exclusive.
    const float distance = d.y > -LIGHT_FLAT_BAND && d.y < LIGHT_FLAT_BAND ? std::sqrt(d.x * d.x + d.z * d.z)
                                                                           : d.GetLength();
    // Up to LIGHT_NEAR the rooms do not matter; beyond it both must have the same room id. No
    // upper limit on distance is set here, so the caller has to bound the search if it needs one.
    if (distance > LIGHT_NEAR && actorRoom != lightRoom)
        return false;
    // An actor above the light is not reached however near he is: at height 2.0 with the light at
    // 1.9 the answer is false. Equal heights pass.
    return actor.y <= light.y;
}

} // namespace messages

namespace
{

// The record a value carries when it is one of the class the handler reads, of that class's
// size; else null.
template <class T> T* RecordOf(const Variant& value)
{
    // The type is tested first because the pointer means a message record only for this type; the
    // dynamic_cast below would otherwise follow an address of another kind.
    if (value.Type != Variant::VARIANT_TYPE_MSG_DATA || value.GetPointer() == nullptr)
        return nullptr;
    auto* record = dynamic_cast<T*>(value.GetMsgData());
    // dynamic_cast also lets a class derived from T through. The size test turns such a record
    // away when its szLength differs from sizeof(T), so a sender must fill szLength in.
    return record != nullptr && record->szLength == sizeof(T) ? record : nullptr;
}

} // namespace

// ---- dispatch -------------------------------------------------------------------------------

Actor* Manager::ActorOfValue(const Variant& value) const
{
    // This address is compared and not followed, so a message naming an actor that has since gone
    // gets null and does not touch freed memory. Handlers rely on this before they use an actor
    // from a message.
    const void* named = value.GetPointer();
    const auto* actors = dynamic_cast<const IActorRoster*>(m_Components[COMPONENT_ACTOR_MANAGER]);
    if (named == nullptr || actors == nullptr ||
        (value.Type != Variant::VARIANT_TYPE_ACTOR && value.Type != Variant::VARIANT_TYPE_OBJECT))
        return nullptr;
    for (uint32_t i = 0; i < actors->NumActors(); ++i)
    {
        Actor* actor = actors->GetActor(i);
        // An actor and its Object are separate addresses, so the roster's entry is turned into the
        // kind the value carries before the two are compared as plain pointers.
        const void* as = value.Type == Variant::VARIANT_TYPE_ACTOR ? static_cast<const void*>(actor)
                                                                    : static_cast<const Object*>(actors->ObjectOf(actor));
        if (as == named)
            return actor;
    }
    return nullptr;
}

bool Manager::HandleMessage(Message& message)
{
    // The handler has many early returns, so the release is kept in this wrapper. A handler must
    // not release a record itself, nor keep a pointer into one after it returns.
    const bool handled = HandleMessageOf(message);
    // Every record goes back here, once, whatever the handler did.
    ReleasePayloads(message);
    // The records are already given back, so the values are emptied to keep the caller from
    // following them.
    message.subject = Variant();
    message.data = Variant();
    return handled;
}

bool Manager::HandleMessageOf(Message& message)
{
    const uint32_t id = message.msgId;
    // Returns false so that a case can log and leave in one statement.
    auto drop = [id](const char* why)
    {
        LogWarning("WARNING: AI message %u dropped: %s", id, why);
        return false;
    };
    // Looked up afresh for each message. Each pointer is null when its slot is empty or holds a
    // component without that interface, so a case must test it or have proof that it is set.
    auto* actors = dynamic_cast<IActorRoster*>(m_Components[COMPONENT_ACTOR_MANAGER]);
    auto* objects = dynamic_cast<IObjectRegistry*>(m_Components[COMPONENT_OBJECTS_MANAGER]);
    auto* zones = dynamic_cast<IZones*>(m_Components[COMPONENT_ZONE_MANAGER]);
    auto* events = dynamic_cast<EventScriptSystem*>(m_Components[COMPONENT_EVENT_SCRIPT_SYSTEM]);

    switch (id)
    {
    // ---- the players ----
    case MSG_BEGIN_CHANGE_CLOTH:
    case MSG_END_CHANGE_CLOTH:
    case MSG_PLAYER_SET_WEAR_FORM:
    case MSG_PLAYER_SET_FORM:
    case MSG_START_DECAMOUFLAGE_ACTION:
    case MSG_FINISH_DECAMOUFLAGE_ACTION:
    case MSG_BEGIN_LOCKPICK:
    case MSG_END_LOCKPICK:
    case MSG_BEGIN_WAIT:
    case MSG_END_WAIT:
    case MSG_PLAYER_ENTER_ZONE:
    case MSG_PLAYER_LEAVE_ZONE:
    case MSG_PLAYER_HIT_ACTOR:
    {
        // One lookup serves the whole group, and the inner switch then picks the action. An id
        // added to the group needs its own inner case, or it falls into the default branch and is
        // read as a blow.
        Player* player = PlayerOfSubject(message.subject);
        if (player == nullptr)
            return drop("no player");
        switch (id)
        {
        case MSG_BEGIN_CHANGE_CLOTH:
            // A repeated begin, or an end without a begin, leaves the player alone but still
            // counts as handled.
            if ((player->GetFlags() & Player::F_CHANGING_CLOTH) == 0)
                player->BeginChangeCloth();
            return true;
        case MSG_END_CHANGE_CLOTH:
            if ((player->GetFlags() & Player::F_CHANGING_CLOTH) != 0)
                player->EndChangeCloth();
            return true;
        case MSG_PLAYER_SET_WEAR_FORM:
            if (message.data.Type != Variant::VARIANT_TYPE_DWORD)
                return drop("no form index");
            // The clothes are set first because the roster is told only the player's index:
            // whatever it reads from the player must already be new.
            player->SetCloth(message.data.GetDWORD());
            // Whoever knew the old clothes may not know the new ones, and the other way round.
            if (actors != nullptr)
                actors->OnPlayerFormChanged(player->GetIndex());
            return true;
        case MSG_PLAYER_SET_FORM:
        {
            const auto* record = RecordOf<MsgStringData>(message.data);
            if (record == nullptr)
                return drop("no form name");
            if (zones == nullptr)
                return drop("no zone manager");
            // A form of -1 means the zone manager does not know the name. The player then keeps
            // his old zone form, and the message is still handled without a warning.
            if (const int32_t form = zones->GetFormId(record->text.Get()); form != -1)
                player->SetZoneForm(form);
            return true;
        }
        case MSG_START_DECAMOUFLAGE_ACTION:
        {
            // A saved game's actions come with its own state.
            if ((m_Flags & F_LOAD_STATE) != 0)
                return false;
            const auto* record = RecordOf<DC_InfoMData>(message.data);
            if (record == nullptr)
                return drop("no decamouflage action");
            // The finishing message names an action by its id alone, so an action started without
            // one could not be picked out again.
            if (record->info.dwId == VESK_INVALID)
                return drop("a decamouflage action without an id");
            const DC_Info action = record->info;
            player->StartDecamouflageAction(action);
            return true;
        }
        case MSG_FINISH_DECAMOUFLAGE_ACTION:
            if (message.data.Type != Variant::VARIANT_TYPE_DWORD)
                return drop("no action id");
            player->FinishDecamouflageAction(message.data.GetDWORD());
            return true;
        case MSG_BEGIN_LOCKPICK:
            // Only the type of the value is checked; the lock itself is not passed on, as
            // BeginLockPick takes no argument.
            if (message.data.Type != Variant::VARIANT_TYPE_DWORD)
                return drop("no lock");
            player->BeginLockPick();
            return true;
        case MSG_END_LOCKPICK:
            if (message.data.Type != Variant::VARIANT_TYPE_DWORD)
                return drop("no lock-picking result");
            player->EndLockPick(message.data.GetDWORD());
            return true;
        case MSG_BEGIN_WAIT:
            player->BeginWait();
            return true;
        case MSG_END_WAIT:
            player->EndWait();
            return true;
        case MSG_PLAYER_ENTER_ZONE:
        case MSG_PLAYER_LEAVE_ZONE:
        {
            const auto* record = RecordOf<MsgZoneInfo>(message.data);
            if (record == nullptr)
                return drop("no zone");
            // Name and value are copied out of the record, so the visitor works on them and not on
            // the message's memory.
            const BufString<32, 0> name(record->name.Get());
            const int32_t value = record->value;
            IZoneVisitor* visitor = player->GetZoneVisitor();
            if (zones == nullptr || visitor == nullptr)
                return drop("no zone manager");
            // Enter and leave build the object in the same way from the record's value, which lets
            // a leave match its enter. A negative value is no trouble: -1 becomes 0xFFFFFFFF on
            // both sides.
            const IZoneVisitor::ZoneObject object{uint32_t(value), IZoneVisitor::ZoneObject::KIND_ID};
            if (id == MSG_PLAYER_ENTER_ZONE)
                visitor->Enter(name.Get(), object, zones);
            else
                visitor->Leave(name.Get(), object, zones);
            return true;
        }
        default: // MSG_PLAYER_HIT_ACTOR
        {
            const auto* record = RecordOf<HitInfo>(message.data);
            if (record == nullptr)
                return drop("no blow");
            // The record holds only an address, so it is looked up in the roster before the player
            // is marked; a blow at an actor who is gone changes nothing.
            if (ActorOfValue(Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, record->pActor)) == nullptr)
                return drop("the blow hit no actor");
            player->MarkHit();
            // No test for actors is needed: ActorOfValue finds an actor only through the same
            // component and the same cast, so its success above means that actors is set.
            actors->OnPlayerBlow(ActorOfValue(Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, record->pActor)),
                                 player, record->word);
            return true;
        }
        }
    }
    case MSG_HUD_SCREEN:
    {
        if (message.data.Type != Variant::VARIANT_TYPE_BOOL)
            return drop("no screen state");
        // A subject that names one of the players changes him alone; none changes them all.
        Player* only = PlayerOfSubject(message.subject);
        // Tells a wrong subject from an absent one. An object address that is no player is dropped
        // here, as going on with a null only would change the menu mode of all the players.
        if (only == nullptr && message.subject.Type == Variant::VARIANT_TYPE_OBJECT &&
            message.subject.GetPointer() != nullptr)
            return drop("no player");
        const bool on = message.data.GetBool();
        for (uint32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
            if (Player* p = m_Player[i]; p != nullptr && (only == nullptr || only == p))
                p->SetMenuMode(on);
        return true;
    }
    case MSG_REGISTER_WEAR_FORM:
    {
        const auto* record = RecordOf<MsgStringData>(message.data);
        if (message.subject.Type != Variant::VARIANT_TYPE_DWORD || record == nullptr)
            return drop("no wear form");
        auto* wear = dynamic_cast<IWearForms*>(m_Components[COMPONENT_WEAR_FORM_MANAGER]);
        if (wear == nullptr)
            return drop("no wear form manager");
        // VESK_INVALID has the right type but is no form index, so it is refused before it reaches
        // the wear form manager.
        if (message.subject.GetDWORD() == VESK_INVALID)
            return drop("no wear form");
        // An unknown form name is logged by the wear form manager.
        if (!wear->RegisterWearForm(message.subject.GetDWORD(), record->text.Get()))
            return drop("an unknown zone form");
        return true;
    }

    // ---- the entities (under the creation lock) ----
    case MSG_APPEAR_ENTITY:
    case MSG_DISAPPEAR_ENTITY:
    {
        CriticalSectionGuard lock(m_CreationLock);
        // The entity comes as a bare address: only one that exists is followed.
        auto* entity = static_cast<BaseEntity*>(message.subject.GetPointer());
        // The type is tested first, so IsLiveEntity is asked only about an address that was posted
        // as an entity. The cast above does not read the entity.
        if (message.subject.Type != Variant::VARIANT_TYPE_UNSAFE_PTR || objects == nullptr ||
            !BaseEntity::IsLiveEntity(entity))
        {
            LogPrintf("WARNING: AI message %u names no entity", id);
            return false;
        }
        // A value of another type becomes VESK_INVALID, so one range test turns away both a
        // missing and an unknown type before it reaches GetInfo. A leaving entity needs a valid
        // type as well, though RemoveObject takes only the entity.
        const uint32_t type = message.data.Type == Variant::VARIANT_TYPE_DWORD ? message.data.GetDWORD() : VESK_INVALID;
        if (type >= Object::OBJECT_TYPE_LAST)
            return drop("no object type");
        if (id == MSG_DISAPPEAR_ENTITY)
        {
            objects->RemoveObject(entity);
            return true;
        }
        // Tested after the removal above, so an object of such a type can still be removed by
        // message; only making one is refused.
        if ((objects->GetInfo(type).flags & IObjectRegistry::F_MANUALMANAGE) != 0)
        {
            LogPrintf("WARNING: AI message %u: object type <%u> is not made here", id, type);
            return false;
        }
        Object* object = objects->GetObject(type, entity);
        // A body's record comes with its AI actor's death. A character the AI has no actor (and
        // no player) for has no death to tell it: the body's coming is his death, or the body
        // would stay one that no guard sees and no message about it reaches.
        if (object != nullptr && object->IsBody() && object->GetDeadBodyObject() == nullptr &&
            FindActorOf(entity, nullptr) == nullptr && FindPlayer(entity) == nullptr)
            if (DeadBodyInfo* record = objects->AddDeadBody(entity))
            {
                // The place is that of the object when the body appears. If AddDeadBody gives no
                // record the message still counts as handled, but later messages about this body
                // are dropped for want of one.
                record->position = object->GetPositionRef();
                record->index = -1; // no form known (and no properties mask)
                record->timer.Start();
            }
        return true;
    }

    // ---- the actors ----
    case MSG_RECEIVE_DAMAGE:
    case MSG_RECEIVE_DART:
    {
        Actor* actor = ActorOfValue(message.subject);
        const auto* record = RecordOf<RecieveDamageInfo>(message.data);
        if (actor == nullptr)
            return drop("no actor");
        if (record == nullptr)
            return drop("no damage");
        // Copied, so the roster's handlers do not depend on the message's record while they run.
        const RecieveDamageInfo damage = *record;
        // As with blows, a non-null actor already proves that actors is set, so it is not tested
        // again.
        if (id == MSG_RECEIVE_DAMAGE)
            actors->OnDamage(actor, damage.damage, damage.kind4cc);
        else
            actors->OnDart(actor, damage.damage, damage.kind4cc);
        return true;
    }
    case MSG_ACTOR_KILLED:
    case MSG_DISABLE_ACTOR:
    case MSG_ENABLE_ACTOR:
    {
        // Taken before the actor is looked up and held through the event or the switch, so the
        // lookup and its use fall under the same lock as the making and removing of objects above.
        CriticalSectionGuard lock(m_CreationLock);
        Actor* actor = ActorOfValue(message.subject);
        if (actor == nullptr)
            return drop("no actor");
        if (id == MSG_ACTOR_KILLED)
        {
            // Killed once: a second report of the same death is not passed on.
            if (actors->IsKilled(actor))
                return false;
            // The message's own data goes along with the event. HandleMessage releases the records
            // right afterwards, so a receiver must not hold on to one.
            OnEvent(AI_EVENT_ACTOR_KILLED, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor), message.data);
        }
        else
            actors->SwitchByGame(actor, id == MSG_ENABLE_ACTOR);
        return true;
    }
    case MSG_PLAYER_KILLED:
    case MSG_SWITCH_ACTIVE_PLAYER:
    {
        CriticalSectionGuard lock(m_CreationLock);
        Player* player = PlayerOfSubject(message.subject);
        if (player == nullptr)
            return drop("no player");
        if (id == MSG_SWITCH_ACTIVE_PLAYER)
        {
            SwitchActivePlayer(player);
            return true;
        }
        // The cast to Object comes before the pointer is stored because a Variant keeps a bare
        // address, and a base class may lie at another address than the Player itself.
        OnEvent(AI_EVENT_PLAYER_KILLED,
                Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, static_cast<Object*>(player)),
                Variant::MakeDWORD(0));
        // A player whose entity also has an actor is reported a second time as that actor, after
        // the player's own event. Without such an actor only the first event goes out.
        if (Actor* actor = actors != nullptr ? actors->FindActorByEntity(player->GetActorEntity()) : nullptr)
            OnEvent(AI_EVENT_ACTOR_KILLED, Variant::MakePointer(Variant::VARIANT_TYPE_ACTOR, actor),
                    Variant::MakeDWORD(0));
        return true;
    }
    case MSG_BEGIN_TAKEDOWN_BLOCK:
    case MSG_END_TAKEDOWN_BLOCK:
    {
        Player* player = PlayerOfSubject(message.subject);
        Actor* actor = ActorOfValue(message.data);
        // Unlike the cases above, a missing player or actor is passed over without a warning and
        // the message still counts as handled. When an actor is found, actors is known to be set.
        if (player != nullptr && actor != nullptr)
            actors->OnTakedownBlock(actor, player, id == MSG_BEGIN_TAKEDOWN_BLOCK);
        return true;
    }

    // ---- the global states ----
    case MSG_GLOBAL_ALERT:
        // The state comes in the subject, not in the data as it does for MSG_SET_STATE.
        if (message.subject.Type != Variant::VARIANT_TYPE_BOOL)
            return drop("no alert state");
        m_Flags = message.subject.GetBool() ? m_Flags | F_GLOBAL_ALERT : m_Flags & ~F_GLOBAL_ALERT;
        return true;
    case MSG_SET_STATE:
    {
        if (message.subject.Type != Variant::VARIANT_TYPE_DWORD || message.data.Type != Variant::VARIANT_TYPE_BOOL)
            return drop("no state");
        const bool on = message.data.GetBool();
        switch (message.subject.GetDWORD())
        {
        case STATE_ALERT:
            // The message says whether alerts are on, the setter whether they are disabled, hence
            // the negation.
            SetAlertsDisabled(!on);
            break;
        case STATE_SUBORDINATE:
            m_Flags = on ? m_Flags | F_SUBORDINATE_ORDERS : m_Flags & ~F_SUBORDINATE_ORDERS;
            break;
        case STATE_GRENADES:
            // This flag also has the opposite sense: true clears F_GRENADES_DISABLED and false
            // sets it, whereas the subordinate flag above is set by true.
            m_Flags = on ? m_Flags & ~F_GRENADES_DISABLED : m_Flags | F_GRENADES_DISABLED;
            break;
        // An unknown state changes nothing and is still reported as handled.
        default:
            break;
        }
        return true;
    }
    case MSG_ENABLE_ZONE:
    {
        // The zone's name travels in the subject and the switch in the data, the other way round
        // from MSG_PLAYER_SET_FORM, which has its name in the data.
        const auto* record = RecordOf<MsgStringData>(message.subject);
        if (record == nullptr || message.data.Type != Variant::VARIANT_TYPE_DWORD)
            return drop("no zone");
        if (zones == nullptr)
            return drop("no zone manager");
        // An unknown zone name changes nothing.
        zones->EnableZone(record->text.Get(), message.data.GetDWORD() != 0);
        return true;
    }

    // ---- bullets, bodies and lights ----
    case MSG_BULLET_EFFECT:
    {
        // The subject (who fired) may be left out: a script posts a bullet by its two points.
        const auto* record = RecordOf<BulletEffectInfo>(message.data);
        if (record == nullptr)
            return drop("no bullet");
        AddBulletEffect(*record);
        return true;
    }
    case MSG_HIDE_BODY:
    case MSG_SET_BODY_NO_CLOTHES:
    {
        if (message.data.Type != Variant::VARIANT_TYPE_BOOL)
            return drop("no body state");
        // The body may be named by its entity or by its Object. An entity is looked up in the
        // registry; an Object's address is used only once GetObjectIndex has found it there, with
        // an index of 0 or more. Until then it is not followed.
        Object* body = nullptr;
        if (message.subject.Type == Variant::VARIANT_TYPE_UNSAFE_PTR)
        {
            // A character the AI has not turned into a body (yet): nothing to hide.
            body = objects != nullptr
                       ? objects->FindObjectByEntity(static_cast<const BaseEntity*>(message.subject.GetPointer()))
                       : nullptr;
            // Left without a warning, because scripts may name a character who is not a body.
            if (body == nullptr || !body->IsBody())
                return false;
        }
        else if (message.subject.Type == Variant::VARIANT_TYPE_OBJECT && objects != nullptr &&
                 objects->GetObjectIndex(static_cast<const Object*>(message.subject.GetPointer())) >= 0)
            body = static_cast<Object*>(message.subject.GetPointer());
        if (body == nullptr || !body->IsBody())
            return drop("no body");
        DeadBodyInfo* dbo = body->GetDeadBodyObject();
        if (dbo == nullptr)
            return drop("a body without its record");
        const bool on = message.data.GetBool();
        const uint32_t bit = id == MSG_HIDE_BODY ? DeadBodyInfo::F_HIDDEN : DeadBodyInfo::F_NO_CLOTHES;
        // Only the one bit changes, so hiding a body keeps its F_NO_CLOTHES state and the other
        // way round.
        dbo->flags = on ? dbo->flags | bit : dbo->flags & ~bit;
        // A body without its clothes is a body the actors must find anew.
        if (id == MSG_SET_BODY_NO_CLOTHES && on)
            if (auto* actors = dynamic_cast<IActorRoster*>(m_Components[COMPONENT_ACTOR_MANAGER]))
                actors->ForgetBody(body);
        return true;
    }
    case MSG_SWITCH_LIGHT:
    {
        const auto* record = RecordOf<SwitchLightInfo>(message.data);
        if (record == nullptr || message.subject.Type != Variant::VARIANT_TYPE_BOOL)
            return drop("no light");
        // The light's data is copied, and the reference to its position below points into this
        // copy, so it holds for the rest of the case.
        const SwitchLightInfo light = *record;
        const bool on = message.subject.GetBool();
        const Vector3& at = light.position;
        if (events != nullptr)
            events->PostEvent(ESS_TURN_OFF_LIGHT, Variant::MakeDWORD(light.lightId));
        uint32_t warned = 0;
        // Only a light going out warns the actors. For a light switched on the count stays 0, and
        // so it appears in the log line.
        if (!on && actors != nullptr)
        {
            auto* world = dynamic_cast<WorldWrapper*>(m_Components[COMPONENT_WORLD_WRAPPER]);
            // Without a world wrapper the room is given as -1, so the warning still goes out but
            // with no real room to compare.
            warned = actors->WarnLightOff(at, world != nullptr ? world->GetRoomId(at) : -1);
        }
        // The bodies near the light are lit anew: their light is measured again.
        if (auto* space = dynamic_cast<ISpaceIndex*>(m_Components[COMPONENT_SPACE]))
        {
            Object* bodies[messages::LIGHT_MAX_ACTORS];
            // The half box is taken off and added on each axis: with a half size of 5, a light at
            // 10 gives a range of 5 to 15.
            const Box3 box{at - messages::LIGHT_BODIES_HALF_BOX, at + messages::LIGHT_BODIES_HALF_BOX};
            const uint32_t n = space->FindObjectsInBox(box, bodies, messages::LIGHT_MAX_ACTORS, &Object::IsBody,
                                                       nullptr, at);
            // The loop is bounded by the array's size as well as by n, so it stays inside bodies
            // even if the search should count more than it stores. Bodies without a record have no
            // light flag to clear and are skipped.
            for (uint32_t i = 0; i < n && i < messages::LIGHT_MAX_ACTORS; ++i)
                if (bodies[i] != nullptr && bodies[i]->GetDeadBodyObject() != nullptr)
                    bodies[i]->GetDeadBodyObject()->flags &= ~DeadBodyInfo::F_LIGHT_VALID;
        }
        // Posted after the actors are warned and the bodies marked, so a script that reacts finds
        // both done. The value carries the light's id and then 1 for on or 0 for off.
        if (events != nullptr)
            events->PostEvent(ESS_SWITCH_LIGHT, Variant::MakeDWORD2(light.lightId, on ? 1u : 0u));
        // Room for the four characters of the id and the closing zero.
        char name[8];
        FourCCToString(light.lightId, name, sizeof(name));
        LogPrintf("AI: light <%s> switched %s, %u actor(s) warned", name, on ? "on" : "off", warned);
        return true;
    }
    // A message that ends here has its records released all the same, since HandleMessage does
    // that after this function returns.
    default:
        LogWarning("WARNING: AI message %u has no handler; dropped", id);
        return false;
    }
}

} // namespace Vesk::kavrel::ai
