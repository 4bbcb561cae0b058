#include "AIDemoData.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "AIAnchorDemo.h"
#include "AIConferenceDemo.h"
#include "AIFirePointDemo.h"
#include "AIAnimationDemo.h"
#include "AIMemoryDemo.h"
#include "AIScriptJobDemo.h"
#include "AITaskDemo.h"
#include "AIVoiceDemo.h"
#include "AIPerceptionDemo.h"
#include "AIZoneDemo.h"
#include "HeadEffectDemo.h"
#include "Core/VScriptSave.h"
#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{
void AddFloat(VScriptSave::Block* block, const char* key, float value)
{
    block->NewKey(key)->AddFloat(value);
}

// The image of a tree as the VScript writer stores it.
std::string Image(const VScriptSave::Block& root)
{
    std::FILE* fp = std::tmpfile();
    if (fp == nullptr)
        return {};
    std::string bytes = "VDVS";
    if (root.Write(fp))
    {
        std::rewind(fp);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), fp)) > 0;)
            bytes.append(buffer, n);
    }
    std::fclose(fp);
    return bytes;
}

// The NPC's head, body and fire parameters: a tired head after 2 s, the script sway speeds, the
// body's turn speed per attention, and the spread and aim of its shots.
void AddBaseNPCBlock(VScriptSave::Block& basenpc)
{
    VScriptSave::Block* head = basenpc.NewBlock("Head");
    AddFloat(head->NewBlock("Tiredness"), "TimeCriticalLimit", 2.0f);
    VScriptSave::Block* script = head->NewBlock("Script");
    AddFloat(script, "RunSpeed", 0.2f);
    AddFloat(script, "CrouchSpeed", 1.0f);
    AddFloat(script, "NormalSpeed", 0.5f);
    VScriptSave::Block* velocity = basenpc.NewBlock("Body")->NewBlock("VelocityCoeff");
    AddFloat(velocity, "Relax", 1.0f);
    AddFloat(velocity, "Guarded", 1.0f);
    AddFloat(velocity, "Alarm", 1.8f);
    VScriptSave::Block* fire = basenpc.NewBlock("Fire");
    AddFloat(fire, "TargetingDispersion", 20.0f);
    AddFloat(fire, "RadiusCoeff", 0.5f);
    fire->NewKey("GaussRandomMethod")->AddBool(false);
    AddFloat(fire, "InProcessDistanceAddition", 20.0f * kDemoScale);
    AddFloat(fire, "AimCoeff_1", 1.6f);
    AddFloat(fire, "AimCoeff_2", 1.0f);
}

// The actor properties: the guards (the first record, everyone's default) and the player. Guards
// share what they know with guards, form groups and talk with them, and notice everyone's bodies.
void AddActorPropertiesBlock(VScriptSave::Block& logic)
{
    VScriptSave::Block* guard = logic.NewBlock("Logic", "Guard");
    guard->NewKey("Mask")->AddString("Guard");
    guard->NewKey("Logic")->AddString("scripts:logic\\guard.veskvs");
    for (const char* key : {"SynchronizeMask", "TacticalGroupMask", "ConferenceMask", "DeadBodyCallAlertMask"})
        guard->NewKey(key)->AddString("Guard");
    VScriptSave::Key* bodies = guard->NewKey("SeeBodyMask");
    bodies->AddString("Guard");
    bodies->AddString("Player");
    guard->NewKey("DeadBodyAttentionMask")->AddString("Guard");
    VScriptSave::Key* info = guard->NewKey("SynchInfoMask");
    for (const char* name : {"F_SYNCH_ATTENTION", "F_SYNCH_PLAYER_INFO", "F_SYNCH_BODIES", "F_SYNCH_MEMORY"})
        info->AddString(name);
    VScriptSave::Key* reasons = guard->NewKey("DecamouflageMask");
    // The guarded zone's reason (7) and crouching (9) too: the disguise demo shows them.
    for (int32_t reason : {0, 1, 2, 3, 5, 7, 8, 9})
        reasons->AddInt(reason);
    guard->NewKey("HudCheckThreat")->AddBool(true);
    guard->NewKey("Tasks")->AddString(kDemoGuardTasks);

    VScriptSave::Block* player = logic.NewBlock("Logic", "Player");
    player->NewKey("Mask")->AddString("Player");
    player->NewKey("Logic")->AddString("scripts:logic\\player.veskvs");
    player->NewKey("HudColor")->AddString("Neutral");
    for (const char* key : {"DecamouflagePlayer", "DangerForPlayer", "PlayerIsEnemy"})
        player->NewKey(key)->AddBool(false);
    player->NewKey("SynchronizeMask")->AddString("");
    player->NewKey("AttentionSourceMask")->AddString("SOURCE_TASK");
}

