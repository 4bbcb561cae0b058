// The script table "Actor". Each function checks its arguments against its signature (a mismatch
// is reported to the script output and the call goes on with what it can read), reads them,
// clears the stack and pushes its results. Objects come as handles checked against the running
// level: a character must be one of its live characters of the combat class, an item one of its
// items, a node the node of one of its characters, a world object an id its world knows. Anything
// else counts as nil. Weapon slots outside 0..4 give false or nil.
#include "Client/app/AI_IActor.h"
#include "Client/app/CombatActorScript.h"

#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/app/Level.h"
#include "Client/app/LevelScriptArgs.h"
#include "Client/app/LevelScriptFamilies.h"
#include "Client/app/RagdollStateFile.h"
#include "Client/app/SoundManager.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptManager.h"
#include "World/INodeRagdollController.h"
#include "World/IWorld.h"

#include <cstring>
#include <strings.h>

namespace Vesk::kavrel
{

using namespace levelscript;

namespace
{

// Actor() compares this with the class id of a character before it casts. The match is exact, so a
// character with a different id is refused even when its class derives from BaseCombatActor.
constexpr uint32_t kActorClassId = 0x00014143u;
// The hit part that RecieveDamage passes to Damage in each of its forms; scripts have no argument
// to choose another one.
constexpr uint32_t kHitHead = ActorCode('H', 'E', 'A', 'D');
// The value sent with ACTOR_MSG_WEAPONS when PutInventory is asked to notify.
constexpr uint32_t kMessageWeaponsChanged = 0xFFFF0100u;
// Degrees to radians, pi / 180: a script yaw of 90 becomes 90 * 0.017453292 = 1.5708.
constexpr float kDegrees = 0.017453292f;

// Finds the level a call works on. A level bound to the function as its first upvalue wins; a
// function without one falls back to the cut scene level. Lua reports a missing upvalue as
// LUA_TNONE, so the type test also covers functions registered with no upvalue. The pointer is
// used as it stands, so a bound level has to outlive its registration.
Level* ActorLevel(lua_State* L)
{
    if (lua_type(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA &&
        lua_touserdata(L, lua_upvalueindex(1)) != nullptr)
        return static_cast<Level*>(lua_touserdata(L, lua_upvalueindex(1)));
    return GetCutSceneLevel();
}

// The combat character of argument i.
BaseCombatActor* Actor(lua_State* L, int i, Level* level)
{
    BaseActor* actor = ActorArg(L, i, level);
    // ActorArg yields a BaseActor of whatever class, and the static_cast below checks nothing at
    // run time. This test is what makes the cast valid, so it has to stay in front of it.
    if (actor == nullptr || actor->GetClassID().GetValue() != kActorClassId)
        return nullptr;
    return static_cast<BaseCombatActor*>(actor);
}

// The item of argument i, or nullptr. The dynamic_cast passes a null result of ItemArg through as
// null, so callers need just one test.
BaseItem* Item(lua_State* L, int i, Level* level)
{
    return dynamic_cast<BaseItem*>(ItemArg(L, i, level));
}

// The weapon of argument i. An item that exists but is not of the weapon super class gives nullptr
// just like a nil argument, so callers cannot tell the two apart and treat both as no weapon.
BaseCombatWeapon* Weapon(lua_State* L, int i, Level* level)
{
    BaseItem* item = Item(L, i, level);
    if (item == nullptr || item->GetClassID().SuperClassID() != BASEWEAPON_SUPER_CLASSID)
        return nullptr;
    return static_cast<BaseCombatWeapon*>(item);
}

// A slot argument: the index, or -1 when it lies outside the weapon slots.
int32_t Slot(lua_State* L, int i)
{
    const int32_t slot = ArgInt(L, i);
    // With slots 0..4, an argument of 4 stays 4, while 5 and -3 both become -1. Callers have to
    // test the sign before they index m_WeaponSlots with the result.
    return slot >= 0 && slot < WEAPON_MAX_SLOTS ? slot : -1;
}

// The world object of argument i, or 0 when the id is unknown or there is no level or no world. A
// result other than 0 therefore proves that level and world exist, and the two world object
// functions rely on this when they call ObjectToNode without testing again.
WorldObject WorldObjectOf(lua_State* L, int i, Level* level)
{
    const uint32_t id = WorldObjectArg(L, i, level);
    IWorld* world = level != nullptr ? level->GetWorld() : nullptr;
    return id == kNone || world == nullptr ? 0 : world->FindObjectByID(id);
}

// The reads every function begins with.
struct Call
{
    // Prepares one script call: finds the level, checks the arguments and notes how many there
    // are. In the signatures a '|' separates the accepted forms, so "uu|uub" allows two or three
    // arguments. Judging by the reads that follow, u is a handle, s a string, b a flag, f a float,
    // and i and n are integers.
    Call(lua_State* state, const char* name, const char* signature) : L(state), level(ActorLevel(state))
    {
        CheckArgs(L, name, signature);
        // Taken before the stack is cleared, so functions can still ask for the number of
        // arguments after lua_settop(L, 0).
        count = lua_gettop(L);
    }
    // Ends the call with no result, which a script sees as nil when it assigns it. Most functions
    // end this way when the character is nil, so a script can tell "no such character" from a
    // plain false.
    int Done()
    {
        lua_settop(L, 0);
        return 0;
    }
    // The value is worked out by the caller before this body runs, so an expression passed in may
    // still read arguments from the stack. The same goes for Int and Handle.
    int Bool(bool value)
    {
        lua_settop(L, 0);
        return PushBool(L, value);
    }
    int Int(int32_t value)
    {
        lua_settop(L, 0);
        return PushInt(L, value);
    }
    // Pushes an object as a handle for later calls. It takes an untyped pointer, so characters,
    // items and nodes go out alike, and the kind is checked again when the handle comes back as an
    // argument.
    int Handle(const void* object)
    {
        lua_settop(L, 0);
        return PushHandle(L, object);
    }
    lua_State* L;
    // Can be null when no level is bound and there is no cut scene level; FromNode, RaiseWeapon
    // and IsInBodyHide test for that themselves.
    Level* level;
    int count = 0;
};

// Looks an animation up by name in the character's animator. A null name, a missing animator and
// an unknown name all give nullptr, and then *index is set to -1, so it is never left unwritten.
// The actor itself must not be null: callers test it first.
const VmfAnimator::Animation* FindAnimationInfo(BaseActor* actor, const char* name, int32_t* index = nullptr)
{
    VmfAnimator::Context& context = actor->GetAnimContext().m_AnimatorContext;
    const VmfAnimator* animator = context.GetAnimator();
    const int32_t id = animator != nullptr && name != nullptr ? animator->FindAnimation(name) : -1;
    if (index != nullptr)
        *index = id;
    return id >= 0 ? context.GetAnimationInfo(id) : nullptr;
}

bool OwnsWeapon(BaseCombatActor* actor, BaseItem* item)
{
    return item->GetActorOwner() == actor;
}

// ---- weapons and inventory ----

int PutWeapon(lua_State* L)
{
    Call c(L, "Actor.PutWeapon", "uiu");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const int32_t slot = Slot(L, 2);
    BaseCombatWeapon* weapon = Weapon(L, 3, c.level);
    // A nil character or weapon answers false, as every refusal of this function does.
    if (actor == nullptr || weapon == nullptr)
        return c.Bool(false);
    if (slot < 0)
        return c.Bool(false);
    // Three cases: a weapon he already owns goes straight into the slot, an ownerless one is first
    // added to his inventory, and one that belongs to somebody else is refused. The slot is set
    // only after he owns the weapon.
    bool ok = false;
    if (OwnsWeapon(actor, weapon))
        ok = actor->SetWeaponSlot(slot, weapon);
    else if (weapon->GetActorOwner() == nullptr && actor->AddItem(weapon))
        ok = actor->SetWeaponSlot(slot, weapon);
    return c.Bool(ok);
}

int PutWeaponMagz(lua_State* L)
{
    Call c(L, "Actor.PutWeaponMagz", "ui");
    BaseCombatWeapon* weapon = Weapon(L, 1, c.level);
    const int32_t count = ArgInt(L, 2);
    // The count is in magazines, the stored value in rounds: 3 magazines with a clip size of 30
    // give 90. A count of 0 is accepted and sets the rounds to 0; a negative one changes nothing.
    if (weapon != nullptr && count >= 0 && weapon->GetWeaponTemplate() != nullptr)
    {
        // Multiplied in 64 bits because the product can exceed int32_t: 100000000 magazines of 30
        // rounds make 3000000000, which is stored as INT32_MAX (2147483647) instead of wrapping to
        // a negative number.
        const int64_t rounds = int64_t(count) * weapon->GetWeaponTemplate()->m_ClipSize;
        weapon->m_SavedOnly = rounds > INT32_MAX ? INT32_MAX : int32_t(rounds);
    }
    return c.Done();
}

// Moves an item into a character's inventory, taking it from its present owner or out of the
// world. The steps depend on their order: release by the old owner, AddItem, then the changes to
// the item's place and look. A refusal at either of the first two ends the function before the
// later steps.
int PutInventory(lua_State* L)
{
    Call c(L, "Actor.PutInventory", "uu|uub|uubb");
    if (c.count < 2 || c.count > 4)
    {
        // The notify flag of another count is not known: nothing is moved.
        LogWarning("WARNING: Actor.PutInventory takes 2 to 4 arguments, not %d", c.count);
        return c.Done();
    }
    BaseCombatActor* actor = Actor(L, 1, c.level);
    BaseItem* item = Item(L, 2, c.level);
    // The two optional flags have opposite defaults: without a third argument nobody is notified,
    // without a fourth the model is made. A call with two arguments thus means notify = false,
    // makeVisual = true.
    const bool notify = c.count >= 3 && ArgBool(L, 3);
    const bool makeVisual = c.count < 4 || ArgBool(L, 4);
    if (actor == nullptr || item == nullptr)
        return c.Done();
    // An inventory is a list linked through the item's own m_NextItem, so an item can be in one
    // inventory at a time. It must leave the old owner before AddItem. If he already carries it,
    // nothing is done and no notice is sent.
    if (BaseCombatActor* owner = item->GetActorOwner())
    {
        if (owner == actor)
            return c.Done();
        LogWarning("WARNING: Actor.PutInventory: the item has an owner (item->GetActorOwner() == NULL)");
        if (!owner->RemoveItem(item))
            return c.Done();
    }
    if (!actor->AddItem(item))
        return c.Done();
    if (item->IsWorldAttached())
        item->DetachFromWorld();
    // An item without a model gets one from its template unless the script passed false as the
    // fourth argument. Hiding comes after this, so it also applies to a model made just now.
    if (!item->HasModel() && makeVisual)
        item->InitFromTemplate(-1, false);
    // A carried item is not drawn. AttachItemTag shows it again when it is hung on the character.
    item->GetModelNode().SetHidden(true);
    // The super class is tested first because GetWeaponClassID exists for weapons only, and the
    // cast is valid for nothing else. The flag is only ever set here; no function of this table
    // clears it.
    if (item->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID &&
        static_cast<BaseCombatWeapon*>(item)->GetWeaponClassID() == BaseCombatWeaponTemplate::CLASS_ATTRACTOR)
        actor->m_CombatFlags |= COMBAT_HAS_ATTRACTOR;
    // Sent last, so the listener finds the item already in the inventory with its flag set. A
    // character without a listener is skipped.
    if (notify && actor->m_EventListener != nullptr)
        actor->m_EventListener->OnActorEvent(ACTOR_MSG_WEAPONS, actor, kMessageWeaponsChanged);
    return c.Done();
}

// Walks the inventory from its head and returns the first item with this id; of several items with
// the same id the one nearest the head is found. The actor must not be null.
BaseItem* FindInventoryItem(BaseCombatActor* actor, uint32_t id)
{
    for (BaseItem* i = actor->m_Inventory; i != nullptr; i = i->m_NextItem)
        if (i->m_UniqueID == id)
            return i;
    return nullptr;
}

int HasItem(lua_State* L)
{
    Call c(L, "Actor.HasItem", "us");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const uint32_t id = ArgFourCC(L, 2);
    if (actor == nullptr)
        return c.Done();
    // kNone is ruled out before the search, so it cannot match an item whose m_UniqueID happens to
    // hold that value.
    return c.Bool(id != kNone && FindInventoryItem(actor, id) != nullptr);
}

int FindItem(lua_State* L)
{
    Call c(L, "Actor.FindItem", "us");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const uint32_t id = ArgFourCC(L, 2);
    if (actor == nullptr)
        return c.Done();
    // Returns the item itself where HasItem returns only whether there is one; both use the same
    // search, so they agree on what counts as carried.
    return c.Handle(id != kNone ? FindInventoryItem(actor, id) : nullptr);
}

int DropCurrentWeapon(lua_State* L)
{
    Call c(L, "actor.DropCurrentWeapon", "u");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->DropCurrentWeapon(nullptr);
    return c.Done();
}

int RaiseWeapon(lua_State* L)
{
    Call c(L, "actor.RaiseWeapon", "ui");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const int32_t slot = Slot(L, 2);
    if (actor == nullptr)
        return c.Done();
    // A bad slot answers false, while a nil character gave no result above.
    if (slot < 0)
        return c.Bool(false);
    // The player's character changes weapons through its control, which knows what it is doing;
    // any other character raises the slot's weapon itself.
    if (actor->HasFlag(BaseActor::F_PLAYER) && c.level != nullptr)
        if (LevelControl* control = c.level->GetActorControl(actor))
            return c.Bool(control->SelectWeaponSlot(slot));
    // Also reached by a player character when there is no level or the level has no control for
    // him.
    return c.Bool(actor->RaiseWeaponSlot(slot, 0));
}

int SetSkin(lua_State* L)
{
    Call c(L, "actor.SetSkin", "un");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const int32_t skin = ArgInt(L, 2);
    if (actor == nullptr)
        return c.Done();
    VmfModelContext& model = actor->GetModelNode().GetModel();
    // Without a model the number of skins is 0, and the range test below then refuses every index.
    // With 3 skins the valid ones are 0, 1 and 2.
    const int32_t skins = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    if (skin < 0 || skin >= skins)
        return c.Bool(false);
    model.SetSkin(skin, 0);
    return c.Bool(true);
}

// The common body of the script functions that switch a single actor flag. The script name is
// passed in so that a mismatch of the arguments is reported under the function the script really
// called.
int SetFlagOf(lua_State* L, const char* name, uint32_t flag)
{
    Call c(L, name, "ub");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor != nullptr)
        actor->SetFlag(flag, ArgBool(L, 2));
    return c.Done();
}

int MarkAsTarget(lua_State* L)
{
    return SetFlagOf(L, "Actor.MarkAsTarget", BaseActor::F_MARKTARGET);
}

int MarkAsHideBody(lua_State* L)
{
    return SetFlagOf(L, "Actor.MarkAsHideBody", BaseActor::F_MARKHIDEBODY);
}

int MarkAsSkipSense(lua_State* L)
{
    return SetFlagOf(L, "Actor.MarkAsSkipSense", BaseActor::F_MARKSKIPSENSE);
}

int ApplyForce(lua_State* L)
{
    Call c(L, "actor.ApplyForce", "ufff");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const Vector3 force(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    if (actor == nullptr)
        return c.Done();
    // A character in ragdoll gets the force at a fiftieth of its size: (0, 100, 0) arrives as (0,
    // 2, 0). Otherwise the full vector becomes the impulse velocity of the move controller. While
    // the Impulse flag is still set from an earlier call, a new force is dropped, so the waiting
    // one is neither replaced nor added to.
    if (actor->m_Ragdoll != nullptr)
        actor->m_Ragdoll->AddForce(force * 0.02f);
    else if ((actor->m_MoveController.m_Flags & NodePhysicsFlags::Impulse) == 0)
    {
        actor->m_MoveController.m_ImpulseVelocity = force;
        actor->m_MoveController.m_Flags |= NodePhysicsFlags::Impulse;
    }
    return c.Done();
}

// The way back from GetNode: turns a node handle into the character it belongs to by searching the
// level's list. A node of no listed character gives no result.
int FromNode(lua_State* L)
{
    Call c(L, "actor.FromNode", "u");
    const void* node = lua_type(L, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : nullptr;
    if (c.level == nullptr || node == nullptr)
        return c.Done();
    // Only compared with the level's characters' nodes, never read.
    for (ListStruct* l = c.level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        // The cast goes in two steps because the list links are the ListStruct part of
        // ObjectClass, from which BaseActor derives. The class is not tested here, so the handle
        // may be of a character that the other functions of the table do not accept.
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        if (static_cast<const void*>(&actor->GetModelNode()) == node)
            return c.Handle(actor);
    }
    return c.Done();
}

int GetNode(lua_State* L)
{
    Call c(L, "actor.GetNode", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // The address of the model node itself, the same one FromNode compares with.
    return actor != nullptr ? c.Handle(&actor->GetModelNode()) : c.Done();
}

int GetDirection(lua_State* L)
{
    Call c(L, "actor.GetDirection", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    lua_settop(L, 0);
    if (actor == nullptr)
        return 0;
    // The third row of the world matrix is the facing direction, the same row PlaySound uses as
    // forward. It is returned as three numbers x, y, z, so the count of 3 has to match the pushes.
    const Matrix4& m = actor->GetModelNode().GetWorldMatrix();
    PushFloat(L, m.m[2][0]);
    PushFloat(L, m.m[2][1]);
    PushFloat(L, m.m[2][2]);
    return 3;
}

int IsHitted(lua_State* L)
{
    Call c(L, "actor.IsHitted", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // Down but alive. With F_DISABLED set and a health of 30, IsHitted is true and IsDead false;
    // at health 0 it is the other way round. IsNeutralized looks at the flag alone and is true in
    // both cases. Without the flag all three are false, whatever the health.
    return actor != nullptr ? c.Bool(actor->HasFlag(BaseActor::F_DISABLED) && actor->m_Health > 0) : c.Done();
}

int IsDead(lua_State* L)
{
    Call c(L, "actor.IsDead", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Bool(actor->HasFlag(BaseActor::F_DISABLED) && actor->m_Health == 0)
                            : c.Done();
}

int IsNeutralized(lua_State* L)
{
    Call c(L, "Actor.IsNeutralized", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Bool(actor->HasFlag(BaseActor::F_DISABLED)) : c.Done();
}

// A body hiding place of the level holds him.
int IsInBodyHide(lua_State* L)
{
    Call c(L, "Actor.IsInBodyHide", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor == nullptr)
        return c.Done();
    bool hidden = false;
    // The level, its array and each entry may be null, so all are tested before use. The search
    // ends at the first place that holds him.
    for (int32_t i = 0; c.level != nullptr && c.level->m_BodyHideObjects != nullptr && i < c.level->m_NumBodyHideObjects && !hidden; ++i)
        hidden = c.level->m_BodyHideObjects[i] != nullptr && c.level->m_BodyHideObjects[i]->GetHiddenBody() == actor;
    return c.Bool(hidden);
}

int PlayIdleAnimation(lua_State* L)
{
    Call c(L, "actor.PlayIdleAnimation", "u");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->PlayIdle(-1);
    return c.Done();
}

int StartCustomAnim(lua_State* L)
{
    Call c(L, "actor.StartCustomAnim", "usf");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const char* name = ArgString(L, 2);
    const float fade = ArgFloat(L, 3);
    int32_t id = -1;
    // The actor is tested first because FindAnimationInfo reads it. The call also fills id, which
    // is used below. An unknown name gives no result, so a false always comes from
    // StartCustomAnimation itself.
    if (actor == nullptr || FindAnimationInfo(actor, name, &id) == nullptr)
        return c.Done();
    return c.Bool(actor->StartCustomAnimation(id, fade, -1, false, 1, 0.2f, false, 0));
}

int StopCustomAnim(lua_State* L)
{
    Call c(L, "actor.StopCustomAnim", "u");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->StopCustomAnimation(0.2f);
    return c.Done();
}

int HasPickupedActor(lua_State* L)
{
    Call c(L, "actor.HasPickupedActor", "us|u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor == nullptr)
        return c.Done();
    // With one argument, carrying any body is enough. With a second, the body must have that
    // m_UniqueID, and an id of kNone answers false even while he carries somebody.
    bool carries = actor->m_PickupBody != nullptr;
    if (carries && c.count >= 2)
    {
        const uint32_t id = ArgFourCC(L, 2);
        carries = id != kNone && actor->m_PickupBody->m_UniqueID == id;
    }
    return c.Bool(carries);
}

int EnableMesh(lua_State* L)
{
    Call c(L, "actor.EnableMesh", "usb");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const char* mesh = ArgString(L, 2);
    const bool on = ArgBool(L, 3);
    // HasModel comes before GetModel, so a character without a model is left alone.
    if (actor != nullptr && mesh != nullptr && actor->GetModelNode().HasModel())
        actor->GetModelNode().GetModel().EnableMeshByName(mesh, on);
    return c.Done();
}

int GetActorType(lua_State* L)
{
    Call c(L, "Actor.GetActorType", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // m_ActorTypeId packs two values: the type in the low 16 bits and the nation in the high 16.
    // From 0x20001 this gives 1, and GetActorNation gives 0x20000.
    return actor != nullptr ? c.Int(int32_t(actor->m_ActorTypeId & 0xFFFFu)) : c.Done();
}

int GetActorNation(lua_State* L)
{
    Call c(L, "Actor.GetActorNation", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // The nation is not shifted down, so the result compares directly with the ACTOR_NATION_
    // constants, which are multiples of 0x10000.
    return actor != nullptr ? c.Int(int32_t(actor->m_ActorTypeId & 0xFFFF0000u)) : c.Done();
}

int GetWearFormId(lua_State* L)
{
    Call c(L, "Actor.GetWearFormId", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Int(actor->m_WearFormId) : c.Done();
}

int CanGetClothes(lua_State* L)
{
    Call c(L, "Actor.CanGetClothes", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Bool(false) : c.Done();
}

int SetActorTypeId(lua_State* L)
{
    Call c(L, "Actor.SetActorTypeId", "uii");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // Joins the two halves, as 0x20000 | 1 = 0x20001. Neither is masked, so the order of the
    // arguments does not matter, but a type of 0x10000 or more would change the nation.
    if (actor != nullptr)
        actor->m_ActorTypeId = uint32_t(ArgInt(L, 2)) | uint32_t(ArgInt(L, 3));
    return c.Done();
}

int FirePrimary(lua_State* L)
{
    Call c(L, "Actor.FirePrimary", "ub");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor != nullptr)
    {
        // The flag works as the state of the trigger: true tries a shot, false lets go. The script
        // gets no result, so it does not learn whether a shot was fired.
        if (ArgBool(L, 2))
            actor->TryFireWeapon();
        else
            actor->ReleaseTrigger();
    }
    return c.Done();
}

int RecieveDamage(lua_State* L)
{
    Call c(L, "Actor.RecieveDamage", "uf|ufs|ufffff");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const float amount = ArgFloat(L, 2);
    if (actor == nullptr)
        return c.Done();
    // The long form gives a direction and a scale of its own and goes out with flags 20. A call
    // with four or five arguments does not come here: it is taken as the form with a string.
    if (c.count >= 6)
    {
        const Vector3 direction(ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5));
        const float scale = ArgFloat(L, 6);
        lua_settop(L, 0);
        actor->Damage(kHitHead, 9, amount, scale, &direction, nullptr, 20);
        return 0;
    }
    // The flags by form: 20 for an amount alone, 276 (20 + 256) when the string begins with "VEL",
    // 148 (20 + 128) for any other string, which is taken as the name of a dying animation.
    int32_t flags = 20;
    if (c.count >= 3)
    {
        const char* text = ArgString(L, 3);
        if (text != nullptr && std::strncmp(text, "VEL", 3) == 0)
            flags = 276;
        else
        {
            flags = 148;
            // Set before Damage is called, so the animation is in place when the damage is dealt.
            // An unknown name stores nullptr. SetVirtualRagdoll writes the same field, so the
            // later of the two calls counts.
            actor->m_DyingAnim = FindAnimationInfo(actor, text);
        }
    }
    lua_settop(L, 0);
    actor->Damage(kHitHead, 9, amount, 6000.0f, nullptr, nullptr, flags);
    return 0;
}

int PickupItem(lua_State* L)
{
    Call c(L, "Actor.PickupItem", "uu");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    BaseItem* item = Item(L, 2, c.level);
    if (actor == nullptr || item == nullptr)
        return c.Done();
    IWorld* world = c.level->GetWorld();
    // Stays false without a world. The item can only be picked up when its area is connected with
    // the character's, and PickUp is not even called otherwise.
    bool near = false;
    if (world != nullptr)
    {
        const WorldHandle a = world->GetNodeArea(&actor->GetModelNode());
        const WorldHandle b = world->GetNodeArea(&item->GetModelNode());
        near = world->AreAreasConnected(a, b);
    }
    return c.Bool(near && actor->PickUp(item));
}

int GetPickupItem(lua_State* L)
{
    Call c(L, "Actor.GetPickupItem", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor == nullptr)
    {
        LogWarning("WARNING: Actor.GetPickupItem: actor != NULL");
        return c.Done();
    }
    // Any kind of held item is returned here, weapons included, while HasPickupItem accepts
    // equipment only.
    return c.Handle(actor->m_PickupItem);
}

int DropItem(lua_State* L)
{
    Call c(L, "Actor.DropItem", "uuf|uu");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    BaseItem* item = Item(L, 2, c.level);
    // The script gives only the y part of the velocity; x and z are 0, and without a third
    // argument so is y. Unlike most functions here, a nil character or item then answers false
    // instead of giving no result.
    const Vector3 velocity(0.0f, c.count >= 3 ? ArgFloat(L, 3) : 0.0f, 0.0f);
    if (actor == nullptr || item == nullptr)
        return c.Bool(false);
    return c.Bool(actor->DropItem(item, &velocity));
}

int GetCurrentWeapon(lua_State* L)
{
    Call c(L, "actor.GetCurrentWeapon", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Handle(actor->m_CurrentWeapon) : c.Done();
}

int GetWeapon(lua_State* L)
{
    Call c(L, "Actor.GetWeapon", "un");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const int32_t slot = Slot(L, 2);
    if (actor == nullptr)
        return c.Done();
    // An out-of-range slot is kept away from the array and ends in the same null handle as an
    // empty slot.
    return c.Handle(slot >= 0 ? actor->m_WeaponSlots[slot] : nullptr);
}

int DropActor(lua_State* L)
{
    Call c(L, "Actor.DropActor", "ub");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const bool fast = ArgBool(L, 2);
    lua_settop(L, 0);
    // DropBody is called only while he carries a body; otherwise the call does nothing.
    if (actor != nullptr && actor->m_PickupBody != nullptr)
        actor->DropBody(fast);
    return 0;
}

int IsSuspiciousWeapon(lua_State* L)
{
    Call c(L, "Actor.IsSuspiciousWeapon", "un");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const int32_t slot = Slot(L, 2);
    if (actor == nullptr)
        return c.Done();
    // A bad slot becomes a null weapon, which answers false below just as an empty slot does.
    const BaseCombatWeapon* weapon = slot >= 0 ? actor->m_WeaponSlots[slot] : nullptr;
    return c.Bool(weapon != nullptr && weapon->GetWeaponTemplate() != nullptr &&
                  weapon->GetWeaponTemplate()->m_LoudnessRadius <= 0);
}

int GetStandType(lua_State* L)
{
    Call c(L, "Actor.GetStandType", "u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    return actor != nullptr ? c.Int(actor->m_StandType) : c.Done();
}

int BlendTransform(lua_State* L)
{
    Call c(L, "Actor.BlendTransform", "uffff|ufffffff");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const Vector3 target(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    // The long form puts a direction in arguments 5 to 7 and so moves the time from 5 to 8. With
    // six or seven arguments the short form is used and argument 5 is the time. A time of 0.5
    // gives a speed of 1 / 0.5 = 2.
    const bool facing = c.count >= 8;
    const Vector3 direction = facing ? Vector3(ArgFloat(L, 5), ArgFloat(L, 6), ArgFloat(L, 7)) : Vector3();
    const float time = ArgFloat(L, facing ? 8 : 5);
    lua_settop(L, 0);
    if (actor == nullptr)
        return 0;
    // The direction becomes an angle relative to the character, so without one the turn is 0.
    const float turn = facing ? actor->GetAngleToDirection(direction) : 0.0f;
    // The blend runs from 0 to 1 at its speed: a time of 0 or less is done at once.
    actor->BlendTransform(target, turn, time > 0.0f ? 1.0f / time : 1e6f, false, true);
    return 0;
}

int HasPickupItem(lua_State* L)
{
    Call c(L, "Actor.HasPickupItem", "us|u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    if (actor == nullptr)
    {
        LogWarning("WARNING: Actor.HasPickupItem: actor != NULL");
        return c.Bool(false);
    }
    BaseItem* held = actor->m_PickupItem;
    // Equipment carries its pickup animation name in its template; the weapons do not.
    auto* equipment = held != nullptr && held->GetClassID().SuperClassID() == BASEEQUIPMENT_SUPER_CLASSID
                          ? static_cast<BaseEquipment*>(held)
                          : nullptr;
    bool has = equipment != nullptr;
    // With a name, the held equipment must also have that pickup animation; case is ignored. The
    // type test has already run, so equipment is not null here. A missing template or name answers
    // false.
    if (has && c.count >= 2)
    {
        const char* name = ArgString(L, 2);
        const BaseEquipmentTemplate* t = equipment->GetEquipmentTemplate();
        has = name != nullptr && t != nullptr && strcasecmp(name, t->m_PickupAnim) == 0;
    }
    return c.Bool(has);
}

int SetTransform(lua_State* L)
{
    Call c(L, "Actor.SetTransform", "ufff|uffff");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const Vector3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
    const bool withYaw = c.count >= 5;
    // The script gives degrees, SetTransform gets radians by pointer. A null pointer tells it that
    // no yaw was given, which is different from a yaw of 0.
    const float yaw = withYaw ? ArgFloat(L, 5) * kDegrees : 0.0f;
    lua_settop(L, 0);
    if (actor != nullptr)
        actor->SetTransform(position, withYaw ? &yaw : nullptr);
    return 0;
}

int SerializeRagdoll(lua_State* L)
{
    Call c(L, "Actor.SerializeRagdoll", "usb");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const char* text = ArgString(L, 2);
    // Held in a buffer of its own, because the file name is used after the stack has been cleared.
    const BufString<80, 0> name(text != nullptr ? text : "");
    const bool load = ArgBool(L, 3);
    if (actor == nullptr)
        return c.Done();
    lua_settop(L, 0);
    // Both directions need an existing ragdoll: the state is saved from it or loaded into it, and
    // none is created here. A character without one answers false.
    if (actor->m_Ragdoll == nullptr)
        return PushBool(L, false);
    if (!load)
    {
        // The skeleton is synchronised first, so the state written to the file follows that step.
        actor->m_Ragdoll->SyncSkeleton(true);
        return PushBool(L, SaveRagdollStateFile(name.Get(), *actor->m_Ragdoll));
    }
    // A failed load answers false and returns before StartRagdoll, so the ragdoll is not started
    // again.
    if (!LoadRagdollStateFile(name.Get(), *actor->m_Ragdoll))
        return PushBool(L, false);
    // The loaded state starts the same ragdoll anew from its own pose: the controller, now in its
    // loaded state, is set up again by the character (dropped, it would be lost to its pool).
    actor->StartRagdoll(0, 1.0f, false);
    return PushBool(L, true);
}

int IsActor(lua_State* L)
{
    Call c(L, "Actor.IsActor", "u");
    // A live character of the level is of the combat class; any other pointer is not read.
    return c.Bool(Actor(L, 1, c.level) != nullptr);
}

int EnableUseCloth(lua_State* L)
{
    return SetFlagOf(L, "actor.EnableUseCloth", BaseActor::F_USECLOTH);
}

int LockSwitchPlayable(lua_State* L)
{
    Call c(L, "actor.LockSwitchPlayable", "ub");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->SetSwitchLock(ArgBool(L, 2));
    return c.Done();
}

int EnableTrigger(lua_State* L)
{
    Call c(L, "Actor.EnableTrigger", "ub");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->SetMoveControllerLink(ArgBool(L, 2) ? uintptr_t(-1) : 0);
    return c.Done();
}

int IsSeePlayer(lua_State* L)
{
    Call c(L, "Actor.IsSeePlayer", "uu|u");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // Only a character with an AI can be aware of somebody; one without answers false, as a nil
    // character does.
    if (actor == nullptr || actor->m_AIActor == nullptr)
        return c.Bool(false);
    // The player is the target only when the second argument is left out. One that is given but is
    // no combat character leaves the target null and answers false; it does not fall back to the
    // player. The casts give both branches one type.
    BaseActor* target = c.count >= 2 ? static_cast<BaseActor*>(Actor(L, 2, c.level))
                                     : static_cast<BaseActor*>(c.level->GetPlayer());
    return c.Bool(target != nullptr && actor->m_AIActor->IsAwareOf(target));
}

int AttachItemTag(lua_State* L)
{
    Call c(L, "actor.AttachItemTag", "uus");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    BaseItem* item = Item(L, 2, c.level);
    const char* tag = ArgString(L, 3);
    if (actor == nullptr || item == nullptr || tag == nullptr)
        return c.Done();
    // The attach point is looked up before anything is changed, so an unknown tag leaves the item
    // where it was.
    const int32_t point = actor->GetModelNode().FindAttachPoint(tag);
    if (point < 0)
        return c.Done();
    // An item lying in the world is taken out of it before it becomes a child of the character's
    // node.
    if (item->IsWorldAttached())
        item->DetachFromWorld();
    // Shown only once it hangs on the character; this undoes the hiding that PutInventory does.
    if (actor->GetModelNode().AttachChild(&item->GetModelNode(), point))
        item->GetModelNode().SetHidden(false);
    return c.Done();
}

int DeattachItemTag(lua_State* L)
{
    Call c(L, "actor.DeattachItemTag", "uu");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    BaseItem* item = Item(L, 2, c.level);
    // Only an item whose parent is this character's node is released, so one attached elsewhere
    // stays untouched. It is hidden again afterwards, as PutInventory leaves carried items.
    if (actor != nullptr && item != nullptr && item->GetModelNode().GetParent() == &actor->GetModelNode())
    {
        item->GetModelNode().DetachFromParent();
        item->GetModelNode().SetHidden(true);
    }
    return c.Done();
}

int AttachWorldObjectTag(lua_State* L)
{
    Call c(L, "actor.AttachWorldObjectTag", "uus");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    // Looked up only for a valid character, so one test of object below stands for character,
    // level and world together.
    const WorldObject object = actor != nullptr ? WorldObjectOf(L, 2, c.level) : 0;
    const char* tag = ArgString(L, 3);
    if (object == 0 || tag == nullptr)
        return c.Done();
    const int32_t point = actor->GetModelNode().FindAttachPoint(tag);
    // An unknown tag skips the lookup and leaves node null, so nothing is attached.
    INode* node = point >= 0 ? c.level->GetWorld()->ObjectToNode(object) : nullptr;
    if (node != nullptr)
        actor->GetModelNode().AttachChild(node, point);
    return c.Done();
}

int DeattachWorldObjectTag(lua_State* L)
{
    Call c(L, "actor.DeattachWorldObjectTag", "uu");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const WorldObject object = actor != nullptr ? WorldObjectOf(L, 2, c.level) : 0;
    INode* node = object != 0 ? c.level->GetWorld()->ObjectToNode(object) : nullptr;
    // The parent test keeps the function from pulling an object off another node than this
    // character's.
    if (node != nullptr && node->GetParent() == &actor->GetModelNode())
        node->DetachFromParent();
    return c.Done();
}

int EnablePhysics(lua_State* L)
{
    Call c(L, "actor.EnablePhysics", "ub");
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
    {
        // A reference to the controller's flags, so that just the Simulate bit changes and others,
        // such as the Impulse bit of ApplyForce, are kept.
        uint32_t& flags = actor->m_MoveController.m_Flags;
        flags = ArgBool(L, 2) ? (flags | NodePhysicsFlags::Simulate) : (flags & ~NodePhysicsFlags::Simulate);
    }
    return c.Done();
}

int SetVirtualRagdoll(lua_State* L)
{
    Call c(L, "actor.SetVirtualRagdoll", "us");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const char* name = ArgString(L, 2);
    if (actor == nullptr)
        return c.Done();
    // A missing or empty name switches the virtual ragdoll off and forgets its animation.
    if (name == nullptr || name[0] == '\0')
    {
        actor->SetFlag2(BaseActor::F2_VIRTUALRAGDOLL, false);
        actor->m_DyingAnim = nullptr;
        return c.Done();
    }
    // The flag is raised only once the name has been found, so the mode is not switched on for an
    // unknown animation.
    actor->m_DyingAnim = FindAnimationInfo(actor, name);
    if (actor->m_DyingAnim == nullptr)
        LogWarning("WARNING: Failed to find virtual ragdoll anim (%s)..", name);
    else
        actor->SetFlag2(BaseActor::F2_VIRTUALRAGDOLL, true);
    return c.Done();
}

int CanbeKilledSilent(lua_State* L)
{
    Call c(L, "Actor.CanbeKilledSilent", "ub");
    // The stored flag means the opposite of the argument: true clears COMBAT_NO_SILENT_KILL, false
    // sets it. The other combat flags are kept.
    if (BaseCombatActor* actor = Actor(L, 1, c.level))
        actor->m_CombatFlags = ArgBool(L, 2) ? (actor->m_CombatFlags & ~COMBAT_NO_SILENT_KILL)
                                             : (actor->m_CombatFlags | COMBAT_NO_SILENT_KILL);
    return c.Done();
}

int PlaySound(lua_State* L)
{
    Call c(L, "actor.PlaySound", "usfff");
    BaseCombatActor* actor = Actor(L, 1, c.level);
    const char* effect = ArgString(L, 2);
    const Vector3 offset(ArgFloat(L, 3), ArgFloat(L, 4), ArgFloat(L, 5));
    lua_settop(L, 0);
    if (actor == nullptr || effect == nullptr || g_sgSoundMgr == nullptr)
        return 0;
    // The effect is searched twice, first with 4 as the last argument and then with VESK_INVALID
    // in its place. Only when both find nothing does the call end without a sound.
    SoundEffectId id = g_sgSoundMgr->FindEffect(effect, VESK_INVALID, 4);
    if (id == SOUND_EFFECT_NONE)
        id = g_sgSoundMgr->FindEffect(effect, VESK_INVALID, VESK_INVALID);
    if (id == SOUND_EFFECT_NONE)
        return 0;
    const Matrix4& m = actor->GetModelNode().GetWorldMatrix();
    // The rows of the world matrix are the character's own axes, so the offset turns with him: (0,
    // 1.5, 2) is a point 1.5 along his up axis and 2 in front of him, whichever way he faces.
    const Vector3 side(m.m[0][0], m.m[0][1], m.m[0][2]);
    const Vector3 up(m.m[1][0], m.m[1][1], m.m[1][2]);
    const Vector3 forward(m.m[2][0], m.m[2][1], m.m[2][2]);
    const Vector3 at =
        actor->GetModelNode().GetWorldPosition() + side * offset.x + up * offset.y + forward * offset.z;
    g_sgSoundMgr->PlayEffect(id, &at);
    return 0;
}

// The names scripts call, each with its function. The pair of null pointers marks the end and must
// stay last, since the list is handed on without a length. Registering and unregistering use this
// one table, so an entry added here is covered by both.
const ScriptFunctionList g_ActorFunctions[] = {
    {"PutWeapon", PutWeapon},
    {"PutWeaponMagz", PutWeaponMagz},
    {"PutInventory", PutInventory},
    {"HasItem", HasItem},
    {"FindItem", FindItem},
    {"DropCurrentWeapon", DropCurrentWeapon},
    {"RaiseWeapon", RaiseWeapon},
    {"SetSkin", SetSkin},
    {"MarkAsTarget", MarkAsTarget},
    {"MarkAsHideBody", MarkAsHideBody},
    {"MarkAsSkipSense", MarkAsSkipSense},
    {"ApplyForce", ApplyForce},
    {"FromNode", FromNode},
    {"GetNode", GetNode},
    {"GetDirection", GetDirection},
    {"IsHitted", IsHitted},
    {"IsDead", IsDead},
    {"IsNeutralized", IsNeutralized},
    {"PlayIdleAnimation", PlayIdleAnimation},
    {"StartCustomAnim", StartCustomAnim},
    {"StopCustomAnim", StopCustomAnim},
    {"HasPickupedActor", HasPickupedActor},
    {"EnableMesh", EnableMesh},
    {"GetActorType", GetActorType},
    {"GetActorNation", GetActorNation},
    {"GetWearFormId", GetWearFormId},
    {"CanGetClothes", CanGetClothes},
    {"SetActorTypeId", SetActorTypeId},
    {"FirePrimary", FirePrimary},
    {"RecieveDamage", RecieveDamage},
    {"PickupItem", PickupItem},
    {"GetPickupItem", GetPickupItem},
    {"DropItem", DropItem},
    {"GetCurrentWeapon", GetCurrentWeapon},
    {"GetWeapon", GetWeapon},
    {"DropActor", DropActor},
    {"IsSuspiciousWeapon", IsSuspiciousWeapon},
    {"GetStandType", GetStandType},
    {"BlendTransform", BlendTransform},
    {"HasPickupItem", HasPickupItem},
    {"SetTransform", SetTransform},
    {"SerializeRagdoll", SerializeRagdoll},
    {"IsActor", IsActor},
    {"EnableUseCloth", EnableUseCloth},
    {"LockSwitchPlayable", LockSwitchPlayable},
    {"EnableTrigger", EnableTrigger},
    {"IsSeePlayer", IsSeePlayer},
    {"AttachItemTag", AttachItemTag},
    {"DeattachItemTag", DeattachItemTag},
    {"AttachWorldObjectTag", AttachWorldObjectTag},
    {"DeattachWorldObjectTag", DeattachWorldObjectTag},
    {"EnablePhysics", EnablePhysics},
    {"SetVirtualRagdoll", SetVirtualRagdoll},
    {"CanbeKilledSilent", CanbeKilledSilent},
    {"PlaySound", PlaySound},
    {"IsInBodyHide", IsInBodyHide},
    {nullptr, nullptr},
};

struct Constant
{
    const char* name;
    int32_t value;
};
// Set in the "Actor" table beside the functions. Nations use the high 16 bits and types the low
// ones, so a script can combine one of each in SetActorTypeId and compare the getters' results
// with them directly.
constexpr Constant kActorConstants[] = {
    {"WEAPON_SLOT_SHOULDER", WEAPON_SLOT_SHOULDER},
    {"WEAPON_SLOT_PISTOL", WEAPON_SLOT_PISTOL},
    {"WEAPON_SLOT_KNIFE", WEAPON_SLOT_KNIFE},
    {"WEAPON_SLOT_FIBERWIRE", WEAPON_SLOT_FIBERWIRE},
    {"WEAPON_SLOT_CHLOROFORM", WEAPON_SLOT_CHLOROFORM},
    {"ACTOR_NATION_SOVIET", 0x10000},
    {"ACTOR_NATION_GERMAN", 0x20000},
    {"ACTOR_NATION_BRITISH", 0x30000},
    {"ACTOR_NATION_AMERICAN", 0x40000},
    {"ACTOR_NATION_NEUTRAL", 0x50000},
    {"ACTOR_TYPE_CIVILIAN", 0},
    {"ACTOR_TYPE_SOLDIER", 1},
    {"ACTOR_TYPE_OFFICER", 2},
    {"ACTOR_TYPE_MAJOR", 3},
};

// Registers the table without naming a level, whereas LevelActorScript below passes the level it
// is given.
class CombatActorScript : public IScriptRegistrator
{
public:
    // The name of this registrator only; the script table is called "Actor".
    const char* GetName() override { return "BaseCombatActor"; }
    void Register(ScriptManager* manager) override { RegisterCombatActorScript(manager); }
    void Unregister(ScriptManager* manager) override { UnregisterCombatActorScript(manager); }
};
CombatActorScript g_CombatActorScript;

class LevelActorScript final : public ILevelActorScript
{
public:
    void Register(ScriptManager* manager, Level* level) const override
    {
        RegisterCombatActorScript(manager, level);
    }
    void Unregister(ScriptManager* manager) const override { UnregisterCombatActorScript(manager); }
};

} // namespace

void RegisterLevelActorScript()
{
    // Static because SetLevelActorScript is given its address, which has to stay valid after this
    // function returns. Further calls pass the same object again.
    static const LevelActorScript script;
    SetLevelActorScript(&script);
}

// Fills the "Actor" table with the functions and constants. The current table is selected first,
// since it decides where the entries go, and reset at the end so that later registrations do not
// land in it. A null manager is ignored.
void RegisterCombatActorScript(ScriptManager* manager, Level* level)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Actor");
    // The level goes along with the functions; ActorLevel looks for it when one of them is called.
    manager->RegisterFunction(g_ActorFunctions, level);
    for (const Constant& c : kActorConstants)
        manager->SetInteger(c.name, c.value);
    manager->SetCurrentTable(nullptr);
}

const luaL_reg* GetCombatActorFunctions()
{
    return g_ActorFunctions;
}

// Mirrors RegisterCombatActorScript with the same two lists and the same selecting and resetting
// of the table, so whatever was registered from them is taken out again. A null manager is
// ignored.
void UnregisterCombatActorScript(ScriptManager* manager)
{
    if (manager == nullptr)
        return;
    manager->SetCurrentTable("Actor");
    manager->UnregisterFunctions(g_ActorFunctions);
    for (const Constant& c : kActorConstants)
        manager->ClearVariable(c.name);
    manager->SetCurrentTable(nullptr);
}

} // namespace Vesk::kavrel
