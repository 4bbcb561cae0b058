// The "Level" script functions of the player actions (context actions offered near a trigger or a
// character), the body-drop point and the player's place outdoors.
#include "Client/BaseActor.h"
#include "Client/BaseCombatActor.h"
#include "Client/Hud.h"
#include "Client/Level.h"
#include "Client/LevelScriptArgs.h"
#include "Client/LevelScriptFamilies.h"
#include "Script/lua/lua.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

using Action = Level::PlayerAction;

// Takes an actor, an id, the button text, the script command, the button, ask, position and time,
// then optionally active and a second id. Without the last two, active is true and extra is -1.
int AddPlayerAction(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.AddPlayerAction", n >= 10 ? "usssnbbfbs" : (n == 9 ? "usssnbbfb" : "usssnbbf"));
    BaseActor* actor = ActorArg(L, 1, level);
    const uint32_t id = ArgFourCC(L, 2);
    const char* buttonDesc = ArgString(L, 3);
    const char* scriptCommand = ArgString(L, 4);
    const int32_t button = ArgInt(L, 5);
    const bool ask = ArgBool(L, 6);
    const bool position = ArgBool(L, 7);
    const float time = ArgFloat(L, 8);
    const bool active = n >= 9 ? ArgBool(L, 9) : true;
    const int32_t extra = n >= 10 ? int32_t(ArgFourCC(L, 10)) : -1;
    if (level != nullptr && actor != nullptr)
    {
        uint16_t flags = 0;
        if (ask)
            flags |= Action::FLAG_ASK_SCRIPT;
        if (position)
            flags |= Action::FLAG_POSITION;
        if (time > 0.01f)
            flags |= Action::FLAG_FACING;
        if (!active)
            flags |= Action::FLAG_NO_AI_WAIT;
        // A button outside 0 to 2 becomes 0, so 3 and -1 both give 0. The test is made on the
        // signed value, before the cast, which would turn -1 into 65535.
        const uint16_t kind = button >= 0 && button <= 2 ? uint16_t(button) : 0;
        // The texts stay on the stack until the level has copied them.
        if (Action* action =
                level->AddPlayerAction(id, kind, buttonDesc, scriptCommand, actor, flags, nullptr, extra))
            action->facing = time;
    }
    lua_settop(L, 0);
    return 0;
}

// Has two forms: an actor with an id removes the first matching entry, while an id alone removes
// every entry that has it, whichever actor it belongs to.
int RemovePlayerAction(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.RemovePlayerAction", n >= 2 ? "us" : "s");
    if (level != nullptr && n >= 2)
    {
        BaseActor* actor = ActorArg(L, 1, level);
        const uint32_t id = ArgFourCC(L, 2);
        for (int32_t i = 0; actor != nullptr && i < level->m_NumPlayerActions; ++i)
            if (uint32_t(level->m_PlayerActions[i].id) == id &&
                level->m_PlayerActions[i].playerActor == actor)
            {
                level->RemovePlayerAction(i);
                break;
            }
    }
    else if (level != nullptr)
    {
        const uint32_t id = ArgFourCC(L, 1);
        // Walks from the end, so an entry that moves into a freed place has already been checked
        // and none is skipped.
        for (int32_t i = level->m_NumPlayerActions - 1; i >= 0; --i)
            if (uint32_t(level->m_PlayerActions[i].id) == id)
                level->RemovePlayerAction(i);
    }
    lua_settop(L, 0);
    return 0;
}

int HasPlayerAction(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.HasPlayerAction", "us");
    // Nil asks about any actor and must be told apart from an actor that cannot be found, which
    // leaves the answer false.
    const bool anyone = lua_isnil(L, 1);
    BaseActor* actor = ActorArg(L, 1, level);
    const uint32_t id = ArgFourCC(L, 2);
    bool found = false;
    for (int32_t i = 0; level != nullptr && i < level->m_NumPlayerActions && !found; ++i)
        found = uint32_t(level->m_PlayerActions[i].id) == id &&
                (anyone || (actor != nullptr && level->m_PlayerActions[i].playerActor == actor));
    lua_settop(L, 0);
    return PushBool(L, found);
}

int AddPlayerActorAction(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.AddPlayerActorAction", "ssnssbb");
    const uint32_t id = ArgFourCC(L, 1);
    const uint32_t targetId = ArgFourCC(L, 2);
    const int32_t button = ArgInt(L, 3);
    const char* buttonDesc = ArgString(L, 4);
    const char* scriptCommand = ArgString(L, 5);
    const bool dead = ArgBool(L, 6);
    const bool alive = ArgBool(L, 7);
    BaseActor* target = level != nullptr && targetId != kNone ? level->FindActorById(targetId) : nullptr;
    bool added = false;
    // At least one of dead and alive must be true; with both, the two flags are combined. Without
    // a target or a player nothing is added and the script gets false.
    if ((dead || alive) && target != nullptr && level->GetPlayer() != nullptr)
    {
        const uint16_t flags =
            uint16_t((dead ? Action::FLAG_ACTOR_DEAD : 0) | (alive ? Action::FLAG_ACTOR_ALIVE : 0));
        const uint16_t kind = button >= 0 && button <= 2 ? uint16_t(button) : 0;
        // The action belongs to the player, while the other character is passed as its target. The
        // texts point into Lua strings held by the stack, so lua_settop has to wait until this
        // call is done.
        added = level->AddPlayerAction(id, kind, buttonDesc, scriptCommand, level->GetPlayer(), flags, target,
                                       -1) != nullptr;
    }
    lua_settop(L, 0);
    return PushBool(L, added);
}

