// The "AI" table's functions on players, actors and objects: finding them, reading their state
// into tables, and changing what the AI believes about players (form, zones, neutralisation,
// decamouflage, light), actors (kill, control, watch, attraction) and bodies.
//
// A function whose arguments match none of its signatures, or whose handle names nothing live,
// answers nothing. The "player" of the functions with an optional first argument is the active
// player when the shorter form is used.
#include "AI/manager/AI_ScriptPlayers.h"

#include <cmath>
#include <cstring>

#include "AI/manager/AI_ActorRoster.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseEquipment.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// The decamouflage action the scripts start and stop (one per player).
constexpr uint32_t SCRIPT_DC_ACTION = 5;

// ---- actors ----------------------------------------------------------------------------------

int FindNPC(lua_State* L)
{
    Call call;
    // The functions here share one order: Begin checks the arguments and fills call, the arguments
    // are read, the stack is cleared, and only then are results pushed. Reading after the clearing
    // would find nothing; clearing later would remove the results.
    if (!Begin(L, "AI.FindNPC", "s", call))
        return 0;
    const char* name = ScriptArgs::StringOf(L, 1);
    IActorRoster* actors = ComponentOf<IActorRoster>(call.manager);
    // Without a roster or a name the search is skipped, and the outcome is the same as for an
    // unknown identifier.
    Actor* actor =
        actors != nullptr && name != nullptr ? actors->FindActorById(StringToFourCC(name)) : nullptr;
    lua_settop(L, 0);
    if (actor == nullptr)
    {
        // An unknown name answers with an explicit nil, while a call that fails the check returns
        // no value at all.
        lua_pushnil(L);
        return 1;
    }
    PushActor(call, actor);
    return 1;
}

