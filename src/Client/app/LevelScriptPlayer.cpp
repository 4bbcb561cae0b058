// The "Level" script functions of the player actions (context actions offered near a trigger or a
// character), the body-drop point and the player's place outdoors.
#include "Client/app/ClientSystem.h"
#include "UI/ConVar.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelHud.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Script/lua/lua.h"
#include "World/INode.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

using Action = Level::PlayerAction;

// Offers the script command to one character's player. Eight arguments are required; the ninth and
// tenth are optional, and their count picks the shape that is checked.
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
    // The tenth argument is an identifier packed into an integer; -1 stands for none.
    const int32_t extra = n >= 10 ? int32_t(ArgFourCC(L, 10)) : -1;
    if (level != nullptr && actor != nullptr)
    {
        uint16_t flags = 0;
        if (ask)
            flags |= Action::FLAG_ASK_SCRIPT;
        if (position)
            flags |= Action::FLAG_POSITION;
        // A value above 0.01 sets the flag and is also stored as the action's facing below. So 0.5
        // turns the facing test on, and 0 leaves it off.
        if (time > 0.01f)
            flags |= Action::FLAG_FACING;
        // The flag is the reverse of the argument: leaving the ninth argument out means true and
        // sets nothing.
        if (!active)
            flags |= Action::FLAG_NO_AI_WAIT;
        // Buttons 0, 1 and 2 are kept, and any other number becomes 0: both 5 and -1 give 0.
        const uint16_t kind = button >= 0 && button <= 2 ? uint16_t(button) : 0;
        // The texts stay on the stack until the level has copied them.
        if (Action* action =
                level->AddPlayerAction(id, kind, buttonDesc, scriptCommand, actor, flags, nullptr, extra))
            action->facing = time;
    }
    lua_settop(L, 0);
    return 0;
}

int RemovePlayerAction(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.RemovePlayerAction", n >= 2 ? "us" : "s");
    // With a character, the first action that matches both identifier and character is removed.
    // With an identifier alone, every action that has it goes, whoever it belongs to.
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
        // Going down from the last entry keeps the indices still to be visited valid when an
        // action is removed.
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
    CheckArgs(L, "level.HasPlayerAction", "us");
    // Nil has its own meaning here: the action of any character counts. It must be told apart from
    // a handle that gives no character, for which the answer is false.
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
    // An action needs a state of the target in which it applies, so with both flags false nothing
    // is added. The target and a current player must exist too; otherwise the script gets false.
    if ((dead || alive) && target != nullptr && level->GetPlayer() != nullptr)
    {
        const uint16_t flags =
            uint16_t((dead ? Action::FLAG_ACTOR_DEAD : 0) | (alive ? Action::FLAG_ACTOR_ALIVE : 0));
        const uint16_t kind = button >= 0 && button <= 2 ? uint16_t(button) : 0;
        // The action belongs to the current player, and the other character is its target. The
        // strings are still on the stack here, as the level reads them in this call.
        added = level->AddPlayerAction(id, kind, buttonDesc, scriptCommand, CharacterOf(level->GetPlayer()),
                                       flags, target, -1) != nullptr;
    }
    lua_settop(L, 0);
    return PushBool(L, added);
}

