// The "AI" table's functions on the world that the manager serves itself: the propagation of
// sounds through the level's doors and the anchors. The navigation tests, the dynamic obstacles
// and the doors are the navigation's functions of the table, the volumes that change what NPCs see
// and hear, the zones and the AI sounds perception's, the tactical target the tactics'.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AI/foundation/AI_Distance.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_AnchorRegistry.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_Object.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/manager/AI_ScriptPlayers.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// ---- debugging --------------------------------------------------------------------------------

int GetDebugPoint(lua_State* L)
{
    // Nothing is looked up here: a call that passes Begin gets a new, empty table.
    Call call;
    if (!Begin(L, "GetDebugPoint", "", call))
        return 0;
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

// ---- sounds ----------------------------------------------------------------------------------

int SoundDistance(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SoundDistance", "ffffffff|ttff", call))
        return 0;
    // Two call forms are accepted, eight numbers or two tables and two numbers. Argument 2 tells
    // them apart, being a number in the first form and a table in the second. The start value is
    // the last argument of either form, so it is read from 8 or from 4.
    const bool tables = lua_type(L, 2) == LUA_TTABLE;
    const Vector3 from = tables ? PointAt(L, 1) : NumbersAt(L, 1);
    const Vector3 to = tables ? PointAt(L, 2) : NumbersAt(L, 4);
    const float start = ScriptArgs::FloatOf(L, tables ? 4 : 8);
    // The arguments have to be read before this line, since clearing the stack removes them; the
    // result then goes onto an empty stack. The other functions here keep the same order.
    lua_settop(L, 0);
    WorldWrapper* world = ComponentOf<WorldWrapper>(call.manager);
    if (world == nullptr)
        return 0;
    lua_pushnumber(L, world->DoorDampedSoundDistance(from, to, start));
    return 1;
}

// ---- anchors ---------------------------------------------------------------------------------

int FindAnchor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.FindAnchor", "s", call))
        return 0;
    // The name needs a buffer of its own because Lua keeps a string's pointer valid only while the
    // string is on the stack, and the next line clears the stack.
    BufString<32, 0> text(ScriptArgs::StringOf(L, 1));
    lua_settop(L, 0);
    IAnchorRegistry* am = ComponentOf<IAnchorRegistry>(call.manager);
    // Anchors are looked up by the four-character code made from the name. Without a registry or a
    // match the script gets no value at all.
    Anchor* anchor =
        Holds(am != nullptr, "am != NULL") ? am->FindAnchor(StringToFourCC(text.c_str())) : nullptr;
    if (anchor == nullptr)
        return 0;
    PushAnchor(call, anchor);
    return 1;
}

// An actor or anchor that cannot be resolved answers false, not nothing. The given distance is a
// strict bound: with 5 given, an anchor measured at exactly 5 is not near, while one at 4.9 is.
int IsNearAnchor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsNearAnchor", "uuf", call))
        return 0;
    Object* actor = ActorObjectAt(call, 1);
    BaseAnchor* anchor = AnchorAt(call, 2);
    const float distance = ScriptArgs::FloatOf(L, 3);
    lua_settop(L, 0);
    // Heights closer than 30 compare on the ground plane only.
    const bool near =
        actor != nullptr && anchor != nullptr &&
        distance > AIDistance(anchor->GetPosition(), actor->GetPositionRef());
    lua_pushboolean(L, near ? 1 : 0);
    return 1;
}

// Either flag is enough for true, so an anchor that is only protected counts as well. An argument
// that resolves to no anchor gives no value, which a script can tell apart from false.
int IsAnchorBinded(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsAnchorBinded", "u|t", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1, "Anchor");
    lua_settop(L, 0);
    if (anchor == nullptr)
        return 0;
    lua_pushboolean(L, (anchor->GetFlags() & (BaseAnchor::F_BINDED | BaseAnchor::F_PROTECTED)) != 0 ? 1 : 0);
    return 1;
}

// Switches the bind protection of an anchor. IsAnchor has to be asked before the cast, because
// static_cast checks nothing itself. An anchor that the registry does not list, with an index
// below 0, is left alone, and the script gets no result in any case.
int AnchorBindProtect(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.AnchorBindProtect", "ub", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    const bool on = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    IAnchorRegistry* am = ComponentOf<IAnchorRegistry>(call.manager);
    // Only the manager's own anchors carry a bind protection (fire points do not).
    auto* instance = anchor != nullptr && anchor->IsAnchor() ? static_cast<Anchor*>(anchor) : nullptr;
    if (am != nullptr && am->GetAnchorIndex(instance) >= 0)
        am->SetAnchorBindProtect(instance, on);
    return 0;
}