// Takes a handle and a delay, optionally followed by either flags or a direction. Flags and
// direction exclude each other: the form with a direction passes 0 as flags, and the other two
// pass a null direction.
int KillNPC(lua_State* L)
{
    const int count = lua_gettop(L);
    // The count chooses a single signature, so a mismatch is reported against the form the script
    // most likely meant. Any count other than 2 or 3 is checked against the five-argument form.
    const char* signature = count == 2 ? "uf" : count == 3 ? "ufn" : "uffff";
    Call call;
    if (!Begin(L, "AI.KillNPC", signature, call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    const float delay = ScriptArgs::FloatOf(L, 2);
    uint32_t flags = 0;
    Vector3 direction(0.0f, 0.0f, 0.0f);
    const bool hasDirection = count == 5;
    if (hasDirection)
    {
        direction = NumbersAt(L, 3);
        const float length = direction.GetLength();
        // The direction is brought to length 1, so (0, 3, 4) becomes (0, 0.6, 0.8). A vector too
        // short to have a direction is left as it is, which avoids dividing by zero; it is still
        // passed on.
        if (length > 0.000001f)
            direction = direction * (1.0f / length);
    }
    else if (count == 3)
        flags = uint32_t(ScriptArgs::IntOf(L, 3));
    lua_settop(L, 0);
    IActorRoster* actors = ComponentOf<IActorRoster>(call.manager);
    if (actor != nullptr && actors != nullptr)
        actors->KillActor(actor, 1.0f, nullptr, hasDirection ? &direction : nullptr, delay, flags);
    return 0;
}

int GetFriendPlayer(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetFriendPlayer", "u", call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    lua_settop(L, 0);
    // The two empty answers differ: a handle that names no live actor returns no value, while a
    // live actor without a friend player returns nil.
    if (actor == nullptr)
        return 0;
    if (Player* friendPlayer = ComponentOf<IActorRoster>(call.manager)->FriendPlayerOf(actor); friendPlayer == nullptr)
        lua_pushnil(L);
    else
        PushObject(call, friendPlayer);
    return 1;
}

int GetActors(lua_State* L)
{
    Call call;
    // A handle is accepted but not read: the answer lists the whole roster either way.
    if (!Begin(L, "GetActors", "u|", call))
        return 0;
    lua_settop(L, 0);
    lua_newtable(L);
    IActorRoster* actors = ComponentOf<IActorRoster>(call.manager);
    const uint32_t n = actors != nullptr ? actors->NumActors() : 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        PushActor(call, actors->GetActor(i));
        // The stack was cleared, so the table sits at index 1. Script arrays start at 1, hence
        // roster slot 0 goes to entry 1. The call also takes the pushed actor off again, which
        // keeps the stack flat over a long roster. Without a roster the script gets an empty
        // table.
        lua_rawseti(L, 1, int(i + 1));
    }
    return 1;
}

int DisableActorControl(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.DisableActorControl", "u|ub", call))
        return 0;
    BaseEntity* entity = EntityAt(call, 1);
    // With the handle alone the control is disabled; only an explicit false as second argument
    // gives it back.
    const bool on = call.count < 2 || ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    if (entity == nullptr)
        return 0;
    if (on)
        call.manager->SetActorFlagOn(entity);
    else
        call.manager->SetActorFlagOff(entity);
    return 0;
}

// ---- players ---------------------------------------------------------------------------------

int FindPlayer(lua_State* L)
{
    // Looks a player up in four ways, chosen by the argument: none for the active player, an
    // integer for a slot, a text for an identifier, a handle for an entity.
    Call call;
    if (!Begin(L, "AI.FindPlayer", "|s|n|u", call))
        return 0;
    Manager* m = call.manager;
    if (call.count != 1)
    {
        Player* active = m->GetActivePlayer();
        lua_settop(L, 0);
        if (active == nullptr)
            lua_pushnil(L);
        else
            PushObject(call, active);
        return 1;
    }
    switch (lua_type(L, 1))
    {
    case LUA_TNUMBER:
    {
        // A slot past the player array names no player at all.
        const int32_t index = ScriptArgs::IntOf(L, 1);
        lua_settop(L, 0);
        if (index < 0 || index >= int32_t(MAX_PLAYERS))
            lua_pushnil(L);
        else
            PushObject(call, m->GetPlayer(uint32_t(index)));
        return 1;
    }
    case LUA_TSTRING:
    {
        // The identifier has to be computed before the stack is cleared, since the text belongs to
        // the argument.
        Player* player = m->FindPlayerOfId(StringToFourCC(ScriptArgs::StringOf(L, 1)));
        lua_settop(L, 0);
        if (player == nullptr)
            lua_pushnil(L);
        else
            PushObject(call, player);
        return 1;
    }
    case LUA_TFLOAT:
        // A fraction names no slot, and a number is never an entity: no player, as for a slot
        // past the array (the entity search would hand back a null handle, which reads as true).
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    default:
    {
        BaseEntity* entity = EntityAt(call, 1);
        lua_settop(L, 0);
        // Unlike the branches above, a handle without a player is answered through PushObject with
        // a null pointer, not with nil. Scripts that test the result have to allow for that
        // difference.
        PushObject(call, entity != nullptr ? m->FindPlayer(entity) : nullptr);
        return 1;
    }
    }
}

// The position scripts see: while the character's move controller holds a shift, the position
// without it.
Vector3 ScriptPosition(Player* player)
{
    // An entity that is not a BaseActor has no move controller to ask, so its plain position is
    // used, as it is when no shift is held.
    auto* character = dynamic_cast<BaseActor*>(player->GetActorEntity());
    if (Holds(character != nullptr, "ctrl != NULL") &&
        (character->m_MoveController.m_Flags & NodePhysicsFlags::Shifted) != 0)
    {
        Vector3 unshifted;
        // The local vector only gives the controller room for its result; the position leaves this
        // function by value.
        return character->m_MoveController.GetUnshiftedPosition(unshifted);
    }
    return player->GetPositionRef();
}

// Builds one table describing the player. The keys "actor", "index", "pos" and "dir" are filled
// each time; "room", "prev_room", "uniqueId", "form" and "npc" are left out when there is nothing
// to say, so a script reads nil for them.
int GetPlayerState(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetPlayerState", "u|", call))
        return 0;
    Player* player = OptionalPlayer(call, call.count >= 1);
    lua_settop(L, 0);
    if (player == nullptr)
        return 0;
    lua_newtable(L);
    // The table is addressed by its absolute index 1, which holds because the stack was cleared
    // before it was created. Every key and value pushed after it must be taken off by a lua_rawset
    // before the next pair.
    auto setInt = [L](const char* key, int32_t value)
    {
        lua_pushstring(L, key);
        lua_pushinteger(L, value);
        lua_rawset(L, 1);
    };
    // -1 means no room. Leaving the key out spares scripts from knowing that number.
    if (player->GetRoom() != -1)
        setInt("room", player->GetRoom());
    if (player->GetPrevRoom() != -1)
        setInt("prev_room", player->GetPrevRoom());
    // -1 and 0 are no identifier: a player that was never given one holds 0, and an empty text
    // would name nothing.
    if (player->GetUniqueId() != 0xFFFFFFFFu && player->GetUniqueId() != 0)
    {
        lua_pushstring(L, "uniqueId");
        ManagerScript::PushIdentifier(L, player->GetUniqueId());
        lua_rawset(L, 1);
    }
    IZones* zones = ComponentOf<IZones>(call.manager);
    const char* form = zones != nullptr ? zones->GetFormName(player->GetZoneFormId()) : nullptr;
    if (form != nullptr && form[0] != '\0')
    {
        lua_pushstring(L, "form");
        lua_pushstring(L, form);
        lua_rawset(L, 1);
    }
    // "npc" is the roster's actor for this player, looked up by the player's slot, and is separate
    // from "actor" below, which is the player's entity.
    if (Actor* own = call.manager->GetPlayerActor(player->GetIndex()))
    {
        lua_pushstring(L, "npc");
        PushActor(call, own);
        lua_rawset(L, 1);
    }
    lua_pushstring(L, "actor");
    PushEntity(call, player->GetActorEntity());
    lua_rawset(L, 1);
    setInt("index", int32_t(player->GetIndex()));
    lua_pushstring(L, "pos");
    // This is the position without a held shift, so it can differ from what
    // player->GetPositionRef() returns.
    PushPoint(L, ScriptPosition(player));
    lua_rawset(L, 1);
    lua_pushstring(L, "dir");
    PushPoint(L, player->GetDirection());
    lua_rawset(L, 1);
    return 1;
}

int SetPlayerForm(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetPlayerForm", "s|us", call))
        return 0;
    // Two arguments mean that a player comes first, which moves the form name from position 1 to
    // position 2.
    const bool given = call.count >= 2;
    Player* player = OptionalPlayer(call, given);
    // The name is put into its own buffer because it is needed twice after the stack has been
    // cleared: for the lookup and for the warning.
    BufString<32, 0> name(ScriptArgs::StringOf(L, given ? 2 : 1));
    lua_settop(L, 0);
    IZones* zones = ComponentOf<IZones>(call.manager);
    if (player == nullptr || zones == nullptr)
        return 0;
    const int32_t form = zones->GetFormId(name.Get());
    // An unknown name takes the player's default form; without one there is nothing to take.
    if (form == -1 && player->GetDefaultZoneFormId() == -1)
    {
        LogWarning("WARNING: AI.SetPlayerForm: no form <%s> and no default form", name.Get());
        return 0;
    }
    // The form may still be -1 here, but only when the player has a default form to fall back on.
    player->SetZoneForm(form);
    return 0;
}

int GetPlayerForm(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetPlayerForm", "|u", call))
        return 0;
    Player* player = OptionalPlayer(call, call.count >= 1);
    lua_settop(L, 0);
    if (player == nullptr)
        return 0;
    IZones* zones = ComponentOf<IZones>(call.manager);
    const char* name = zones != nullptr ? zones->GetFormName(player->GetZoneFormId()) : nullptr;
    // A live player whose form has no name gives nil; no player gives no value. An empty name is
    // returned as it is, whereas GetPlayerState leaves it out.
    if (name == nullptr)
        lua_pushnil(L);
    else
        lua_pushstring(L, name);
    return 1;
}

int SetPlayerNeutralized(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetPlayerNeutralized", "b|ub", call))
        return 0;
    const bool given = call.count >= 2;
    Player* player = OptionalPlayer(call, given);
    // The switch follows the optional handle, so its position depends on the form of the call.
    const bool on = ScriptArgs::BoolOf(L, given ? 2 : 1);
    lua_settop(L, 0);
    if (player != nullptr)
        player->SetNeutralized(on);
    return 0;
}

// The common body of PlayerEnterZone and PlayerLeaveZone. Both read the same arguments, a zone and
// a trigger with an optional player in front, and differ only in the reported name and the final
// call.
int PlayerZone(lua_State* L, const char* function, bool enter)
{
    Call call;
    if (!Begin(L, function, "ss|uss", call))
        return 0;
    const bool given = call.count >= 3;
    Player* player = OptionalPlayer(call, given);
    BufString<32, 0> zone(ScriptArgs::StringOf(L, given ? 2 : 1));
    // The trigger's code: its first four characters, as the level's zone triggers give theirs.
    const char* text = ScriptArgs::StringOf(L, given ? 3 : 2);
    // Whether there was a text is noted now, because the pointer must not be used after the stack
    // is cleared and the code 0 alone could not tell a missing text from a given one.
    const bool known = text != nullptr;
    const uint32_t trigger = known ? StringToFourCC(text) : 0;
    lua_settop(L, 0);
    IZones* zones = ComponentOf<IZones>(call.manager);
    IZoneVisitor* visitor = player != nullptr ? player->GetZoneVisitor() : nullptr;
    if (!known || visitor == nullptr || zones == nullptr)
        return 0;
    // Entering and leaving build the object in the same way from the code and KIND_ID, so the same
    // trigger text names the same object in both directions.
    const IZoneVisitor::ZoneObject object{trigger, IZoneVisitor::ZoneObject::KIND_ID};
    if (enter)
        visitor->Enter(zone.Get(), object, zones);
    else
        visitor->Leave(zone.Get(), object, zones);
    return 0;
}

int PlayerEnterZone(lua_State* L)
{
    return PlayerZone(L, "AI.PlayerEnterZone", true);
}

int PlayerLeaveZone(lua_State* L)
{
    return PlayerZone(L, "AI.PlayerLeaveZone", false);
}

// Answers with the name of one zone. Given a live actor, it is the zone the player finds for that
// actor's reaction; otherwise it is the player's zone, provided the player is in a single one.
int GetPrimaryPlayerZone(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetPrimaryPlayerZone", "uu", call))
        return 0;
    Player* player = PlayerAt(call, 1);
    Actor* actor = ActorAt(call, 2);
    lua_settop(L, 0);
    IZones* zones = ComponentOf<IZones>(call.manager);
    const IZoneVisitor* visitor = player != nullptr ? player->GetZoneVisitor() : nullptr;
    if (visitor == nullptr || zones == nullptr)
        return 0;
    int32_t zone = -1;
    // A second handle that names no live actor does not end the call: it switches to the question
    // without an actor. A live actor for whom no zone is found gives -1 and does not fall back to
    // the single zone.
    if (actor != nullptr)
        zone = player->FindZoneReaction(actor);
    else if (visitor->IsInSingleZone())
        zone = visitor->GetSingleZone();
    // No zone is answered with no value, while a zone whose name is missing is answered with nil
    // below.
    if (zone == -1)
        return 0;
    const char* name = zones->GetZoneName(zone);
    if (!Holds(name != nullptr, "zone != NULL"))
        lua_pushnil(L);
    else
        lua_pushstring(L, name);
    return 1;
}

int StartDecamouflage(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.StartDecamouflage", "fffb|ufffb", call))
        return 0;
    // An explicit nil stands in the player's place like a handle that names no player: the long
    // form, and nothing is posted (read as the short form, its numbers would be shifted by one).
    const bool given = lua_type(L, 1) == LUA_TLIGHTUSERDATA || lua_type(L, 1) == LUA_TNIL;
    Player* player = OptionalPlayer(call, given);
    // All later positions count from here: the short form has its numbers at 1 to 3 and the switch
    // at 4, the long form has them at 2 to 4 and 5.
    const int first = given ? 2 : 1;
    // The vector is only a carrier for three separate numbers: x is the smaller radius, y the
    // larger one and z the time.
    const Vector3 point = NumbersAt(L, first);
    const bool strong = ScriptArgs::BoolOf(L, first + 3);
    lua_settop(L, 0);
    if (player == nullptr)
        return 0;
    DC_Info action;
    // StopDecamouflage names the action by this same number, so the two must keep using one
    // constant.
    action.dwId = SCRIPT_DC_ACTION;
    // The action expires in either case; the script's switch only adds F_REPORTED.
    action.dwFlags = strong ? DC_Info::F_EXPIRES | DC_Info::F_REPORTED : uint32_t(DC_Info::F_EXPIRES);
    action.fMinRadius = point.x;
    action.fMaxRadius = point.y;
    action.fTime = point.z;
    // The message carries the address of a local object, which is valid only until this function
    // returns.
    call.manager->PostMessage(MSG_START_DECAMOUFLAGE_ACTION, player->GetActorEntity(), &action);
    return 0;
}

int StopDecamouflage(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.StopDecamouflage", "u|", call))
        return 0;
    Player* player = OptionalPlayer(call, call.count >= 1);
    lua_settop(L, 0);
    // Here the number of the action itself travels in the pointer argument. It is not an address,
    // so whoever handles this message must convert it back and not read through it, unlike the
    // message that starts an action.
    if (player != nullptr)
        call.manager->PostMessage(MSG_FINISH_DECAMOUFLAGE_ACTION, player->GetActorEntity(),
                                  reinterpret_cast<const void*>(uintptr_t(SCRIPT_DC_ACTION)));
    return 0;
}

int AddPlayer(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.AddPlayer", "u", call))
        return 0;
    BaseEntity* entity = EntityAt(call, 1);
    lua_settop(L, 0);
    // A handle that names no live entity adds nobody, and the script is not told.
    if (entity != nullptr)
        call.manager->AddPlayer(entity, nullptr, false, false);
    return 0;
}

// Removes the entity's player: a script has no other way to take one away, so the call does
// not add it again as its twin AddPlayer does.
int RemovePlayer(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.RemovePlayer", "u", call))
        return 0;
    BaseEntity* entity = EntityAt(call, 1);
    lua_settop(L, 0);
    if (entity != nullptr)
        call.manager->RemovePlayer(entity);
    return 0;
}

int SetAttractingActor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetAttractingActor", "uu", call))
        return 0;
    Player* player = PlayerAt(call, 1);
    Actor* actor = ActorAt(call, 2);
    lua_settop(L, 0);
    // Both handles must name something live. A missing actor is not passed on as null, so a script
    // cannot use this function to clear the attraction.
    if (player != nullptr && actor != nullptr)
        player->SetAttractActor(ComponentOf<IActorRoster>(call.manager)->ClientOf(actor));
    return 0;
}

