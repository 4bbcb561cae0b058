// The "AI" table's functions on the world: navigation tests, the volumes that change what NPCs
// see and hear (hide-body and vision-blocking boxes, custom vision zones, custom objects, dynamic
// obstacles, sound faders), zones, AI sounds and their propagation, anchors and doors.
//
// Boxes come as minimum and maximum corners: a box whose maximum lies below its minimum on any
// axis is refused with a warning. Identifiers are texts of at most four characters; a longer one
// is refused with a warning, so that it never stands for another volume's first four letters.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/manager/AI_ScriptPlayers.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// A point given as three numbers or as one vector table at the index.
Vector3 PointOrNumbers(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TTABLE ? PointAt(L, index) : NumbersAt(L, index);
}

// The box of six numbers from the index on (x1, y1, z1, x2, y2, z2).
bool BoxAt(lua_State* L, int index, const char* function, Box3* box)
{
    return BoxOf(function, NumbersAt(L, index), NumbersAt(L, index + 3), box);
}

// The optional identifier at the index: 0 when the call has no argument there.
bool OptionalIdentifierAt(const Call& call, int index, const char* function, uint32_t* code)
{
    *code = 0;
    return call.count < index || IdentifierAt(call, index, function, code);
}

// ---- navigation ------------------------------------------------------------------------------

int CheckPoint(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.CheckPoint", "fff|t", call))
        return 0;
    const Vector3 point = PointOrNumbers(L, 1);
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    lua_pushboolean(
        L, nav != nullptr && nav->CheckPoint(point, NavigateService::DEFAULT_METHOD, nullptr) ? 1 : 0);
    return 1;
}

int GetReachablePoint(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetReachablePoint", "fff|t", call))
        return 0;
    const Vector3 point = PointOrNumbers(L, 1);
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    Vector3 reached;
    if (nav == nullptr || !nav->GetReachablePoint(point, false, reached))
        return 0;
    PushPoint(L, reached);
    return 1;
}

int IsSimpleWay(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsSimpleWay", "ffffff|tt", call))
        return 0;
    const bool numbers = call.count == 6;
    const Vector3 from = numbers ? NumbersAt(L, 1) : PointAt(L, 1);
    const Vector3 to = numbers ? NumbersAt(L, 4) : PointAt(L, 2);
    lua_settop(L, 0);
    NavigateService* nav = ComponentOf<NavigateService>(call.manager);
    lua_pushboolean(
        L, nav != nullptr && nav->IsSimpleWay(from, to, NavigateService::DEFAULT_METHOD, nullptr) ? 1 : 0);
    return 1;
}

// The point the tactical service finds for the actor round the point with the query text, or
// false. A text the service cannot answer is a script error: a warning with the reason.
int ComputeTarget(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.ComputeTarget", "uts", call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    const Vector3 centre = PointAt(L, 2);
    const char* query = lua_tostring(L, 3);
    const std::string text = query != nullptr ? query : "";
    lua_settop(L, 0);
    TacticalService* service = ComponentOf<TacticalService>(call.manager);
    if (service == nullptr || actor == nullptr)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    char error[160];
    const TacticalService::Result r = service->QueryNow(actor, centre, text.c_str(), error, sizeof(error));
    if (!r.found && error[0] != 0)
        LogWarning("WARNING: ScriptError: Function AI.ComputeTarget: %s in query \"%s\"", error,
                   text.c_str());
    if (!r.found)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    PushPoint(L, r.point);
    return 1;
}

int GetDebugPoint(lua_State* L)
{
    Call call;
    if (!Begin(L, "GetDebugPoint", "", call))
        return 0;
    lua_settop(L, 0);
    lua_newtable(L);
    return 1;
}

// ---- perception volumes ----------------------------------------------------------------------

