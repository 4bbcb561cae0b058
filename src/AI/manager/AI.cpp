/*
 * Starts and stops the process-wide AI and switches its difficulty. Initialize registers the
 * script globals, creates the managers, builds the base sets and then the normal difficulty, and
 * only then runs the script's "Initialize" and the start reports. Deinitialize calls the script's
 * "Deinitialize" first, while those globals and managers still exist, and then takes them down.
 * SetDifficulty depends on the template manager that Initialize creates. Start reports collect in
 * a list of their own under a mutex, so they can be added before Initialize.
 */
#include "AI/manager/AI.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "AI/manager/AI_AttributesActor.h"
#include "AI/manager/AI_IManager.h"
#include "AI/logic/AI_Logic.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/manager/AI_StartReports.h"
#include "AI/manager/AI_Template.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Script/ScriptManager.h"
#include "UI/ConVar.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Console variables: the difficulty template files, then the switches of the AI's parts.
ConVar ai_easy_template_filename("ai_easy_template_filename", "scripts:AI\\ai_easy.veskvs");
ConVar ai_normal_template_filename("ai_normal_template_filename", "scripts:AI\\ai_normal.veskvs");
ConVar ai_hard_template_filename("ai_hard_template_filename", "scripts:AI\\ai_hard.veskvs");
ConVar ai_expert_template_filename("ai_expert_template_filename", "scripts:AI\\ai_diversant.veskvs");
ConVar ai_use_vision_level("ai_use_vision_level", true);
ConVar ai_use_grass_vision_level("ai_use_grass_vision_level", true);
ConVar ai_report_basenpc_head("ai_report_basenpc_head", false);
ConVar ai_use_anim_brushes("ai_use_anim_brushes", true);
ConVar ai_draw_simple_way_test("ai_draw_simple_way_test", false);
ConVar ai_enable_voice("ai_enable_voice", true);
ConVar ai_use_idle_sounds("ai_use_idle_sounds", true);
ConVar ai_report_ai("ai_report_ai", false);
ConVar ai_fnlog("ai_fnlog", false);
ConVar ai_fnlog_level("ai_fnlog_level", int32_t(2));

// The index is the Difficulty value in this table and the two below, so their order must match the
// enum. A further level needs an entry in each, and the literal 4 in the functions that read them
// must grow too.
ConVar* const g_TemplateFiles[4] = {&ai_easy_template_filename, &ai_normal_template_filename,
                                    &ai_hard_template_filename, &ai_expert_template_filename};
const char* const g_Labels[4] = {"easy difficult level", "normal difficult level", "hard difficult level",
                                 "expert difficult level"};
const char* const g_Names[4] = {"easy", "normal", "hard", "expert"};

// Runs the initialisation script and calls a function of its table "AI" when there is one.
// False when the script cannot be run.
bool RunInitializeScript(const char* function)
{
    if (g_ScriptMgr == nullptr)
        return false;
    // Held until the function returns, so running the file, choosing the table and calling the
    // function form one step under the lock.
    ScriptLock lock;
    // The whole file runs on each call, so its top-level code executes at start and again at
    // shutdown.
    if (!g_ScriptMgr->RunFile(ResolvePath(AI_INITIALIZE_SCRIPT), false))
        return false;
    g_ScriptMgr->SetCurrentTable("AI");
    if (g_ScriptMgr->HasFunction(function))
        g_ScriptMgr->CallFunction(function, nullptr, 0, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
    // A script without the function still counts as success; only a missing script manager or a
    // failed run gives false.
    return true;
}

std::mutex g_StartReportsLock;
std::vector<StartReport>& StartReports()
{
    // Built on the first call, so static initialisers elsewhere can add reports whatever order
    // they run in.
    static std::vector<StartReport> reports;
    return reports;
}
} // namespace

bool AddStartReport(StartReport report)
{
    if (report == nullptr)
    {
        VESK_ASSERT_TEXT(false, "report != NULL");
        return false;
    }
    const std::lock_guard<std::mutex> lock(g_StartReportsLock);
    std::vector<StartReport>& reports = StartReports();
    // A report added twice is kept once, and the second call still returns true.
    if (std::find(reports.begin(), reports.end(), report) == reports.end())
        reports.push_back(report);
    return true;
}

void RunStartReports()
{
    // The reports run from a copy, outside the lock: the mutex is not recursive, so a report that
    // calls AddStartReport would otherwise deadlock. One added that way waits for the next run.
    std::vector<StartReport> reports;
    {
        const std::lock_guard<std::mutex> lock(g_StartReportsLock);
        reports = StartReports();
    }
    for (StartReport report : reports)
        report();
}

ConVar& GetTemplateFileVariable(uint32_t level)
{
    // A level of 4 or more gives the normal file's variable, whereas SetDifficulty takes the base
    // file for it.
    return *g_TemplateFiles[level < 4 ? level : 1];
}

int32_t DifficultyByName(const char* name)
{
    // A null name ends the loop before any comparison and gives -1; "Hard" gives 2.
    for (int32_t i = 0; name != nullptr && i < 4; ++i)
        if (faststricmp(name, g_Names[i]))
            return i;
    return -1;
}


void SetDifficulty(uint32_t level)
{
    TemplateManager* manager = TemplateManager::Get();
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL && \"run ai::Initialize() first!!!\"");
    if (manager == nullptr)
        return;
    // The path is read from the console variable on each call, so a changed variable takes effect
    // at the next SetDifficulty.
    const char* file = level < 4 ? g_TemplateFiles[level]->GetString() : AI_BASE_TEMPLATE_FILE;
    const char* label = level < 4 ? g_Labels[level] : "";
    // The AI thread reads the sets during its pass without a lock: park it before any set is
    // replaced. It stays parked until the level's next BeginFrame on this thread.
    if (IManager* current = IManager::Get())
        current->WaitFrame();
    if (manager->Rebuild(file, DIFFICULTY_ATTRIBUTES_MASK))
        LogPrintf("Setup %s [%d]", label, manager->Get<ActorAttributes>()->DifficultLevel);
    else
        LogPrintf("Can't setup %s", label);
}

void Initialize()
{
    ManagerScript::RegisterGlobals();
    AnchorScriptsManager::Create();
    TemplateManager::Create();
    TemplateManager::Get()->Rebuild(AI_BASE_TEMPLATE_FILE, BASE_ATTRIBUTES_MASK);
    SetDifficulty(DIFFICULTY_NORMAL);
    if (!RunInitializeScript("Initialize"))
        LogPrintf("WARNING: Can't run file %s", AI_INITIALIZE_SCRIPT);
    RunStartReports();
}

void Deinitialize()
{
    // The result is ignored, so a script that cannot run does not stop the teardown.
    RunInitializeScript("Deinitialize");
    ManagerScript::UnregisterGlobals();
    AnchorScriptsManager::Destroy();
    TemplateManager::Destroy();
    logic::LogicManager::GetSg().Clear();
}

} // namespace Vesk::kavrel::ai