// The actor that attracts the player, or nothing when none does. The second handle only has to
// name a live actor: answering with it whatever the player follows would make the query tell a
// script nothing.
int GetAttractingActor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetAttractingActor", "uu", call))
        return 0;
    Player* player = PlayerAt(call, 1);
    Actor* actor = ActorAt(call, 2);
    lua_settop(L, 0);
    IActorRoster* actors = ComponentOf<IActorRoster>(call.manager);
    if (player == nullptr || actor == nullptr || actors == nullptr)
        return 0;
    BaseEntity* attracting = player->GetAttractActorEntity();
    // The player holds the attracting entity, while scripts deal in actors, so the roster
    // translates. An entity that the roster does not know counts as no attraction.
    Actor* found = attracting != nullptr ? actors->FindActorByEntity(attracting) : nullptr;
    if (found == nullptr)
        return 0;
    PushActor(call, found);
    return 1;
}

// The counter holds 0 to 255 nested no-light zones: a step past either end is not taken.
int SetNoLightZone(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetNoLightZone", "ub", call))
        return 0;
    Player* player = PlayerAt(call, 1);
    const bool on = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    if (player == nullptr)
        return 0;
    // The limit that matters depends on the direction: at 255 a further true is ignored, at 0 a
    // further false. Between the ends the calls add up, so after two calls with true it takes two
    // with false to return to the earlier count.
    if (on ? player->GetNoLightZones() < 255 : player->GetNoLightZones() > 0)
        player->ChangeNoLightZone(on);
    return 0;
}