int AddHideBodyBox(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddHideBodyBox";
    if (!Begin(L, name, lua_gettop(L) == 6 ? "ffffff" : "ffffffs", call))
        return 0;
    Box3 box;
    uint32_t id = 0;
    const bool ok = BoxAt(L, 1, name, &box) && OptionalIdentifierAt(call, 7, name, &id);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (ok && senses != nullptr)
        senses->AddHideBodyBox(id, box);
    return 0;
}

// The removals by identifier: the component's removal of the code at argument 1.
template <class T, void (T::*Remove)(uint32_t)> int RemoveById(lua_State* L, const char* name)
{
    Call call;
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    T* component = ComponentOf<T>(call.manager);
    if (ok && component != nullptr)
        (component->*Remove)(id);
    return 0;
}

int RemoveHideBodyBox(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveHideBodyBox>(L, "AI.RemoveHideBodyBox");
}

int AddBlockVisionBox(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddBlockVisionBox";
    const int count = lua_gettop(L);
    if (!Begin(L, name, count == 6 ? "ffffff" : count == 7 ? "ffffffs" : "ffffffsff", call))
        return 0;
    Box3 box;
    uint32_t id = 0;
    const bool ok = BoxAt(L, 1, name, &box) && OptionalIdentifierAt(call, 7, name, &id);
    const float density = count >= 9 ? float(lua_tonumber(L, 8)) : 1.0f;
    const float alarmDensity = count >= 9 ? float(lua_tonumber(L, 9)) : 1.0f;
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (ok && senses != nullptr)
        senses->AddBlockVisionBox(id, box, density, alarmDensity, false);
    return 0;
}

int RemoveBlockVisionBox(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveBlockVisionBox>(L, "AI.RemoveBlockVisionBox");
}

int AddCustomVisionZone(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddCustomVisionZone";
    if (!Begin(L, name, lua_gettop(L) == 7 ? "fffffff" : "fffffffs", call))
        return 0;
    const float coefficient = float(lua_tonumber(L, 1));
    Box3 box;
    uint32_t id = 0;
    const bool ok = BoxAt(L, 2, name, &box) && OptionalIdentifierAt(call, 8, name, &id);
    lua_settop(L, 0);
    VisionAnalyzer* vision = ComponentOf<VisionAnalyzer>(call.manager);
    if (ok && vision != nullptr)
        vision->AddCustomVisionZone(id, box, coefficient);
    return 0;
}

int RemoveCustomVisionZone(lua_State* L)
{
    return RemoveById<VisionAnalyzer, &VisionAnalyzer::RemoveCustomVisionZone>(L,
                                                                               "AI.RemoveCustomVisionZone");
}

int SetOutdoorVisionCoeff(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetOutdoorVisionCoeff", "fff", call))
        return 0;
    const Vector3 c = NumbersAt(L, 1);
    lua_settop(L, 0);
    if (VisionAnalyzer* vision = ComponentOf<VisionAnalyzer>(call.manager))
        vision->SetOutdoorVisionCoeff(c.x, c.y, c.z);
    return 0;
}

// A custom object follows an AI object, or stands at a point given as a table.
int AddCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddCustomObject";
    if (!Begin(L, name, "sub|stb", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    const bool atPoint = lua_type(L, 2) == LUA_TTABLE;
    const Vector3 point = atPoint ? PointAt(L, 2) : Vector3(0.0f, 0.0f, 0.0f);
    Object* object = atPoint ? nullptr : ObjectAt(call, 2);
    const bool sameRoom = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (!ok || senses == nullptr)
        return 0;
    if (atPoint)
        senses->AddCustomObject(point, id, sameRoom);
    else if (object != nullptr)
        senses->AddCustomObject(object, id, sameRoom);
    else
    {
        char text[8];
        LogWarning("WARNING: %s: <%s> follows no AI object", name, IdentifierText(id, text, sizeof(text)));
    }
    return 0;
}

int RemoveCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.RemoveCustomObject";
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    if (SenseMachine* senses = ComponentOf<SenseMachine>(call.manager); ok && senses != nullptr)
        senses->RemoveCustomObject(id);
    return 0;
}

int HasCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.HasCustomObject";
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    lua_pushboolean(L, ok && senses != nullptr && senses->HasCustomObject(id) ? 1 : 0);
    return 1;
}

// ---- zones -----------------------------------------------------------------------------------

int EnableZone(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.EnableZone", "sb", call))
        return 0;
    BufString<32, 0> zone(lua_tostring(L, 1));
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (ZoneManager* zones = ComponentOf<ZoneManager>(call.manager))
        zones->EnableZone(zone.Get(), on);
    return 0;
}

int IsZoneEnabled(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsZoneEnabled", "s", call))
        return 0;
    BufString<32, 0> zone(lua_tostring(L, 1));
    lua_settop(L, 0);
    ZoneManager* zones = ComponentOf<ZoneManager>(call.manager);
    const int32_t index = zones != nullptr ? zones->GetZoneId(zone.Get()) : -1;
    if (index == -1)
        return 0;
    lua_pushboolean(L, zones->IsZoneEnabled(index) ? 1 : 0);
    return 1;
}

// ---- dynamic obstacles -----------------------------------------------------------------------

int AddScriptDynamicObstacle(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddScriptDynamicObstacle";
    if (!Begin(L, name, "sffffff|stt", call))
        return 0;
    uint32_t id = 0;
    const bool numbers = call.count == 7;
    const Vector3 min = numbers ? NumbersAt(L, 2) : PointAt(L, 2);
    const Vector3 max = numbers ? NumbersAt(L, 5) : PointAt(L, 3);
    Box3 box;
    const bool ok = IdentifierAt(call, 1, name, &id) && BoxOf(name, min, max, &box);
    lua_settop(L, 0);
    DynamicObstacleManager* obstacles = ComponentOf<DynamicObstacleManager>(call.manager);
    if (ok && obstacles != nullptr)
        obstacles->AddBox(id, box);
    return 0;
}

int RemoveScriptDynamicObstacle(lua_State* L)
{
    return RemoveById<DynamicObstacleManager, &DynamicObstacleManager::RemoveById>(
        L, "AI.RemoveScriptDynamicObstacle");
}

// ---- sounds ----------------------------------------------------------------------------------

