/*
 * Composes the Lua text of the demo job and declares the script tasks that can run it.
 * DemoScriptJob splices scaled places and the round limit into fixed text, so the script holds
 * plain numbers and knows nothing of the scale. FillDemoScriptTasks ties the job's declaration to
 * that text by file name alone.
 */
#include "AIScriptJobDemo.h"

#include <cstdio>

#include "game/DemoScale.h"

namespace Vesk::demo
{

namespace
{

// A place in the job's text, x, y and z in the demo's unit of length.
std::string Place(float x, float y, float z)
{
    // Three floats printed with %g take at most 12 characters each, so 64 bytes hold them with
    // their separators.
    char text[64];
    std::snprintf(text, sizeof(text), "%g, %g, %g", double(x * kDemoScale), double(y * kDemoScale),
                  double(z * kDemoScale));
    return text;
}

} // namespace

std::string DemoScriptJob()
{
    char rounds[16];
    std::snprintf(rounds, sizeof(rounds), "%d", kDemoScriptJobRounds);
    // The states take turns through OnScheduleOver, which ignores ok and goes by the count alone.
    // With a limit of 2, the first round counts 1 and leads to STATE_REST, the second counts 2 and
    // calls TaskOver, so he rests once. The state names and 'CountRound' are plain strings in the
    // script and must be changed wherever they occur.
    std::string text =
        "-- The demo job: the guard walks out, looks east, plays his idle, counts the round with a\n"
        "-- command and walks back; he rests between rounds and ends after the last one.\n"
        "ScriptJob = {}\n"
        "ScriptJob_States = { 'STATE_ROUND', 'STATE_REST' }\n"
        "\n"
        "function ScriptJob:OnInit()\n"
        "  self:SetParam('rounds', 0)\n"
        "  self:ChangeState('STATE_ROUND')\n"
        "end\n"
        "\n"
        "function ScriptJob:OnStateRound()\n"
        "  local east = { x = 1, y = 0, z = 0 }\n"
        "__aias__\n"
        "{\n"
        "  OUT_:\n"
        "  walk_to " + Place(0.0f, 0.0f, -6.0f) + "\n"
        "  LOOK:\n"
        "  turn $east\n"
        "  animate 'ANIMATION_IDLE', 2.0\n"
        "  ; the command calls CountRound through the task (registers 0 and 1 as its arguments)\n"
        "  .call 'CountRound', 0, 1\n"
        "  BACK:\n"
        "  walk_to " + Place(0.0f, 0.0f, 6.0f) + "\n"
        "}\n"
        "end\n"
        "\n"
        "function ScriptJob:OnStateRest()\n"
        "__aias__\n"
        "{\n"
        "  REST:\n"
        "  wait 1.5\n"
        "}\n"
        "end\n"
        "\n"
        "function ScriptJob:CountRound()\n"
        "  local n = (self:GetParam('rounds') or 0) + 1\n"
        "  self:SetParam('rounds', n)\n"
        "  return n\n"
        "end\n"
        "\n"
        "function ScriptJob:OnScheduleOver(state, ok)\n"
        "  if state == 'STATE_ROUND' then\n"
        "    if (self:GetParam('rounds') or 0) >= ";
    // Completes the comparison left open above; the next piece starts with a space, giving ">= 2
    // then".
    text += rounds;
    text +=
        " then\n"
        "      self:TaskOver()\n"
        "    else\n"
        "      self:ChangeState('STATE_REST')\n"
        "    end\n"
        "  else\n"
        "    self:ChangeState('STATE_ROUND')\n"
        "  end\n"
        "end\n";
    return text;
}

void FillDemoScriptTasks(VScriptSave::Block& root)
{
    // The script tasks: the neutral declaration takes jobs started by file name, the default one
    // is the script task a script asks for without naming one, and the demo job has its file.
    VScriptSave::Block* neutral = root.NewBlock("Task", kDemoScriptNeutralTask);
    // All three declarations share this internal task and the Scripted key; the keys that follow
    // tell them apart.
    neutral->NewKey("InternalTask")->AddString("INT_TASK_SCRIPT");
    neutral->NewKey("Scripted")->AddBool(true);
    // Unlike the other two, this declaration has no Relaxed key.
    neutral->NewKey("TaskScriptNeutral")->AddBool(true);
    VScriptSave::Block* fallback = root.NewBlock("Task", kDemoScriptDefaultTask);
    fallback->NewKey("InternalTask")->AddString("INT_TASK_SCRIPT");
    fallback->NewKey("Scripted")->AddBool(true);
    fallback->NewKey("Relaxed")->AddBool(true);
    fallback->NewKey("TaskScriptDefault")->AddBool(true);
    VScriptSave::Block* job = root.NewBlock("Task", kDemoScriptJobTask);
    job->NewKey("InternalTask")->AddString("INT_TASK_SCRIPT");
    job->NewKey("Scripted")->AddBool(true);
    job->NewKey("Relaxed")->AddBool(true);
    // The "scripts:" name, not the packed path kDemoScriptJobFile; both must go on naming the same
    // file.
    job->NewKey("ScriptFileName")->AddString(kDemoScriptJob);
}

} // namespace Vesk::demo