int RegisterWearForm(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.RegisterWearForm", "us", call))
        return 0;
    // The cast yields null both for a handle without an entity and for an entity of another class,
    // so one test below covers both.
    auto* form = dynamic_cast<BaseWearForm*>(EntityAt(call, 1));
    BufString<32, 0> name(ScriptArgs::StringOf(L, 2));
    // The type has to be read while the argument is still on the stack; afterwards a missing name
    // could not be told from an empty one.
    const bool named = lua_type(L, 2) == LUA_TSTRING;
    lua_settop(L, 0);
    if (form != nullptr && named)
        form->RegisterWearForm(name.Get());
    return 0;
}

// ---- bodies and objects ----------------------------------------------------------------------

int IsBodyHidden(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsBodyHidden", "u", call))
        return 0;
    BaseEntity* entity = EntityAt(call, 1);
    lua_settop(L, 0);
    // Once the arguments match, the script gets a boolean in every case: a handle that names
    // nothing live counts as not hidden.
    lua_pushboolean(L, entity != nullptr && call.manager->IsBodyHidden(entity) ? 1 : 0);
    return 1;
}

int SetBodyHidden(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetBodyHidden", "ub", call))
        return 0;
    BaseEntity* entity = EntityAt(call, 1);
    const bool on = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    IObjectRegistry* objects = ComponentOf<IObjectRegistry>(call.manager);
    // Only an entity registered as a dead body has this state. For a live actor, or without a
    // registry, nothing changes.
    DeadBodyInfo* body = entity != nullptr && objects != nullptr ? objects->FindDeadBody(entity) : nullptr;
    if (body == nullptr)
        return 0;
    // Only the one bit is set or cleared, so the other flags of the body keep their values.
    if (on)
        body->flags |= DeadBodyInfo::F_HIDDEN;
    else
        body->flags &= ~DeadBodyInfo::F_HIDDEN;
    return 0;
}

