// Any bytes as a run of calls of the "AI" script functions (the format of AI_ScriptCallCodec.h)
// on a manager of the demo configuration with two guards and a player. Every function of the
// table takes part, whichever source file registers it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "AI/manager/AI_ActionPipeManager.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ActorProperties.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_ScriptCallCodec.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "databuilder/AIDemoData.h"

#include "../EngineGlobals.h"

using namespace Vesk;
using namespace Vesk::kavrel;
using namespace Vesk::kavrel::ai;

namespace
{

// A stand-still level for the manager: its time is constantly 0 and its mission name is null.
class FuzzLevel : public ILevel
{
public:
    float GetLevelTime() const override { return 0.0f; }
    const char* GetMissionName() const override { return nullptr; }
};

// The level's manager with its guards and player, and the handles the inputs name.
struct FuzzScene
{
    FuzzLevel level;
    // Slots 0 to 2 are the guards and slot 3 is the player; slot 2 loses its actor again in Start.
    BaseCombatActor clients[4];
    std::unique_ptr<Manager> manager;
    // When every creation succeeds, live holds the handles of guard 0, guard 1 and the player,
    // while stale holds that of the removed guard 2. Script arguments are built from both lists.
    std::vector<uint32_t> live, stale;
    std::vector<std::string> names; // the table's functions, for names that name none

    // Also serves as the restart after Stop, so it empties each list before refilling it.
    void Start()
    {
        manager = std::make_unique<Manager>();
        manager->GetComponent<ConditionsSystem>()->Initialize();
        manager->GetComponent<TaskSystemManager>()->Initialize();
        manager->GetComponent<ActorPropertiesManager>()->Initialize();
        manager->GetComponent<KavrelMemoryManager>()->RegisterGameKinds();
        manager->Initialize(&level);
        SetAITime(10.0f);
        live.clear();
        stale.clear();
        for (int i = 0; i < 3; ++i)
            if (IActor* actor = manager->CreateActor(&clients[i], nullptr))
            {
                clients[i].m_AIActor = actor;
                live.push_back(ManagerScript::HandleOf(manager.get(), dynamic_cast<Actor*>(actor)));
            }
        // The third guard goes: its handle is stale.
        if (live.size() == 3)
        {
            // Only with three handles is the last one sure to belong to clients[2]; had a creation
            // failed, the handle and the removed actor could be different guards.
            stale.push_back(live.back());
            live.pop_back();
            manager->GetComponent<ActorManager>()->RemoveActor(&clients[2]);
            clients[2].m_AIActor = nullptr;
        }
        const IManager::PlayerPair pair = manager->AddPlayer(&clients[3], nullptr, false, false);
        if (auto* player = dynamic_cast<Player*>(pair.player))
            live.push_back(ManagerScript::HandleOf(manager.get(), static_cast<Object*>(player)));
        names.clear();
        lua_State* L = g_ScriptMgr->GetState();
        ScriptLock lock;
        lua_pushstring(L, "AI");
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            // lua_next takes the key from the top and pushes the next key with its value. Popping
            // just the value below leaves the key in place for the next step.
            while (lua_next(L, -2) != 0)
            {
                // The key's type is tested before lua_tostring, which would turn a numeric key
                // into a string in place and confuse lua_next.
                if (lua_isfunction(L, -1) && lua_type(L, -2) == LUA_TSTRING)
                    names.emplace_back(lua_tostring(L, -2));
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 0);
    }
    void Stop()
    {
        manager->Shutdown();
        // Takes the first actor again and again, since removal shifts the list; the loop relies on
        // RemoveActor lowering the count.
        if (ActorManager* actors = manager->GetComponent<ActorManager>())
            while (actors->NumActors() > 0)
                actors->RemoveActor(actors->GetActor(0)->GetClientActor());
        // The clients outlive the manager, so their actor pointers are cleared before it is
        // destroyed.
        for (BaseCombatActor& client : clients)
            client.m_AIActor = nullptr;
        manager.reset();
    }
};

FuzzScene& TheLevel()
{
    // Built on the first call and never freed, so the scene is shared by the inputs of the
    // process.
    static FuzzScene* level = []
    {
        vfuzz::StartEngineGlobals();
        Vesk::kavrel::ai::RegisterLevelAI();
        static RootServer server;
        // The process id in the folder name keeps fuzzers running side by side from writing over
        // each other's files.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vesk-fuzz-ai-script-" + std::to_string(getpid()));
        demo::WriteAIDemoFiles(dir);
        server.SetRootPath("scripts", (dir.string() + "/Scripts/").c_str());
        static ScriptManager host;
        ManagerScript::RegisterGlobals();
        auto* made = new FuzzScene();
        made->Start();
        return made;
    }();
    return *level;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    FuzzScene& level = TheLevel();
    // What the calls queue (delayed calls, pipes) goes with a fresh level now and then.
    static uint32_t inputs = 0;
    // Inputs 256, 512 and so on restart the level before their calls run; in between, state left
    // by one input is seen by the next. Oversized inputs return earlier and are not counted.
    if (++inputs % 256 == 0)
    {
        level.Stop();
        level.Start();
    }
    lua_State* L = g_ScriptMgr->GetState();
    testkit::ScriptCallReader in(data, size);
    std::string name;
    while (in.Name(&name))
    {
        uint8_t argc = 0;
        if (!in.Byte(&argc))
            break;
        ScriptLock lock;
        lua_settop(L, 0);
        lua_pushstring(L, "AI");
        lua_gettable(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, -1))
            break;
        lua_pushstring(L, name.c_str());
        lua_gettable(L, -2);
        if (!lua_isfunction(L, -1) && !level.names.empty())
        {
            // Drops the value that is not a function, so the "AI" table is on top again for the
            // second lookup.
            lua_pop(L, 1);
            size_t pick = 0;
            // Hashes the name so that the same unknown name picks the same function while the list
            // is unchanged. For "ab" this is 97 * 31 + 98 = 3105, which in a list of 50 names
            // picks index 5.
            for (char c : name)
                pick = pick * 31 + uint8_t(c);
            lua_pushstring(L, level.names[pick % level.names.size()].c_str());
            lua_gettable(L, -2);
        }
        if (!lua_isfunction(L, -1))
            break;
        bool complete = true;
        // The count byte is reduced to 0 to 19 arguments; 45, for example, gives 5. Input that
        // ends inside an argument stops the run without making that call.
        for (uint8_t i = 0; i < argc % 20 && complete; ++i)
            complete = testkit::PushScriptArg(L, in, level.live, level.stale);
        if (!complete)
            break;
        // The table is at index 1 and the function at 2, so the rest are arguments: with 5 of them
        // the top is 7, and 7 - 2 = 5. A script error comes back as a status, which is ignored,
        // and its message is cleared by the next line.
        lua_pcall(L, lua_gettop(L) - 2, 0, 0);
        lua_settop(L, 0);
    }
    // A break above can leave values on the stack, so it is emptied here as well.
    lua_settop(L, 0);
    level.manager->DispatchMessages();
    if (ActionPipeManager* pipes = level.manager->GetComponent<ActionPipeManager>())
        pipes->UpdateMain();
    return 0;
}
