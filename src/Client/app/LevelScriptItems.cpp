// The items family of the script table "Level": creating, copying, finding and deleting the
// level's items, the options of their pickup and notifications, weapon ammunition, custom items,
// help pointers, items hung on world objects, explosions; and "AI.RegisterWearForm". Every item
// handle a script hands over is checked to name a live item of the level before it is used.
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/BaseEntity.h"
#include "Client/app/LevelItems.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/TemplateManager.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/IWorld.h"

#include <cmath>

namespace Vesk::kavrel::levelscript
{

namespace
{

// Class ids compared with the whole value ClassOf returns, so a function that needs one exact
// class tests these, while the As... helpers ask the registered items code which family an object
// belongs to.
constexpr uint32_t kWeaponId = 0x5750;
constexpr uint32_t kContainerId = 0x4354;
constexpr uint32_t kCustomId = 0x434D4551;
constexpr uint32_t kUserId = 0x55534551;
constexpr uint32_t kPointerId = 0x50544551;
constexpr uint32_t kWearFormId = 0x57464551;

// Gives 0 for null, which equals none of the ids above. Callers can therefore test the class of an
// ItemArg result directly, and a missing item fails the test like an item of the wrong class.
uint32_t ClassOf(const ObjectClass* object)
{
    return object != nullptr ? object->GetClassID().GetValue() : 0;
}

// The level's items as the objects' code registered them; each call below does nothing (or answers
// "no item") for an object while none are registered.
BaseItem* AsItem(ObjectClass* object)
{
    // A non-null result also proves that level items are registered. That is why callers that have
    // checked the returned pointer go on to use GetLevelItems() without testing it again; the same
    // holds for AsEquipment and AsWeapon.
    const ILevelItems* items = GetLevelItems();
    return items != nullptr ? items->ItemOf(object) : nullptr;
}

BaseEquipment* AsEquipment(ObjectClass* object)
{
    const ILevelItems* items = GetLevelItems();
    return items != nullptr ? items->EquipmentOf(object) : nullptr;
}

BaseCombatWeapon* AsWeapon(ObjectClass* object)
{
    const ILevelItems* items = GetLevelItems();
    return items != nullptr ? items->WeaponOf(object) : nullptr;
}

// The rotations about x, y and z (radians) combined into one.
Quaternion FromAngles(float x, float y, float z)
{
    // A quaternion holds the sine and cosine of half the angle, hence the factor 0.5.
    const float cx = std::cos(x * 0.5f), sx = std::sin(x * 0.5f);
    const float cy = std::cos(y * 0.5f), sy = std::sin(y * 0.5f);
    const float cz = std::cos(z * 0.5f), sz = std::sin(z * 0.5f);
    // The components are x, y, z, then w, for a turn about x first, then y, then z; changing the
    // order changes the result once two angles are non-zero. All zeros give (0, 0, 0, 1), no
    // rotation; x = pi/2 alone gives about (0.707, 0, 0, 0.707).
    return Quaternion(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                      cx * cy * cz + sx * sy * sz);
}

// Needs both the template name and the keyword. On a missing string or a failed creation it
// returns no value at all, rather than an explicit nil or false.
int CreateItem(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "level.CreateItem", "ss");
    const char* name = ArgString(L, 1);
    const char* keyword = ArgString(L, 2);
    lua_settop(L, 0);
    if (level == nullptr || name == nullptr || keyword == nullptr)
        return 0;
    ItemInitParams params;
    // This flag and the untouched position are what set the item apart from one made by
    // CreateWorldItem, which fills in a placement instead.
    params.m_Flags = ITEMINIT_NO_WORLD;
    ObjectClass* item = level->CreateItemFromTemplate(name, keyword, &params);
    return item != nullptr ? PushHandle(L, item) : 0;
}

// Has two forms, told apart by the type of the first argument: a light userdata is an existing
// item to copy, anything else starts the nine-argument form with name, keyword, position, angles
// and id. The copy form answers nil when the source is no usable item; the other failures return
// no value.
int CreateWorldItem(lua_State* L)
{
    Level* level = LevelOf(L);
    if (level == nullptr)
        return 0;
    ItemInitParams params;
    const char* name = nullptr;
    const char* keyword = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA)
    {
        CheckArgs(L, "Level.CreateWorldItem", "u");
        BaseItem* item = AsItem(ItemArg(L, 1, level));
        lua_settop(L, 0);
        // CopyParams both fills params from the source item and returns its template, so the copy
        // below needs nothing more from the script. A null template ends the call before the name
        // and keyword are read from it.
        BaseClassTemplate* tmpl = item != nullptr ? GetLevelItems()->CopyParams(*item, params) : nullptr;
        if (tmpl == nullptr)
            return PushNil(L);
        name = tmpl->GetName();
        keyword = tmpl->GetClassName();
        ObjectClass* copy = level->CreateItemFromTemplate(name, keyword, &params);
        return copy != nullptr ? PushHandle(L, copy) : 0;
    }
    CheckArgs(L, "Level.CreateWorldItem", "ssffffffs");
    name = ArgString(L, 1);
    keyword = ArgString(L, 2);
    // Read as a string only to detect a missing id; the value stored in the parameters is the
    // four-character code taken from the same argument further down.
    const char* id = ArgString(L, 9);
    if (name == nullptr || keyword == nullptr || id == nullptr)
    {
        lua_settop(L, 0);
        return 0;
    }
    // Arguments 3 to 5 are the position and 6 to 8 the angles about x, y and z. All of them, and
    // the id, must be read before the stack is cleared.
    params.m_Position = Vector3(ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5));
    params.m_Rotation = FromAngles(ArgAngle(L, 6), ArgAngle(L, 7), ArgAngle(L, 8));
    params.m_UniqueID = ArgFourCC(L, 9);
    lua_settop(L, 0);
    ObjectClass* item = level->CreateItemFromTemplate(name, keyword, &params);
    return item != nullptr ? PushHandle(L, item) : 0;
}