int SetHideBodyThreshold(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetHideBodyThreshold", "f", call))
        return 0;
    const float threshold = ScriptArgs::FloatOf(L, 1);
    lua_settop(L, 0);
    // The number goes to the manager as the script gave it, without a range test here.
    call.manager->SetBodyHiddenThreshold(threshold);
    return 0;
}

int GetObjectState(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetObjectState", "u", call))
        return 0;
    Object* object = ObjectAt(call, 1);
    lua_settop(L, 0);
    if (object == nullptr)
        return 0;
    lua_newtable(L);
    lua_pushstring(L, "pos");
    PushPoint(L, object->GetPositionRef());
    lua_rawset(L, 1);
    lua_pushstring(L, "uniqueId");
    // The identifier is written without the tests for 0 and -1 that GetPlayerState makes, so the
    // key is there for each object.
    ManagerScript::PushIdentifier(L, object->GetEntityId());
    lua_rawset(L, 1);
    lua_pushstring(L, "entity");
    PushEntity(call, object->GetEntity());
    lua_rawset(L, 1);
    return 1;
}

int FindObject(lua_State* L)
{
    Call call;
    if (!Begin(L, "FindObject", "s", call))
        return 0;
    const char* name = ScriptArgs::StringOf(L, 1);
    IObjectRegistry* objects = ComponentOf<IObjectRegistry>(call.manager);
    Object* object =
        objects != nullptr && name != nullptr ? objects->FindObjectById(StringToFourCC(name)) : nullptr;
    lua_settop(L, 0);
    // An unknown name still pushes a value, through PushObject with a null pointer, where FindNPC
    // would answer nil.
    PushObject(call, object);
    return 1;
}

} // namespace