// A kind's logic machine: a priority machine whose one state is the idle task. The guard's keeps
// its own name so that its log lines tell which logic runs.
std::string LogicFile(const char* name)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString(name);
    root.NewKey("UseRandom")->AddBool(false);
    root.NewBlock("State", "TASK_IDLE");
    return Image(root);
}

std::string AttentionLogicFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    FillDemoAttentionLogic(root);
    return Image(root);
}

std::string BaseFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    // The anchors' attribute set has no values of its own; the classes are in the anchors file.
    root.NewBlock("anchors");
    VScriptSave::Block* navigation = root.NewBlock("navigation");
    VScriptSave::Block* links = navigation->NewBlock("LinksObb");
    AddFloat(links, "Height", 22.0f * kDemoScale);
    AddFloat(links, "Weight", 6.0f * kDemoScale);
    VScriptSave::Block* path = navigation->NewBlock("Path");
    AddFloat(path, "FinishCriterion", 2.5f * kDemoScale);
    AddBaseNPCBlock(*root.NewBlock("basenpc"));
    AddDemoAnimations(*root.NewBlock("animations"));
    AddActorPropertiesBlock(*root.NewBlock("logic"));
    // The memory kinds: a "Memory" block for each of the game's kinds.
    AddDemoMemoryKinds(*root.NewBlock("memory"));
    // The sound types guards hear and their attention logic.
    AddDemoSoundTypes(*root.NewBlock("sound_types"));
    // The guards' voices: the voice map and their template.
    AddDemoVoices(*root.NewBlock("sounds"));
    // The forms, reaction kinds, the guarded zone and its rules.
    AddDemoZones(*root.NewBlock("zones"));
    return Image(root);
}

// "Scripts\anchors.veskvs": each kind of block is added by its own function.
// A conference logic file.
std::string ConferenceFile(bool gate)
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    AddDemoConference(root, gate);
    return Image(root);
}

std::string AnchorsFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    AddDemoAnchorClasses(root);
    // The fire point classes.
    AddDemoFirePointClasses(root);
    return Image(root);
}

// The logic of the guards at the fire points.
std::string FirePointLogicFile()
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    FillDemoFirePointLogic(root);
    return Image(root);
}

// A difficulty template: harder levels see further, react sooner and shoot straighter.
std::string TemplateFile(int32_t level, bool withCamouflage)
{
    const float k = 1.0f + 0.25f * float(level - 1);
    VScriptSave::Block root(VScriptSave::Block::Root{});
    VScriptSave::Block* eye = root.NewBlock("eye");
    AddFloat(eye, "DefaultDistance", 500.0f * k * kDemoScale);
    AddFloat(eye, "DefaultFov", 100.0f + 10.0f * float(level));
    VScriptSave::Block* activity = eye->NewBlock("Activity");
    AddFloat(activity, "RunningFovPersent", 80.0f);

    VScriptSave::Block* tactical = root.NewBlock("tactical");
    AddFloat(tactical, "GatherActorsInterval", 0.5f);
    tactical->NewBlock("Grenade")->NewKey("Enabled")->AddBool(level >= 1);

    if (withCamouflage)
    {
        VScriptSave::Block* camouflage = root.NewBlock("camouflage");
        AddFloat(camouflage, "DeadBodyDistance", 30.0f * k * kDemoScale);
        VScriptSave::Block* methods = camouflage->NewBlock("Method");
        VScriptSave::Block* firing = methods->NewBlock("Firing");
        AddFloat(firing, "CriticRadius", 20.0f * k * kDemoScale);
        AddFloat(firing, "PotentialRadius", 60.0f * k * kDemoScale);
        firing->NewKey("ThreatGroup")->AddInt(1);
        VScriptSave::Block* body = methods->NewBlock("TransportationBody");
        body->NewKey("ThreatGroup")->AddInt(0);
        body->NewKey("Icon")->AddString("Body");
        // A crouch before a guard takes him 2 s to see through when near, 6 s from 20 on.
        VScriptSave::Block* crouch = methods->NewBlock("Crouching");
        AddFloat(crouch, "CriticRadius", 2.0f * kDemoScale);
        AddFloat(crouch, "PotentialRadius", 20.0f * kDemoScale);
        AddFloat(crouch, "MinReactionTime", 2.0f * k);
        AddFloat(crouch, "MaxReactionTime", 6.0f * k);
        // A stranger in uniform at a guard post: seen through in 2.5 to 4 s within 30.
        VScriptSave::Block* post = methods->NewBlock("ZoneDecamouflage");
        AddFloat(post, "CriticRadius", 8.0f * kDemoScale);
        AddFloat(post, "PotentialRadius", 30.0f * kDemoScale);
        AddFloat(post, "MinReactionTime", 1.0f * k);
        AddFloat(post, "MaxReactionTime", 4.0f * k);
    }

    VScriptSave::Block* basenpc = root.NewBlock("basenpc");
    basenpc->NewBlock("Fire")->NewKey("TargetingDispersion")->AddFloat(20.0f / k);

    VScriptSave::Block* actor = root.NewBlock("actor");
    actor->NewKey("DifficultLevel")->AddInt(level);
    AddFloat(actor->NewBlock("Reaction"), "SeeReactionTime", 0.2f / k);
    // A raised attention is held 6 s before it falls one level.
    AddFloat(actor->NewBlock("Attention"), "ReduceTime", 6.0f);
    return Image(root);
}