// The optional second argument chooses between ReleaseItem (true) and DeleteItem (false or left
// out). A handle that names no item of the level is ignored without a warning.
int DeleteItem(lua_State* L)
{
    Level* level = LevelOf(L);
    const bool twoArgs = lua_gettop(L) >= 2;
    CheckArgs(L, "level.DeleteItem", twoArgs ? "ub" : "u");
    ObjectClass* item = ItemArg(L, 1, level);
    // The count is tested first, so an absent second argument is not read.
    const bool later = twoArgs && ArgBool(L, 2);
    lua_settop(L, 0);
    if (item == nullptr)
        return 0;
    if (later)
        level->ReleaseItem(item);
    else
        level->DeleteItem(item);
    return 0;
}

// Without an argument the first container in the list is returned; with one, the first container
// whose unique id matches. No match, or no level, gives nil.
int FindContainer(lua_State* L)
{
    Level* level = LevelOf(L);
    const bool any = lua_gettop(L) < 1;
    CheckArgs(L, "Level.FindContainer", any ? "" : "s");
    const uint32_t id = any ? kNone : ArgFourCC(L, 1);
    lua_settop(L, 0);
    if (level == nullptr)
        return PushNil(L);
    for (ListStruct* l = level->m_GeneralItems.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* object = static_cast<ObjectClass*>(l);
        if (ClassOf(object) != kContainerId)
            continue;
        // The unique id belongs to BaseEntity, so the cast is needed to compare it. An object that
        // fails the cast cannot match an id, yet it is still returned when any container will do.
        auto* entity = dynamic_cast<BaseEntity*>(object);
        if (any || (entity != nullptr && entity->m_UniqueID == id))
            return PushHandle(L, object);
    }
    return PushNil(L);
}

// The custom item of argument 1: null for an object of another class, or while no items are
// registered.
ObjectClass* CustomArg(lua_State* L, Level* level, const char* reported, const char* signature)
{
    CheckArgs(L, reported, signature);
    ObjectClass* object = ItemArg(L, 1, level);
    // The registration is tested here so that the three setters below can call GetLevelItems()
    // after checking only the item. The stack is left as it was, because they still have to read
    // argument 2 from it.
    return ClassOf(object) == kCustomId && GetLevelItems() != nullptr ? object : nullptr;
}

int SetCustomItemWeight(lua_State* L)
{
    ObjectClass* item = CustomArg(L, LevelOf(L), "Level.SetCustomItemWeight", "uf");
    const float weight = ArgFloat(L, 2);
    lua_settop(L, 0);
    if (item != nullptr)
        GetLevelItems()->SetCustomWeight(item, weight);
    return 0;
}

int SetCustomItemCapacity(lua_State* L)
{
    ObjectClass* item = CustomArg(L, LevelOf(L), "Level.SetCustomItemCapacity", "ui");
    const int32_t capacity = ArgInt(L, 2);
    lua_settop(L, 0);
    if (item != nullptr)
        GetLevelItems()->SetCustomCapacity(item, capacity);
    return 0;
}

