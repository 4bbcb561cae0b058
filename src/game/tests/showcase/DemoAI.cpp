#include "game/tests/showcase/DemoAI.h"

#include <cstdio>
#include <memory>

#include "AI/manager/AI.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/npc/AI_NPCScript.h"
#include "Client/app/ConsoleCommands.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "UI/ConCommand.h"
#include "game/tests/showcase/DemoAILevelData.h"
#include "game/tests/showcase/DemoActors.h"
#include "game/tests/showcase/DemoConferences.h"

namespace Vesk::kavrel
{

namespace
{
std::unique_ptr<ScriptManager> g_DemoScripts;

// What the AI reads of the level: its clock.
class DemoLevel : public ai::ILevel
{
public:
    float GetLevelTime() const override { return m_Time; }
    const char* GetMissionName() const override { return kDemoAIMission; }
    void Advance(float dt) { m_Time += dt; }

private:
    float m_Time = 0.0f;
};

// The application's side of the console as far as the demo needs it: the difficulty reaches the AI.
class DemoCommandHost : public ICommandHost
{
public:
    ICommandLevel* GetCommandLevel() override { return nullptr; }
    bool SaveGame(const char*) override { return false; }
    bool LoadGameByName(const char*) override { return false; }
    bool HasGamePad() override { return false; }
    void SetAIDifficulty(uint32_t difficulty) override { ai::SetDifficulty(difficulty); }
};
} // namespace

DemoAIResult StartDemoAI(uint32_t frames)
{
    // The application sets the scripts' root when it starts its script system; run without it
    // (the tests), nothing has, so it is set here.
    if (g_opServerSingleton != nullptr && g_opServerSingleton->GetRootPath("scripts") == nullptr)
        g_opServerSingleton->SetRootPath("scripts", "scripts\\");
    if (g_ScriptMgr == nullptr)
        g_DemoScripts = std::make_unique<ScriptManager>();
    // The NPC's script table, before the AI's start script runs.
    ai::RegisterNPCScript(g_ScriptMgr);
    ai::IManager::SetCreator(&ai::Manager::New);
    ai::Initialize();
    return RunDemoAILevel(frames);
}

DemoAIResult RunDemoAILevel(uint32_t frames)
{
    DemoAIResult result;

    // The level: it makes the manager when it loads, and destroys it with itself.
    DemoLevel level;
    PrepareDemoAIRoots();
    ai::IManager* manager = ai::IManager::Create();
    if (manager != nullptr && manager->Initialize(&level))
    {
        result.manager = true;
        HandDemoAIData(manager);
        ReportDemoConferences(manager);
        DemoActors actors;
        actors.Start(manager);
        if (g_ScriptMgr != nullptr)
            g_ScriptMgr->SetRunSynchro(manager);
        const float dt = 1.0f / 30.0f;
        for (uint32_t frame = 0; frame < frames; ++frame)
        {
            manager->WaitFrame();
            if (frame == frames / 2)
            {
                // The console's switch to the hard difficulty.
                DemoCommandHost host;
                ICommandHost* before = SetCommandHost(&host);
                ConCommand::Execute("SetDifficultLevel \"hard\"", nullptr);
                SetCommandHost(before);
            }
            actors.Report();
            level.Advance(dt);
            manager->BeginFrame(dt);
            ++result.frames;
        }
        actors.Stop();
        manager->Shutdown();
        if (g_ScriptMgr != nullptr)
            g_ScriptMgr->SetRunSynchro(nullptr);
    }
    else
        LogWarning("WARNING: %s", "Can't initialize ai");
    ai::IManager::Destroy(manager);
    std::printf("AI: the level AI ran %u frames on its thread%s.\n", result.frames,
                result.manager ? "" : " (no manager)");
    return result;
}

void StopDemoAI()
{
    ai::Deinitialize();
    g_DemoScripts.reset();
}

} // namespace Vesk::kavrel
