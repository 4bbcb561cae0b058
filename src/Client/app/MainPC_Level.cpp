// Switching levels: the running level replaced by a new one loaded from its world file, the
// level's first script call, and mission completion opening the next level of the menus.
#include <cstring>
#include <strings.h>

#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "World/VmfNode.h"
#include "Client/app/BaseClassTemplate.h"
#include "Client/app/MainPC.h"
#include "Client/app/SoundManager.h"
#include "Client/app/TemplateManager.h"
#include "Collision/Collision.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"

using namespace Vesk;

bool MainProcess::LoadLevel(const char* name, int32_t arg)
{
    if (name == nullptr || *name == 0)
        return false;
    // A name from the console, a script or a save must stay inside the levels folder; a refused
    // one leaves the running level as it is.
    if (!kavrel::Level::IsValidLevelName(name))
    {
        LogWarning("WARNING: Failed to load level %s", name);
        return false;
    }
    // During a frame the load waits for its end.
    if (m_InFrame)
    {
        m_PendingLoad = name;
        m_PendingLoadArg = arg;
        return true;
    }
    LogPrintf("Level: loading <%s> (%d)", name, arg);
    // A restart passes the level name's own text, which the steps below must not lose.
    const bool restart = name == m_LevelName.Get();
    const std::string levelName = name;

    // The load begins: the console closes, a pause ends.
    m_FirstFrameDone = 0;
    m_Loading = 1;
    CloseConsole();
    if (m_Paused)
    {
        m_Paused = 0;
        GlobalTimer::Resume();
        m_LastFrameTime = GlobalTimer::GetTime();
    }

    // The old level goes.
    DeleteLevel();
    // Every sound effect stops.
    if (m_SoundManager != nullptr)
        m_SoundManager->StopAllEffects();

    // The new one.
    m_Level = new kavrel::Level();
    m_Level->Initialize();
    if (g_ScriptMgr != nullptr)
        m_Level->RegisterScriptLibrary();

    // The world file; a restart keeps the static collision geometry already built.
    if (arg > 0)
        SetCollisionBuildEnabled(false);
    const bool loaded = m_Level->Load(levelName.c_str(), arg == 0);
    if (arg > 0)
        SetCollisionBuildEnabled(true);
    if (!loaded)
    {
        LogWarning("WARNING: Failed to load level %s", levelName.c_str());
        // The script table must not keep the deleted level.
        if (g_ScriptMgr != nullptr)
            kavrel::Level::UnregisterScriptLibrary();
        delete m_Level;
        m_Level = nullptr;
        m_Loading = 0;
        return false;
    }

    // A new game: the players at all the level's spawn points; the main player's model
    // always draws what hangs on it, however far the camera is.
    if (arg == 0)
    {
        m_Level->SpawnPlayers(nullptr);
        if (kavrel::BaseActor* player = m_Level->FindActorById(MakeCommandCode('P', 'L', 'Y', 'R')))
        {
            kavrel::Characters().ModelNodeOf(*player).SetDrawTagNodes(true);
            kavrel::Characters().ModelNodeOf(*player).SetAutoDrawTagNodes(false);
        }
    }

    // The level script's first call, once.
    if (g_ScriptMgr != nullptr)
    {
        ScriptLock lock;
        g_ScriptMgr->SetCurrentTable("Level");
        if (g_ScriptMgr->HasFunction("OnInitialize"))
        {
            const ScriptValue value = ScriptValue::Int(arg);
            g_ScriptMgr->CallFunction("OnInitialize", &value, 1, nullptr, 0);
            g_ScriptMgr->ClearVariable("OnInitialize");
        }
        g_ScriptMgr->SetCurrentTable(nullptr);
    }

    // The far clip of the console variable.
    if (const ConVar* farClip = ConVar::Find("r_farclip"))
        m_FarClip = farClip->GetFloat();
    if (m_Level != nullptr)
        m_Level->UpdateMoodMusic();

    // A restart keeps the level's name and argument.
    if (!restart)
    {
        m_LevelName = levelName.c_str();
        m_LevelArg = arg;
    }
    // The load is over.
    kavrel::levelhud::SetCursorMode(false);
    m_Loading = 0;
    return true;
}

void MainProcess::DeleteLevel()
{
    if (m_Level == nullptr)
        return;
    if (m_StandIn != nullptr)
        m_StandIn->LevelClosing();
    if (g_ScriptMgr != nullptr)
    {
        kavrel::Level::UnregisterScriptLibrary();
        // Scripts run once per level run again for the next one.
        ScriptLock lock;
        g_ScriptMgr->ClearLevelObjects();
    }
    kavrel::levelhud::ClearAll();
    delete m_Level;
    m_Level = nullptr;
    if (kavrel::BaseTemplateManager* actors = kavrel::BaseTemplateManager::FindByKeyword("Actor"))
        actors->ReleaseTemplateResources();
}

bool MainProcess::CompleteMission()
{
    if (m_Level == nullptr || m_Level->HasExternalCamera())
        return false;
    const int32_t count = m_Levels.GetNumElements();
    for (int32_t i = 0; i < count; ++i)
        if (strcasecmp(m_Levels[i].name.Get(), m_Level->GetName()) == 0)
        {
            if (i + 1 < count)
            {
                m_Levels[i + 1].opened = true;
                return true;
            }
            return false;
        }
    return false;
}