// Three numbers store a position and arm it; a single boolean only switches the arming, so false
// keeps the stored position for later.
int SetPlayerDropBodyPos(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetPlayerDropBodyPos", n >= 3 ? "fff" : "b");
    if (level != nullptr)
    {
        if (n >= 3)
        {
            level->m_DropBodyPosition = Vector3(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
            level->m_DropBodyArmed = true;
        }
        else
            level->m_DropBodyArmed = ArgBool(L, 1); // true re-arms the position stored last
    }
    lua_settop(L, 0);
    return 0;
}

int IsPlayerOutdoor(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.IsPlayerOutdoor", "");
    lua_settop(L, 0);
    BaseCombatActor* player = level != nullptr ? level->GetPlayer() : nullptr;
    // Outdoors means that the world gives no area for the player's node. A missing player, world
    // or node also answers false, so false alone does not prove that the player is indoors.
    const bool outdoor = player != nullptr && level->GetWorld() != nullptr && player->m_Node != nullptr &&
                         level->GetWorld()->GetNodeArea(player->m_Node) == VESK_INVALID;
    return PushBool(L, outdoor);
}

// The target camera on a character for a while (the player's own character takes the view back).
int SetTargetCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetTargetCamera", n >= 5 ? "uffff" : (n == 3 ? "uff" : (n == 2 ? "uf" : "u")));
    BaseActor* actor = ActorArg(L, 1, level);
    // Defaults stand in for arguments left out: a time of 1000000, a distance of 25 and both
    // angles 0. The angles come in degrees and become radians, 90 giving about 1.5708.
    const float time = n >= 2 ? ArgFloat(L, 2) : 1000000.0f;
    const float distance = n >= 3 ? ArgFloat(L, 3) : 25.0f;
    const float yaw = n >= 5 ? ArgFloat(L, 4) * 0.017453292f : 0.0f;
    const float pitch = n >= 5 ? ArgFloat(L, 5) * 0.017453292f : 0.0f;
    lua_settop(L, 0);
    if (level == nullptr || actor == nullptr)
        return PushBool(L, false);
    CameraObject* active = level->GetActiveCamera();
    CameraTargetActor& camera = level->m_TargetCamera;
    if (actor == level->GetPlayer())
    {
        if (active == nullptr || active->GetClassId() != kCameraIdControl)
            hud::StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
        camera.CloseView();
        return PushBool(L, true);
    }
    // The player's control can refuse to give up the view; the target camera has not been touched
    // by then.
    if (active != nullptr && active->GetClassId() == kCameraIdControl &&
        !static_cast<ActorControl*>(active)->CanLeaveCamera())
        return PushBool(L, false);
    // A call while the target camera is already active goes on to aim it anew, without a fade and
    // without setting it as the external camera again.
    if (active != &camera)
        hud::StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
    camera.SetTime(time);
    camera.SetAngles(yaw, pitch);
    camera.SetDistance(distance);
    camera.SetTargetActor(actor);
    // The level's external camera: the view it had comes back when this one closes.
    if (active != &camera && !level->SetExternalCamera(&camera))
        return PushBool(L, false);
    // Comes after the setters and the switch, so the new target and angles are already in place,
    // and is not reached when the level refuses the camera.
    camera.Initialize();
    return PushBool(L, true);
}

// Locks or unlocks the current player's input for a scripted scene.
int LockPlayer(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.LockPlayer", "b");
    const bool lock = ArgBool(L, 1);
    lua_settop(L, 0);
    // Without a level the index is -1, which the range test turns away like any other index
    // outside the control array.
    const int32_t current = level != nullptr ? level->m_CurrentControl : -1;
    if (current >= 0 && current < Level::MAX_PLAYERS)
        level->m_PlayerControls[current].LockPlayer(lock);
    return 0;
}

// Pairs the names scripts call with their functions. The null pair ends the table, so new entries
// go before it.
const ScriptFunctionList kPlayerFunctions[] = {
    {"AddPlayerAction", AddPlayerAction},
    {"RemovePlayerAction", RemovePlayerAction},
    {"HasPlayerAction", HasPlayerAction},
    {"AddPlayerActorAction", AddPlayerActorAction},
    {"SetPlayerDropBodyPos", SetPlayerDropBodyPos},
    {"IsPlayerOutdoor", IsPlayerOutdoor},
    {"SetTargetCamera", SetTargetCamera},
    {"LockPlayer", LockPlayer},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* PlayerFunctions()
{
    return kPlayerFunctions;
}

} // namespace Vesk::kavrel::levelscript