// A query of one anchor ("u"): nothing without a live anchor, else what push answers.
template <class Push> int AnchorQuery(lua_State* L, const char* name, Push push)
{
    // The stack is already empty when push runs, and push returns how many values it left there.
    // That number becomes the Lua function's own result count: 1 for a value, 0 for none.
    Call call;
    if (!Begin(L, name, "u", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    lua_settop(L, 0);
    return anchor != nullptr ? push(L, *anchor) : 0;
}

int GetAnchorPosition(lua_State* L)
{
    return AnchorQuery(L, "AI.GetAnchorPosition",
                       [](lua_State* S, BaseAnchor& anchor)
                       {
                           PushPoint(S, anchor.GetPosition());
                           return 1;
                       });
}

int GetAnchorDirection(lua_State* L)
{
    return AnchorQuery(L, "AI.GetAnchorDirection",
                       [](lua_State* S, BaseAnchor& anchor)
                       {
                           PushPoint(S, anchor.GetDirection());
                           return 1;
                       });
}

int GetAnchorUniqueId(lua_State* L)
{
    return AnchorQuery(L, "AI.GetAnchorUniqueId",
                       [](lua_State* S, BaseAnchor& anchor)
                       {
                           // Ids 0 and 0xFFFFFFFF are not handed to scripts; such an anchor
                           // answers with no value.
                           if (anchor.GetId() == 0xFFFFFFFFu || anchor.GetId() == 0)
                               return 0;
                           ManagerScript::PushIdentifier(S, anchor.GetId());
                           return 1;
                       });
}

// The register lists of an anchor's class, in the order its parameters are listed.
struct ParamLists
{
    // Indexed by the ANCHOR_REG_ constants, so the list numbers 0 to 3 in the loops below mean the
    // same lists as in PushAnchorParam. The pointers refer into the register cache of the anchor's
    // class and own nothing.
    const RegCache* lists[4] = {};
};

// Finds the four lists through the anchor's class. False for a null anchor, for one that is not an
// Anchor, and for a class without a register cache. out is then untouched, but instance may
// already be set, so callers have to test the result before using either.
bool AnchorParamLists(BaseAnchor* anchor, Anchor** instance, ParamLists* out)
{
    if (anchor == nullptr || !anchor->IsAnchor())
        return false;
    *instance = static_cast<Anchor*>(anchor);
    IAnchor* impl = (*instance)->GetAnchorClass();
    ConditionsRegCache* cache = Holds(impl != nullptr, "impl != NULL") ? impl->GetRegCache() : nullptr;
    if (cache == nullptr)
        return false;
    out->lists[ANCHOR_REG_BOOL] = &cache->GetBoolCache();
    out->lists[ANCHOR_REG_FLOAT] = &cache->GetFloatCache();
    out->lists[ANCHOR_REG_INT] = &cache->GetIntCache();
    out->lists[ANCHOR_REG_STRING] = &cache->GetStringCache();
    return true;
}

// Pushes register reg of the list as its script value.
void PushAnchorParam(lua_State* L, const Anchor* anchor, uint32_t list, uint32_t reg)
{
    // The class supplies the register names and the anchor the values, so one register number
    // serves for both. The default case is the string list, the only one of the four without a
    // case of its own.
    switch (list)
    {
    case ANCHOR_REG_BOOL:
        lua_pushboolean(L, anchor->GetBoolRegister(reg) ? 1 : 0);
        break;
    case ANCHOR_REG_FLOAT:
        lua_pushnumber(L, anchor->GetFloatRegister(reg));
        break;
    case ANCHOR_REG_INT:
        lua_pushinteger(L, anchor->GetIntRegister(reg));
        break;
    default:
        lua_pushstring(L, anchor->GetStringRegister(reg));
        break;
    }
}

// Builds one table of values keyed by parameter name. A class whose lists are all empty gives an
// empty table, whereas an anchor without lists gives no value. When two lists hold the same name,
// the later list's value overwrites the earlier one.
int GetAnchorParams(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetAnchorParams", "u|t", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    lua_settop(L, 0);
    Anchor* instance = nullptr;
    ParamLists params;
    if (!AnchorParamLists(anchor, &instance, &params))
        return 0;
    lua_newtable(L);
    for (uint32_t list = 0; list < 4; ++list)
        for (uint32_t reg = 0; reg < params.lists[list]->Size(); ++reg)
        {
            lua_pushstring(L, params.lists[list]->GetName(reg));
            PushAnchorParam(L, instance, list, reg);
            // lua_rawset takes the key and the value off the stack, so the table is on top again
            // for the next register. It sits at index 1 because the stack was cleared before it
            // was made.
            lua_rawset(L, 1);
        }
    return 1;
}

// Searches the lists in the same order as GetAnchorParams but stops at the first match, so a name
// held by two lists answers with the earlier list's value. An unknown name gives no value.
int GetAnchorParam(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetAnchorParam", "us|ts", call))
        return 0;
    BufString<32, 0> param(ScriptArgs::StringOf(L, 2));
    BaseAnchor* anchor = AnchorAt(call, 1);
    lua_settop(L, 0);
    Anchor* instance = nullptr;
    ParamLists params;
    if (!AnchorParamLists(anchor, &instance, &params))
        return 0;
    for (uint32_t list = 0; list < 4; ++list)
    {
        const uint32_t reg = params.lists[list]->Find(param.Get());
        if (reg != VESK_INVALID)
        {
            // A name found as register 2 of the float list, for instance, pushes the anchor's own
            // float register 2.
            PushAnchorParam(L, instance, list, reg);
            return 1;
        }
    }
    return 0;
}

// Works on every BaseAnchor, without the IsAnchor test that AnchorBindProtect needs. The script
// gets no result, whether or not the anchor was found.
int SetAnchorNotifyInterval(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetAnchorNotifyInterval", "uf", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    const float interval = ScriptArgs::FloatOf(L, 2);
    lua_settop(L, 0);
    if (anchor != nullptr)
        anchor->SetNotifyTime(interval);
    return 0;
}

} // namespace

// The entry with the null name ends the list. GetWorldScriptFunctions copies only up to it, so new
// functions belong above it.
const ScriptFunctionList* ScriptWorldFunctions()
{
    static const ScriptFunctionList kList[] = {
        {"GetDebugPoint", GetDebugPoint},
        {"SoundDistance", SoundDistance},
        {"FindAnchor", FindAnchor},
        {"IsNearAnchor", IsNearAnchor},
        {"IsAnchorBinded", IsAnchorBinded},
        {"AnchorBindProtect", AnchorBindProtect},
        {"GetAnchorPosition", GetAnchorPosition},
        {"GetAnchorDirection", GetAnchorDirection},
        {"GetAnchorUniqueId", GetAnchorUniqueId},
        {"GetAnchorParams", GetAnchorParams},
        {"GetAnchorParam", GetAnchorParam},
        {"SetAnchorNotifyInterval", SetAnchorNotifyInterval},
        {nullptr, nullptr},
    };
    return kList;
}

// The anchor handles' live check: the anchor manager's anchor whose script key is the key.
BaseAnchor* FindLiveAnchor(Manager* manager, const ::Vesk::ILuaObject* key)
{
    IAnchorRegistry* am = ComponentOf<IAnchorRegistry>(manager);
    // A null key or a missing registry makes the count 0, so the answer is null.
    const int32_t n = am != nullptr && key != nullptr ? am->GetNumAnchors() : 0;
    // Only addresses are compared and the key is not read through, so a key whose anchor is gone
    // can still be tested. The cast comes first because the ILuaObject base may lie at another
    // address than the anchor itself.
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<const ::Vesk::ILuaObject*>(am->GetAnchor(i)) == key)
            return am->GetAnchor(i);
    return nullptr;
}

// The players' list, then the world's, as one list for the manager table.
const ScriptFunctionList* GetWorldScriptFunctions()
{
    // Built once, on the first call, and not changed afterwards, so the pointer from data() stays
    // valid between calls.
    static const std::vector<ScriptFunctionList> kAll = []
    {
        std::vector<ScriptFunctionList> all;
        // The end entry of each list is left out and a single one is added after both. A null name
        // in between would hide the world's functions from a reader that stops there.
        for (const ScriptFunctionList* list : {ScriptPlayerFunctions(), ScriptWorldFunctions()})
            for (; list->name != nullptr; ++list)
                all.push_back(*list);
        all.push_back({nullptr, nullptr});
        return all;
    }();
    return kAll.data();
}

} // namespace Vesk::kavrel::ai
