// The tasks' function of the "AI" table: the actor whose current task follows the active player.
#include "AI/tasks/AI_TasksLevelAI.h"

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/tasks/AI_Task.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// The first actor whose current task follows the active player (a task says so through its
// following query and its "Target" parameter).
int GetFollowingPlayer(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.GetFollowingPlayer", "", call))
        return 0;
    lua_settop(L, 0);
    Player* active = call.manager->GetActivePlayer();
    if (active == nullptr)
        return 0;
    ActorManager* actors = ComponentOf<ActorManager>(call.manager);
    const uint32_t n = actors != nullptr ? actors->NumActors() : 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        ITask* task = actors->GetActor(i)->GetCurrentTask();
        if (task == nullptr || !task->IsFollowActorTask())
            continue;
        const utility::Variant target = task->GetParameter("Target");
        if (target.Type == utility::Variant::VARIANT_TYPE_OBJECT &&
            target.GetPointer() == static_cast<const Object*>(active))
        {
            PushObject(call, actors->GetActor(i));
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

const ScriptFunctionList kFunctions[] = {
    {"GetFollowingPlayer", GetFollowingPlayer},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* GetTasksScriptFunctions()
{
    return kFunctions;
}

} // namespace Vesk::kavrel::ai