// A fader: its identifier, a text kept for the level's editor, its centre, then its radius and
// its amount.
int AddSoundFader(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddSoundFader";
    if (!Begin(L, name, "ssfffff|sstss", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    const bool numbers = call.count == 7;
    const Vector3 centre = numbers ? NumbersAt(L, 3) : PointAt(L, 3);
    const int first = numbers ? 6 : 4;
    const float radius = float(lua_tonumber(L, first));
    const float amount = float(lua_tonumber(L, first + 1));
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (ok && senses != nullptr)
        senses->AddSoundFader(id, centre, amount, radius, 0xFFFFFFFFu, 0);
    return 0;
}

int RemoveSoundFader(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveSoundFader>(L, "AI.RemoveSoundFader");
}

int AddSound(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.AddSound", "sft", call))
        return 0;
    BufString<32, 0> sound(lua_tostring(L, 1));
    const float value = float(lua_tonumber(L, 2));
    const Vector3 position = PointAt(L, 3);
    lua_settop(L, 0);
    SoundTypeManager* types = ComponentOf<SoundTypeManager>(call.manager);
    const int32_t kind = types != nullptr ? types->FindKind(sound.Get()) : -1;
    if (kind < 0)
    {
        LogPrintf("Can't find sound: %s", sound.Get());
        return 0;
    }
    call.manager->AddSoundEvent(position, value, uint32_t(kind));
    return 0;
}

int SoundDistance(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SoundDistance", "ffffffff|ttff", call))
        return 0;
    const bool tables = lua_type(L, 2) == LUA_TTABLE;
    const Vector3 from = tables ? PointAt(L, 1) : NumbersAt(L, 1);
    const Vector3 to = tables ? PointAt(L, 2) : NumbersAt(L, 4);
    const float start = float(lua_tonumber(L, tables ? 4 : 8));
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
    BufString<32, 0> text(lua_tostring(L, 1));
    lua_settop(L, 0);
    AnchorManager* am = ComponentOf<AnchorManager>(call.manager);
    Anchor* anchor =
        Holds(am != nullptr, "am != NULL") ? am->FindAnchor(StringToFourCC(text.c_str())) : nullptr;
    if (anchor == nullptr)
        return 0;
    PushAnchor(call, anchor);
    return 1;
}

int IsNearAnchor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsNearAnchor", "uuf", call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    BaseAnchor* anchor = AnchorAt(call, 2);
    const float distance = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    // Heights closer than 30 compare on the ground plane only.
    const bool near =
        actor != nullptr && anchor != nullptr &&
        distance > ActorManager::HeightRuleDistance(actor->GetPositionRef(), anchor->GetPosition());
    lua_pushboolean(L, near ? 1 : 0);
    return 1;
}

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

int AnchorBindProtect(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.AnchorBindProtect", "ub", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    AnchorManager* am = ComponentOf<AnchorManager>(call.manager);
    // Only the manager's own anchors carry a bind protection (fire points do not).
    auto* instance = anchor != nullptr && anchor->IsAnchor() ? static_cast<Anchor*>(anchor) : nullptr;
    if (am != nullptr && am->GetAnchorIndex(instance) >= 0)
        am->SetAnchorBindProtect(instance, on);
    return 0;
}

// A query of one anchor ("u"): nothing without a live anchor, else what push answers.
template <class Push> int AnchorQuery(lua_State* L, const char* name, Push push)
{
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
                           if (anchor.GetId() == 0xFFFFFFFFu || anchor.GetId() == 0)
                               return 0;
                           ManagerScript::PushIdentifier(S, anchor.GetId());
                           return 1;
                       });
}

// The register lists of an anchor's class, in the order its parameters are listed.
struct ParamLists
{
    const RegCache* lists[4] = {};
};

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
            lua_rawset(L, 1);
        }
    return 1;
}

int GetAnchorParam(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetAnchorParam", "us|ts", call))
        return 0;
    BufString<32, 0> param(lua_tostring(L, 2));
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
            PushAnchorParam(L, instance, list, reg);
            return 1;
        }
    }
    return 0;
}

int SetAnchorNotifyInterval(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetAnchorNotifyInterval", "uf", call))
        return 0;
    BaseAnchor* anchor = AnchorAt(call, 1);
    const float interval = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    if (anchor != nullptr)
        anchor->SetNotifyTime(interval);
    return 0;
}

// ---- doors -----------------------------------------------------------------------------------

int FindDoor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.FindDoor", "s", call))
        return 0;
    BufString<32, 0> text(lua_tostring(L, 1));
    lua_settop(L, 0);
    RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(call.manager);
    Door* door = rooms != nullptr ? rooms->FindDoorByName(StringToFourCC(text.c_str())) : nullptr;
    if (door == nullptr)
        return 0;
    lua_newtable(L);
    const struct
    {
        const char* key;
        uint32_t flag;
    } kStates[] = {{"opened", Door::DOOR_OPEN},
                   {"closed", Door::DOOR_CLOSED},
                   {"protected", Door::DOOR_PROTECTED},
                   {"locked", Door::DOOR_LOCKED}};
    for (const auto& state : kStates)
    {
        lua_pushstring(L, state.key);
        lua_pushboolean(L, (door->m_Flags & state.flag) != 0 ? 1 : 0);
        lua_rawset(L, 1);
    }
    lua_pushstring(L, "object");
    PushDoor(call, door);
    lua_rawset(L, 1);
    return 1;
}