const ScriptFunctionList* ScriptPlayerFunctions()
{
    // The list is static because the caller receives a pointer to it and may keep it after this
    // call. The null pair marks its end, so a new function goes before it; the text is the name
    // scripts use inside the table "AI".
    static const ScriptFunctionList kList[] = {
        {"FindNPC", FindNPC},
        {"KillNPC", KillNPC},
        {"FindPlayer", FindPlayer},
        {"GetPlayerState", GetPlayerState},
        {"SetPlayerForm", SetPlayerForm},
        {"GetPlayerForm", GetPlayerForm},
        {"SetPlayerNeutralized", SetPlayerNeutralized},
        {"PlayerEnterZone", PlayerEnterZone},
        {"PlayerLeaveZone", PlayerLeaveZone},
        {"GetPrimaryPlayerZone", GetPrimaryPlayerZone},
        {"StartDecamouflage", StartDecamouflage},
        {"StopDecamouflage", StopDecamouflage},
        {"RegisterWearForm", RegisterWearForm},
        {"DisableActorControl", DisableActorControl},
        {"AddPlayer", AddPlayer},
        {"RemovePlayer", RemovePlayer},
        {"IsBodyHidden", IsBodyHidden},
        {"SetBodyHidden", SetBodyHidden},
        {"GetFriendPlayer", GetFriendPlayer},
        {"SetAttractingActor", SetAttractingActor},
        {"GetAttractingActor", GetAttractingActor},
        {"SetNoLightZone", SetNoLightZone},
        {"GetObjectState", GetObjectState},
        {"GetActors", GetActors},
        {"FindObject", FindObject},
        {"SetHideBodyThreshold", SetHideBodyThreshold},
        {nullptr, nullptr},
    };
    return kList;
}

} // namespace Vesk::kavrel::ai