int SetCustomItemIcon(lua_State* L)
{
    ObjectClass* item = CustomArg(L, LevelOf(L), "Level.SetCustomItemIcon", "us");
    const char* icon = ArgString(L, 2);
    // The icon is handed over before the stack is cleared: a Lua string is sure to stay valid only
    // while something, here the stack, still refers to it.
    if (item != nullptr && icon != nullptr)
        GetLevelItems()->SetCustomIcon(item, icon);
    lua_settop(L, 0);
    return 0;
}

// Unlike the other custom item setters this accepts an item of any class: one of class kUserId is
// named through the items code, all others through SetName. A missing name is reported only when
// the item itself was found.
int SetCustomItemName(lua_State* L)
{
    CheckArgs(L, "Level.SetCustomItemName", "us");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    const char* name = ArgString(L, 2);
    if (object != nullptr && name == nullptr)
        LogWarning("WARNING: Level.SetCustomItemName: no name (name)");
    else if (object != nullptr && ClassOf(object) == kUserId)
    {
        // With no items registered an object of this class keeps its name; it does not fall
        // through to SetName.
        if (const ILevelItems* items = GetLevelItems())
            items->SetUserName(object, name);
    }
    else if (object != nullptr)
        object->SetName(name);
    lua_settop(L, 0);
    return 0;
}

// The item of argument 1 and the switch of argument 2.
int SetItemSwitch(lua_State* L, ItemSwitch which, const char* reported)
{
    // Shared body of the plain on/off functions below. The reported name is passed in so that a
    // bad argument is told under the function the script really called.
    CheckArgs(L, reported, "ub");
    BaseItem* item = AsItem(ItemArg(L, 1, LevelOf(L)));
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    if (item != nullptr)
        GetLevelItems()->SetSwitch(*item, which, on);
    return 0;
}

int EnableItemPickup(lua_State* L)
{
    return SetItemSwitch(L, ItemSwitch::Pickup, "Level.EnableItemPickup");
}

int LockPickupDoor(lua_State* L)
{
    return SetItemSwitch(L, ItemSwitch::PickupDoorLock, "Level.LockPickupDoor");
}

int EnableNotifyPickup(lua_State* L)
{
    return SetItemSwitch(L, ItemSwitch::NotifyPickup, "Level.EnableNotifyPickup");
}

int EnableNotifyDrop(lua_State* L)
{
    return SetItemSwitch(L, ItemSwitch::NotifyDrop, "Level.EnableNotifyDrop");
}

int EnablePickupCheck(lua_State* L)
{
    return SetItemSwitch(L, ItemSwitch::PickupCheck, "Level.EnablePickupCheck");
}

// Does not use SetItemSwitch, because the switch is limited to containers, equipment, magazines
// and weapons; an item of another super class is passed over silently.
int EnableNotifyHitBullet(lua_State* L)
{
    CheckArgs(L, "Level.EnableNotifyHitBullet", "ub");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    const bool on = ArgBool(L, 2);
    lua_settop(L, 0);
    // Null gives 0 here, and AsItem below would refuse a null object in any case.
    const uint16_t super = object != nullptr ? object->GetClassID().SuperClassID() : 0;
    if (super == BASECONTAINER_SUPER_CLASSID || super == BASEEQUIPMENT_SUPER_CLASSID ||
        super == BASEMAGAZINE_SUPER_CLASSID || super == BASEWEAPON_SUPER_CLASSID)
        if (BaseItem* item = AsItem(object))
            GetLevelItems()->SetSwitch(*item, ItemSwitch::NotifyHitBullet, on);
    return 0;
}

// Answers false both for an item not picked up and for a handle that is no item; only the logged
// warning tells the two apart.
int IsItemPickuped(lua_State* L)
{
    CheckArgs(L, "Level.IsItemPickuped", "u");
    BaseItem* item = AsItem(ItemArg(L, 1, LevelOf(L)));
    lua_settop(L, 0);
    if (item == nullptr)
    {
        LogWarning("WARNING: Level.IsItemPickuped: not an item of the level (item != NULL)");
        return PushBool(L, false);
    }
    return PushBool(L, GetLevelItems()->IsPickedUp(*item));
}