int CommandDoor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.DoorCommand", "tus", call))
        return 0;
    BufString<32, 0> command(lua_tostring(L, 3));
    Actor* actor = ActorAt(call, 2);
    Door* door = DoorAt(call, 1);
    lua_settop(L, 0);
    RoomAnalyzer* rooms = ComponentOf<RoomAnalyzer>(call.manager);
    if (door == nullptr || rooms == nullptr)
        return 0;
    const char* word = command.Get();
    bool result = false;
    if (faststricmp(word, "open"))
        result = rooms->OpenDoor(actor, door);
    else if (faststricmp(word, "close"))
        result = rooms->CloseDoor(actor, door);
    else if (faststricmp(word, "lock"))
        result = rooms->LockDoor(actor, door);
    else if (faststricmp(word, "unlock"))
        result = rooms->UnlockDoor(actor, door);
    else if (faststricmp(word, "protect") || faststricmp(word, "unprotect"))
    {
        rooms->ProtectDoor(door, faststricmp(word, "protect"));
        result = true;
    }
    else
        return 0;
    lua_pushboolean(L, result ? 1 : 0);
    return 1;
}

} // namespace

const ScriptFunctionList* ScriptWorldFunctions()
{
    static const ScriptFunctionList kList[] = {
        {"CheckPoint", CheckPoint},
        {"GetReachablePoint", GetReachablePoint},
        {"IsSimpleWay", IsSimpleWay},
        {"ComputeTarget", ComputeTarget},
        {"GetDebugPoint", GetDebugPoint},
        {"AddHideBodyBox", AddHideBodyBox},
        {"RemoveHideBodyBox", RemoveHideBodyBox},
        {"AddBlockVisionBox", AddBlockVisionBox},
        {"RemoveBlockVisionBox", RemoveBlockVisionBox},
        {"AddCustomVisionZone", AddCustomVisionZone},
        {"RemoveCustomVisionZone", RemoveCustomVisionZone},
        {"SetOutdoorVisionCoeff", SetOutdoorVisionCoeff},
        {"AddCustomObject", AddCustomObject},
        {"RemoveCustomObject", RemoveCustomObject},
        {"HasCustomObject", HasCustomObject},
        {"EnableZone", EnableZone},
        {"IsZoneEnabled", IsZoneEnabled},
        {"AddScriptDynamicObstacle", AddScriptDynamicObstacle},
        {"RemoveScriptDynamicObstacle", RemoveScriptDynamicObstacle},
        {"AddSoundFader", AddSoundFader},
        {"RemoveSoundFader", RemoveSoundFader},
        {"AddSound", AddSound},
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
        {"FindDoor", FindDoor},
        {"DoorCommand", CommandDoor},
        {nullptr, nullptr},
    };
    return kList;
}

// The anchor handles' live check: the anchor manager's anchor whose script key is the key.
BaseAnchor* FindLiveAnchor(Manager* manager, const ::Vesk::ILuaObject* key)
{
    AnchorManager* am = ComponentOf<AnchorManager>(manager);
    const int32_t n = am != nullptr && key != nullptr ? am->GetNumAnchors() : 0;
    for (int32_t i = 0; i < n; ++i)
        if (static_cast<const ::Vesk::ILuaObject*>(am->GetAnchor(i)) == key)
            return am->GetAnchor(i);
    return nullptr;
}

// The players' list, then the world's, as one list for the manager table.
const ScriptFunctionList* GetWorldScriptFunctions()
{
    static const std::vector<ScriptFunctionList> kAll = []
    {
        std::vector<ScriptFunctionList> all;
        for (const ScriptFunctionList* list : {ScriptPlayerFunctions(), ScriptWorldFunctions()})
            for (; list->name != nullptr; ++list)
                all.push_back(*list);
        all.push_back({nullptr, nullptr});
        return all;
    }();
    return kAll.data();
}

} // namespace Vesk::kavrel::ai