int SetPlayerDropBodyPos(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetPlayerDropBodyPos", n >= 3 ? "fff" : "b");
    if (level != nullptr)
    {
        // Three numbers store a new place and arm it in one step. A single flag arms or disarms
        // without touching the stored place.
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
    const BaseActor* player = level != nullptr ? CharacterOf(level->GetPlayer()) : nullptr;
    INode* node = player != nullptr ? Characters().NodeOf(*player) : nullptr;
    // Outdoors means that the player's node lies in no area of the world. Without a player, world
    // or node the answer is false.
    const bool outdoor = player != nullptr && level->GetWorld() != nullptr && node != nullptr &&
                         level->GetWorld()->GetNodeArea(node) == VESK_INVALID;
    return PushBool(L, outdoor);
}

// The target camera on a character for a while (the player's own character takes the view back).
int SetTargetCamera(lua_State* L)
{
    Level* level = LevelOf(L);
    const int n = lua_gettop(L);
    CheckArgs(L, "Level.SetTargetCamera", n >= 5 ? "uffff" : (n == 3 ? "uff" : (n == 2 ? "uf" : "u")));
    BaseActor* actor = ActorArg(L, 1, level);
    // Left out, the time is so long that the view in practice stays until something else ends it.
    const float time = n >= 2 ? ArgFloat(L, 2) : 1000000.0f;
    const float distance = n >= 3 ? ArgFloat(L, 3) : 25.0f;
    // Scripts give degrees and the camera takes radians: 90 becomes about 1.5708. Both angles are
    // needed, so they count from five arguments on.
    const float yaw = n >= 5 ? ArgFloat(L, 4) * 0.017453292f : 0.0f;
    const float pitch = n >= 5 ? ArgFloat(L, 5) * 0.017453292f : 0.0f;
    lua_settop(L, 0);
    if (level == nullptr || actor == nullptr)
        return PushBool(L, false);
    CameraObject* active = level->GetActiveCamera();
    CameraTargetActor& camera = level->m_TargetCamera;
    // Naming the player's own character ends the target view instead of starting one, and the
    // time, distance and angles are ignored.
    if (actor == CharacterOf(level->GetPlayer()))
    {
        // The fade hides a jump between cameras, so it is left out when the player's control
        // already has the view.
        if (active == nullptr || active->GetClassId() != kCameraIdControl)
            levelhud::StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
        camera.CloseView();
        return PushBool(L, true);
    }
    // The class identifier is what makes the static_cast valid. A control that cannot be left at
    // the moment refuses the change, and the script gets false with the target camera untouched.
    if (active != nullptr && active->GetClassId() == kCameraIdControl &&
        !static_cast<LevelControl*>(active)->CanLeaveCamera())
        return PushBool(L, false);
    // When the target camera is already active it is just aimed anew, without a fade and without
    // being set as the external camera again.
    if (active != &camera)
        levelhud::StartFadeIn(0x64FFFFFFu, nullptr, 0.25f);
    camera.SetTime(time);
    camera.SetAngles(yaw, pitch);
    camera.SetDistance(distance);
    camera.SetTargetActor(actor);
    // The level's external camera: the view it had comes back when this one closes.
    if (active != &camera && !level->SetExternalCamera(&camera))
        return PushBool(L, false);
    // Initialize comes after the time, angles, distance and target are set, and runs for a camera
    // that was already active as well.
    camera.Initialize();
    return PushBool(L, true);
}

// Locks or unlocks the current player's input for a scripted scene.
// (lock) on the current control, or (player character, lock) on that character's control.
int LockPlayer(lua_State* L)
{
    Level* level = LevelOf(L);
    const bool forActor = lua_gettop(L) >= 2;
    CheckArgs(L, "Level.LockPlayer", forActor ? "ub" : "b");
    BaseActor* actor = forActor ? ActorArg(L, 1, level) : nullptr;
    const bool lock = ArgBool(L, forActor ? 2 : 1);
    lua_settop(L, 0);
    if (level == nullptr)
        return 0;
    LevelControl* control = nullptr;
    // A handle that gives no character leads to no control. It does not fall back to the current
    // player, so a wrong handle locks nobody.
    if (forActor)
        control = actor != nullptr ? level->GetActorControl(actor) : nullptr; // none: no player
    else if (level->m_CurrentControl >= 0 && level->m_CurrentControl < Level::MAX_PLAYERS)
        control = &level->m_PlayerControls[level->m_CurrentControl];
    if (control != nullptr)
        control->LockPlayer(lock);
    return 0;
}

// The control of the current player, or null.
LevelControl* CurrentControl(Level* level)
{
    // m_CurrentControl may lie outside the array when there is no current player; a missing level
    // is treated the same way through -1.
    const int32_t current = level != nullptr ? level->m_CurrentControl : -1;
    return current >= 0 && current < Level::MAX_PLAYERS ? &level->m_PlayerControls[current] : nullptr;
}

// The body part and damage kind of a scripted kill, its amount and push.
constexpr uint32_t kKillPart = 0x544F5253u; // 'TORS'
constexpr uint32_t kKillKind = 9;
constexpr float kKillAmount = 2.0f, kKillImpulse = 6000.0f;

int KillPlayer(lua_State* L)
{
    Level* level = LevelOf(L);
    const bool tinted = lua_gettop(L) >= 3;
    CheckArgs(L, "Level.KillPlayer", tinted ? "fff" : "");
    // Without three colour values this is plain red (1, 0, 0).
    const float tint[3] = {tinted ? ArgFloat(L, 1) : 1.0f, tinted ? ArgFloat(L, 2) : 0.0f,
                           tinted ? ArgFloat(L, 3) : 0.0f};
    lua_settop(L, 0);
    BaseActor* player = level != nullptr ? CharacterOf(level->GetPlayer()) : nullptr;
    if (player == nullptr)
        return 0;
    // The screen shows red when the player dies; a script may choose another colour, except
    // while the player cannot be hurt.
    const bool own = tinted && !cl_superman.GetBool();
    // The tint is written on every call, so a colour chosen by an earlier script does not carry
    // over. It is set before the damage, to be in place when the player dies.
    level->m_ScreenTint[0] = own ? tint[0] : 1.0f;
    level->m_ScreenTint[1] = own ? tint[1] : 0.0f;
    level->m_ScreenTint[2] = own ? tint[2] : 0.0f;
    const ILevelCharacters& characters = Characters();
    // A character that is disabled or already has a ragdoll takes no further damage; just the tint
    // changes for it.
    if (!characters.IsDisabled(*player) && !characters.HasRagdoll(*player))
        characters.Damage(*player, kKillPart, kKillKind, kKillAmount, kKillImpulse, nullptr, nullptr, 0);
    return 0;
}

int ChangePlayerStand(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.ChangePlayerStand", "ui");
    BaseActor* actor = ActorArg(L, 1, level);
    const bool crouch = ArgInt(L, 2) > 0;
    lua_settop(L, 0);
    // Nothing is done when the character already has the wanted stance, so repeated calls are
    // harmless.
    if (actor == nullptr || Characters().StandsAs(*actor, crouch))
        return 0;
    // A character without a control is left as it is.
    if (LevelControl* control = level->GetActorControl(actor))
        control->SetCrouch(crouch);
    return 0;
}

int SnapPlayerWall(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.SnapPlayerWall", "b");
    const bool snap = ArgBool(L, 1);
    lua_settop(L, 0);
    BaseActor* player = level != nullptr ? CharacterOf(level->GetPlayer()) : nullptr;
    LevelControl* control = CurrentControl(level);
    if (player == nullptr || control == nullptr)
        return 0;
    if (!snap)
    {
        // A null helper takes the player out of cover.
        control->SetCover(nullptr, false);
        return 0;
    }
    // The first helper near him that holds the point a little behind his back and that he faces.
    const Matrix4& m = Characters().ModelNodeOf(*player).GetWorldMatrix();
    const Vector3 at = m.GetTranslation();
    // The point lies 2.5 units behind him and 2 up. At (10, 0, 10) with row 2 as (0, 0, 1) it is
    // (10, 2, 7.5).
    const Vector3 probe = at - m.GetRow(2) * 2.5f + Vector3(0.0f, 2.0f, 0.0f);
    // A coarse box for the first selection, reaching further up than down. For the same place it
    // runs from (2, -5, 2) to (18, 20, 18).
    const Box3 box{at + Vector3(-8.0f, -5.0f, -8.0f), at + Vector3(8.0f, 20.0f, 8.0f)};
    constexpr int32_t kMaxHelpers = 8;
    int32_t found = 0;
    for (int32_t i = 0; i < level->m_NumWallSnapHelpers && found < kMaxHelpers; ++i)
    {
        WallSnapHelper* h = level->m_WallSnapHelpers[i];
        // The boxes miss each other as soon as they are apart on one axis; boxes that just touch
        // count as near.
        if (h == nullptr || h->m_WorldBox.max.x < box.min.x || h->m_WorldBox.min.x > box.max.x ||
            h->m_WorldBox.max.y < box.min.y || h->m_WorldBox.min.y > box.max.y ||
            h->m_WorldBox.max.z < box.min.z || h->m_WorldBox.min.z > box.max.z)
            continue;
        // The helper is counted before the finer tests, so the limit is on nearby helpers tried,
        // not on fitting ones. After eight the search ends, and order in the array decides which
        // are tried.
        ++found;
        if (h->IsInside(probe) && h->IsActorFacing(player))
        {
            control->SetCover(h, false);
            return 0;
        }
    }
    // When no helper fits, the player's present cover is left unchanged.
    return 0;
}

int DropPlayerPickupItem(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.DropPlayerPickupItem", "sbfff");
    lua_settop(L, 0);
    // The name, the flag and the place are not used.
    if (BaseActor* player = level != nullptr ? CharacterOf(level->GetPlayer()) : nullptr)
        Characters().DropHeldItem(*player);
    return 0;
}

// The names scripts use for the functions above, closed by the pair of nulls; an entry placed
// below that pair would not be reached.
const ScriptFunctionList kPlayerFunctions[] = {
    {"AddPlayerAction", AddPlayerAction},
    {"RemovePlayerAction", RemovePlayerAction},
    {"HasPlayerAction", HasPlayerAction},
    {"AddPlayerActorAction", AddPlayerActorAction},
    {"SetPlayerDropBodyPos", SetPlayerDropBodyPos},
    {"IsPlayerOutdoor", IsPlayerOutdoor},
    {"SetTargetCamera", SetTargetCamera},
    {"LockPlayer", LockPlayer},
    {"KillPlayer", KillPlayer},
    {"ChangePlayerStand", ChangePlayerStand},
    {"SnapPlayerWall", SnapPlayerWall},
    {"DropPlayerPickupItem", DropPlayerPickupItem},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* PlayerFunctions()
{
    return kPlayerFunctions;
}

} // namespace Vesk::kavrel::levelscript
