// The "Level" script functions of the player's hands and placement: placing the player at an
// object or a spot, the weapon model's scripted animation and the gadget bar's refresh.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Core/Log.h"
#include "Script/lua/lua.h"
#include "World/IWorld.h"

namespace Vesk::kavrel::levelscript
{

namespace
{

// The control of the current player, or null.
LevelControl* CurrentControl(Level* level)
{
    const int32_t current = level != nullptr ? level->m_CurrentControl : -1;
    return current >= 0 && current < Level::MAX_PLAYERS ? &level->m_PlayerControls[current] : nullptr;
}

ObjectClass* AnyObjectArg(lua_State* L, int index, const Level* level)
{
    if (ObjectClass* item = ItemArg(L, index, level))
        return item;
    return ObjectOfCharacter(ActorArg(L, index, level));
}

// Level.OrientPlayer(object, x, y, z, atOnce): the player stands at the point given in the axes
// of a world object and faces along it; the camera turns to look at him. An item or a character
// of the level serves as well, through its model's placement.
int OrientPlayer(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.OrientPlayer", "ufffb");
    const uintptr_t worldObject = WorldObjectArg(L, 1, level);
    ObjectClass* object = worldObject == 0 ? AnyObjectArg(L, 1, level) : nullptr;
    const Vector3 point(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    const bool atOnce = ArgBool(L, 5);
    lua_settop(L, 0);
    LevelControl* control = CurrentControl(level);
    if (control == nullptr)
        return PushBool(L, false);
    if (worldObject != 0)
    {
        Matrix4 m = Matrix4::IDENTITY;
        level->GetWorld()->GetObjectMatrix(WorldObject(worldObject), m);
        return PushBool(L, control->OrientPlayer(m, point, true, atOnce));
    }
    return PushBool(L, object != nullptr && control->OrientPlayer(object, point, true, atOnce));
}

// Level.OrientPlayerPos(x, y, z, dx, dy, dz, atOnce).
int OrientPlayerPos(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.OrientPlayerPos", "ffffffb");
    const Vector3 position(ArgFloat(L, 1), ArgFloat(L, 2), ArgFloat(L, 3));
    const Vector3 direction(ArgFloat(L, 4), ArgFloat(L, 5), ArgFloat(L, 6));
    const bool atOnce = ArgBool(L, 7);
    lua_settop(L, 0);
    LevelControl* control = CurrentControl(level);
    return PushBool(L, control != nullptr && control->OrientPlayerPos(position, direction, true, atOnce));
}

// Level.StartActorWeaponAnim(object, start, end, speed): the object's model (the weapon in the
// player's hands when there is one) plays from start to end; nil stops it.
int StartActorWeaponAnim(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.StartActorWeaponAnim", "ufff");
    ObjectClass* object = AnyObjectArg(L, 1, level);
    const float start = ArgFloat(L, 2), end = ArgFloat(L, 3), speed = ArgFloat(L, 4);
    lua_settop(L, 0);
    if (LevelControl* control = CurrentControl(level))
        control->StartActorWeaponAnim(object, start, end, speed);
    return 0;
}

// Level.RefreshGadgets(gadget, show): the gadget bar follows the inventory; with a pad the
// gadget (0 to 7) is chosen, a negative number keeps the choice. A number past the bar chooses
// nothing either, and is told.
int RefreshGadgets(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.RefreshGadgets", "ib");
    int32_t gadget = ArgInt(L, 1);
    const bool show = ArgBool(L, 2);
    lua_settop(L, 0);
    if (gadget < 0)
        gadget = -1;
    else if (gadget >= 8)
    {
        LogWarning("WARNING: Level.RefreshGadgets: no gadget %d (0 to 7, or -1)", gadget);
        gadget = -1;
    }
    if (LevelControl* control = CurrentControl(level))
        control->RefreshGadgets(gadget, show);
    return 0;
}

const ScriptFunctionList kHandsFunctions[] = {
    {"OrientPlayer", OrientPlayer},
    {"OrientPlayerPos", OrientPlayerPos},
    {"StartActorWeaponAnim", StartActorWeaponAnim},
    {"RefreshGadgets", RefreshGadgets},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* HandsFunctions()
{
    return kHandsFunctions;
}

} // namespace Vesk::kavrel::levelscript