// Three answers are possible: nil when the handle names no item, false for an item that is not a
// weapon or is of another weapon class, and true otherwise.
int IsWeaponItem(lua_State* L)
{
    CheckArgs(L, "Level.IsWeaponItem", lua_gettop(L) >= 2 ? "ui" : "u");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    // The count is taken again before the stack is cleared; -1 stands for no class given.
    const int32_t weaponClass = lua_gettop(L) >= 2 ? ArgInt(L, 2) : -1;
    lua_settop(L, 0);
    if (object == nullptr)
        return PushNil(L);
    BaseCombatWeapon* weapon = ClassOf(object) == kWeaponId ? AsWeapon(object) : nullptr;
    if (weapon == nullptr)
        return PushBool(L, false);
    // A negative class accepts any weapon. With 3, only a weapon for which the items code reports
    // class 3 gives true; that ClassOf is the items interface's own, not the helper at the top.
    return PushBool(L, weaponClass < 0 || weaponClass == GetLevelItems()->ClassOf(*weapon));
}

int SetWeaponAmmo(lua_State* L)
{
    CheckArgs(L, "Level.SetWeaponAmmo", "un");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    const int32_t count = ArgInt(L, 2);
    lua_settop(L, 0);
    BaseCombatWeapon* weapon = ClassOf(object) == kWeaponId ? AsWeapon(object) : nullptr;
    if (weapon == nullptr)
        return 0;
    const int32_t clip = GetLevelItems()->ClipSizeOf(*weapon);
    // The count is kept between 0 and the clip size: with a clip of 30, -5 becomes 0, 12 stays 12
    // and 45 becomes 30.
    GetLevelItems()->SetCount(*weapon, count < 0 ? 0 : (count > clip ? clip : count));
    return 0;
}

// The weapon's alert sound is not switched by scripts: the call is checked and does nothing.
int EnableWeaponAlertSound(lua_State* L)
{
    CheckArgs(L, "Level.EnableWeaponAlertSound", "ub");
    lua_settop(L, 0);
    return 0;
}

int LinkHelpPointer(lua_State* L)
{
    Level* level = LevelOf(L);
    CheckArgs(L, "Level.LinkHelpPointer", "uuf");
    ObjectClass* object = ItemArg(L, 1, level);
    ObjectClass* target = ItemArg(L, 2, level);
    // The target may be an item or a character; the character lookup runs only when argument 2 is
    // no item.
    BaseActor* actor = target == nullptr ? ActorArg(L, 2, level) : nullptr;
    const float value = ArgFloat(L, 3);
    lua_settop(L, 0);
    const ILevelItems* items = GetLevelItems();
    // A null object has class 0 and so leaves here too. A pointer cannot be linked to itself.
    if (ClassOf(object) != kPointerId || object == target || items == nullptr)
        return 0;
    INode* node = nullptr;
    if (BaseItem* item = AsItem(target))
        node = items->ModelNodeOf(*item);
    else if (actor != nullptr)
        node = Characters().NodeOf(*actor);
    // The node stays null when the target is neither an item nor a character with a node, and the
    // link call is still made with that null.
    items->LinkHelpPointer(object, node, value);
    return 0;
}

// Takes an item and a world object's id, optionally an offset (five arguments) and a turn about y
// (six). With three or four arguments the extra ones are ignored, as the offset needs all its
// coordinates.
int AttachItemWorldObject(lua_State* L)
{
    Level* level = LevelOf(L);
    const int args = lua_gettop(L);
    CheckArgs(L, "Level.AttachItemWorldObject", args >= 6 ? "usffff" : (args >= 5 ? "usfff" : "us"));
    ObjectClass* object = ItemArg(L, 1, level);
    const char* id = ArgString(L, 2);
    Vector3 offset(0.0f, 0.0f, 0.0f);
    float angle = 0.0f;
    if (args >= 5)
        offset = Vector3(ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5));
    if (args >= 6)
        angle = ArgAngle(L, 6);
    const uint32_t code = ArgFourCC(L, 2);
    lua_settop(L, 0);
    BaseEquipment* item = AsEquipment(object);
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    if (item == nullptr || id == nullptr || id[0] == '\0' || world == nullptr)
        return 0;
    const WorldObject found = world->FindObjectByID(code);
    // The lookup has two results that mean not found, 0 and VESK_INVALID_PTR, and both must be
    // refused before the matrix is asked for.
    if (found == 0 || found == VESK_INVALID_PTR)
        return 0;
    // Without an offset the model is not moved, only attached.
    if (args >= 5)
    {
        Matrix4 objectMatrix;
        world->GetObjectMatrix(found, objectMatrix);
        Matrix4 place = Matrix4::IDENTITY;
        place.SetRotation(0.0f, angle, 0.0f);
        place.SetTranslationPart(offset);
        Matrix4 at;
        // The offset and turn are relative to the world object, so they are combined with its
        // matrix. With no rotation on either side, offset (0, 1, 0) on an object at (10, 0, 5)
        // places the model at (10, 1, 5).
        place.Multiply(objectMatrix, at);
        GetLevelItems()->PlaceModel(*item, at);
    }
    // Attaching goes by the id code, not by the handle found above, and comes after the model has
    // been placed.
    GetLevelItems()->AttachWorldObject(*item, code);
    return 0;
}

