// The tactics' functions of the "AI" table: the point the tactical service finds for an actor, the
// tactical level's cinematographic events and the risk a player runs.
#include "AI/tactics/AI_TacticsLevelAI.h"

#include <string>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/tactics/AI_RiskLevelAnalyzer.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tactics/AI_TacticalService.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// The point the tactical service finds for the actor round the point with the query text, or
// false. A text the service cannot answer is a script error: a warning with the reason.
int ComputeTarget(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.ComputeTarget", "uts", call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    const Vector3 centre = PointAt(L, 2);
    const char* query = ScriptArgs::StringOf(L, 3);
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

int Script_BindCinematographicEvent(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.BindCinematographicEvent", "sf");
    Manager* manager = ManagerScript::GetManager(L);
    const NameString name(ScriptArgs::TextOf(L, 1));
    const float delay = ScriptArgs::FloatOf(L, 2);
    lua_settop(L, 0);
    if (TacticalLevel* level = ManagerScript::GetComponentOf<TacticalLevel>(manager))
        level->BindCinematographicEvent(name.Get(), delay);
    return 0;
}

// With an actor: its neighbours are asked; without one (or with a null handle): every actor. All
// running tasks answer.
int Script_CinematographicTest(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.CinematographicTest", "s|us");
    Manager* manager = ManagerScript::GetManager(L);
    const bool twoArguments = lua_gettop(L) >= 2;
    const NameString name(ScriptArgs::TextOf(L, twoArguments ? 2 : 1));
    const bool withActor = twoArguments && ManagerScript::ToHandle(L, 1) != 0;
    Actor* actor = withActor ? ManagerScript::ToActor(L, 1, manager) : nullptr;
    lua_settop(L, 0);
    TacticalLevel* level = ManagerScript::GetComponentOf<TacticalLevel>(manager);
    if (level == nullptr)
        return 0;
    if (withActor && actor == nullptr)
    {
        LogWarning("WARNING: AI.CinematographicTest <%s>: the actor is not there", name.Get());
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, level->CinematographicTest(actor, name.Get(), false, !withActor) ? 1 : 0);
    return 1;
}

int GetPlayerThreat(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetPlayerThreat", "|u", call))
        return 0;
    Player* player = OptionalPlayer(call, call.count >= 1);
    lua_settop(L, 0);
    if (player == nullptr)
        return 0;
    RiskLevelAnalyzer* risk = ComponentOf<RiskLevelAnalyzer>(call.manager);
    if (risk == nullptr || player->GetIndex() >= MAX_PLAYERS)
        return 0;
    lua_pushnumber(L, lua_Number(risk->GetRiskLevel(player->GetIndex())));
    return 1;
}

const ScriptFunctionList kFunctions[] = {
    {"ComputeTarget", ComputeTarget},
    {"BindCinematographicEvent", Script_BindCinematographicEvent},
    {"CinematographicTest", Script_CinematographicTest},
    {"GetPlayerThreat", GetPlayerThreat},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* GetTacticsScriptFunctions()
{
    return kFunctions;
}

} // namespace Vesk::kavrel::ai