const char* const kInitializeScript =
    "-- The AI's start and end on the script side.\n"
    "AI = AI or {}\n"
    "function AI.Initialize()\n"
    "  AI.started = 1\n"
    "  -- The global helpers, as AI and level scripts use them.\n"
    "  local x, y, z = tovector('1, 2, 3')\n"
    "  print('AI: the global helpers answer: tovector ' .. tostring(x) .. ' ' .. tostring(y) .. ' ' .. tostring(z) ..\n"
    "        ', fourCC ' .. int2fourCC(fourCC2int('GRD1')) .. ', balance_distance ' .. tostring(balance_distance(0, 0, 0, 3, 29, 4)) ..\n"
    "        ', dir2angle ' .. tostring(floatToInt(dir2angle(-1, 0, 0) + 0.5)))\n"
    "  if NPC then\n"
    "    print('NPC.FIRE_POLICY_ATTENTIVE = ' .. NPC.FIRE_POLICY_ATTENTIVE)\n"
    "  end\n"
    "end\n"
    "function AI.Deinitialize()\n"
    "  AI.started = nil\n"
    "end\n";

std::string TasksFile(void (*fill)(VScriptSave::Block&))
{
    VScriptSave::Block root(VScriptSave::Block::Root{});
    fill(root);
    return Image(root);
}
} // namespace

std::vector<AIDemoFile> MakeAIDemoFiles()
{
    return {
        {"Scripts\\ai.veskvs", BaseFile()},
        {"Scripts\\AI\\ai_easy.veskvs", TemplateFile(0, true)},
        {"Scripts\\AI\\ai_normal.veskvs", TemplateFile(1, true)},
        {"Scripts\\AI\\ai_hard.veskvs", TemplateFile(2, true)},
        {"Scripts\\AI\\ai_diversant.veskvs", TemplateFile(3, false)},
        {"Scripts\\AI\\initialize.lua", kInitializeScript},
        {kDemoAnchorScript, DemoAnchorScript()},
        {kDemoAnchorsFile, AnchorsFile()},
        {kDemoHeadNodFile, DemoHeadNod()},
        {kDemoHeadLookAroundFile, DemoHeadLookAround()},
        {kDemoChairFile, DemoChairFile()},
        {"Scripts\\logic\\default.veskvs", LogicFile("default")},
        {"Scripts\\logic\\guard.veskvs", LogicFile("guard")},
        {"Scripts\\logic\\player.veskvs", LogicFile("player")},
        {kDemoAttentionLogic, AttentionLogicFile()},
        {kDemoFirePointLogic, FirePointLogicFile()},
        // The conference logic files: the default one and the gate guards'.
        {kDemoConferenceDefaultFile, ConferenceFile(false)},
        {kDemoConferenceGateFile, ConferenceFile(true)},
        // The task declarations: the default file and the guards' own.
        {kDemoTasksFile, TasksFile(&FillDemoTasks)},
        {kDemoGuardTasksFile, TasksFile(&FillDemoGuardTasks)},
        // The idle task's logic file.
        {kDemoIdleLogicFile, TasksFile(&FillDemoIdleLogic)},
        // The demo script job.
        {kDemoScriptJobFile, DemoScriptJob()},
        // The find-player task's logic file.
        {kDemoFindPlayerLogicFile, TasksFile(&FillDemoFindPlayerLogic)},
        // The look-around and investigate-point tasks' logic files.
        {kDemoLookAroundLogicFile, TasksFile(&FillDemoLookAroundLogic)},
        {kDemoInvestigatePointLogicFile, TasksFile(&FillDemoInvestigatePointLogic)},
        // The investigate-body and call-alert tasks' logic files.
        {kDemoInvestigateBodyLogicFile, TasksFile(&FillDemoInvestigateBodyLogic)},
        {kDemoCallAlertLogicFile, TasksFile(&FillDemoCallAlertLogic)},
        // The smart fight's logic file.
        {kDemoSmartFightLogicFile, TasksFile(&FillDemoSmartFightLogic)},
    };
}

bool WriteAIDemoFiles(const std::filesystem::path& folder)
{
    for (const AIDemoFile& file : MakeAIDemoFiles())
    {
        std::string relative = file.name;
        for (char& c : relative)
            if (c == '\\')
                c = '/';
        const std::filesystem::path path = folder / relative;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary);
        out.write(file.bytes.data(), std::streamsize(file.bytes.size()));
        if (!out)
            return false;
    }
    return true;
}

} // namespace Vesk::demo