int UnattachItemWorldObject(lua_State* L)
{
    CheckArgs(L, "Level.UnattachItemWorldObject", "u");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    lua_settop(L, 0);
    if (BaseEquipment* item = AsEquipment(object))
        GetLevelItems()->DetachWorldObject(*item);
    return 0;
}

// The number and the switch are checked for type but not read; the only effect is the warning for
// a handle that names no item.
int EnableCollisionListener(lua_State* L)
{
    CheckArgs(L, "Level.EnableCollisionListener", "ufb");
    ObjectClass* object = ItemArg(L, 1, LevelOf(L));
    lua_settop(L, 0);
    if (object == nullptr)
        LogWarning("WARNING: Level.EnableCollisionListener: not an item of the level (entity != NULL)");
    return 0;
}

int Explode(lua_State* L)
{
    CheckArgs(L, "Level.Explode", "u");
    BaseItem* item = AsItem(ItemArg(L, 1, LevelOf(L)));
    lua_settop(L, 0);
    if (item == nullptr)
    {
        LogWarning("WARNING: Level.Explode: not an item of the level (entity != NULL)");
        return 0;
    }
    GetLevelItems()->Explode(*item);
    return 0;
}

// The names on the left are what scripts call. The functions are local to this file, so one left
// out of the table cannot be reached, and the closing null pair must stay last because the list
// carries no count.
const ScriptFunctionList kItemFunctions[] = {
    {"CreateItem", CreateItem},
    {"CreateWorldItem", CreateWorldItem},
    {"DeleteItem", DeleteItem},
    {"FindContainer", FindContainer},
    {"SetCustomItemWeight", SetCustomItemWeight},
    {"SetCustomItemCapacity", SetCustomItemCapacity},
    {"SetCustomItemIcon", SetCustomItemIcon},
    {"SetCustomItemName", SetCustomItemName},
    {"EnableItemPickup", EnableItemPickup},
    {"LockPickupDoor", LockPickupDoor},
    {"EnableNotifyPickup", EnableNotifyPickup},
    {"EnableNotifyDrop", EnableNotifyDrop},
    {"EnablePickupCheck", EnablePickupCheck},
    {"EnableNotifyHitBullet", EnableNotifyHitBullet},
    {"IsItemPickuped", IsItemPickuped},
    {"IsWeaponItem", IsWeaponItem},
    {"SetWeaponAmmo", SetWeaponAmmo},
    {"EnableWeaponAlertSound", EnableWeaponAlertSound},
    {"LinkHelpPointer", LinkHelpPointer},
    {"AttachItemWorldObject", AttachItemWorldObject},
    {"UnattachItemWorldObject", UnattachItemWorldObject},
    {"EnableCollisionListener", EnableCollisionListener},
    {"Explode", Explode},
    {nullptr, nullptr},
};

// Makes no CheckArgs call, so a wrong object class or a missing name is ignored without a report.
// The stack is cleared last, after the name has been used.
int RegisterWearForm(lua_State* L)
{
    Level* level = LevelOf(L);
    ObjectClass* object = ItemArg(L, 1, level);
    const char* name = ArgString(L, 2);
    if (ClassOf(object) == kWearFormId && name != nullptr)
        if (const ILevelItems* items = GetLevelItems())
            items->RegisterWearForm(object, name);
    lua_settop(L, 0);
    return 0;
}

const ScriptFunctionList kAIItemFunctions[] = {
    {"RegisterWearForm", RegisterWearForm},
    {nullptr, nullptr},
};

} // namespace

// The returned pointer refers to a constant static table: it stays valid for the whole run and
// must not be freed.
const ScriptFunctionList* ItemFunctions()
{
    return kItemFunctions;
}

// Kept apart from the list above because its entry joins the table "AI" rather than "Level".
const ScriptFunctionList* AIItemFunctions()
{
    return kAIItemFunctions;
}

} // namespace Vesk::kavrel::levelscript
