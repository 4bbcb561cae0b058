/*
 * Provides the methods a Lua script calls on its task object and keeps the list that links script
 * tasks to handles. A task must be enrolled first; a call then reads the handle from the script's
 * table, finds the task through the list and works on it. Most of the action methods turn their
 * arguments into one line of action text and queue it on the task, while others change its state,
 * registers, parameters or logic. Arguments are read from the Lua stack before it is cleared, and
 * results are pushed after that. One lock guards the list, and withdrawing a task ends its handle.
 */
#include "AI/tasks/routine/AI_ScriptJob.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/navigation/AI_Network.h"
#include "AI/tasks/routine/AI_TaskScript.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptBinding.h"
#include "Script/lua/lauxlib.h"

namespace Vesk::kavrel::ai
{

namespace
{

// An enrolled script task: its manager and its handle there.
struct Enrolment
{
    // Neither pointer is owned by the list. Enrol, Withdraw and TaskOf use the stored manager
    // directly, so a task has to be withdrawn before its manager goes away.
    TaskScript* task;
    Manager* manager;
    uint32_t handle;
};

// Guards g_Enrolled. It is not recursive, so code that holds it must not call Enrol, Withdraw,
// TaskOf or NumEnrolled.
std::mutex g_EnrolLock;
std::vector<Enrolment> g_Enrolled;

// The key of a task in the manager's handle table: the table only stores and compares it, and a
// task's pointer is given back only after it was found among the enrolled tasks.
::Vesk::ILuaObject* TaskKey(TaskScript* task)
{
    return reinterpret_cast<::Vesk::ILuaObject*>(task);
}

// ---- the common frame ----------------------------------------------------------------------

// One method call: its state, its task, the task's manager and the argument count.
struct Job
{
    lua_State* L = nullptr;
    TaskScript* task = nullptr;
    // Stays null when the task has no parent, so code that needs the manager has to allow for
    // that.
    Manager* manager = nullptr;
    // Includes self: a method called with one argument of its own sees a count of 2.
    int count = 0;
};

// Checks the signature (a mismatch is reported and the method goes on) and finds the task of
// self. False, after the bad-arguments report, when self names no live script task: the method
// then answers nothing.
bool Begin(lua_State* L, const char* name, const char* signature, Job& job)
{
    job.L = L;
    job.count = lua_gettop(L);
    const bool matched = ManagerScript::CheckCall(L, name, signature);
    job.task = ScriptJob::TaskOf(L, 1);
    if (job.task == nullptr)
    {
        // CheckCall has already reported a signature that does not fit, so the second report is
        // only for a call that fits but whose self names no live task. This keeps it to one report
        // for each bad call.
        if (matched)
            ManagerScript::ReportBadArguments(L, name, signature);
        return false;
    }
    job.manager = job.task->GetParent() != nullptr ? job.task->GetParent()->GetManager() : nullptr;
    return true;
}

// Empties the stack (when the call had arguments) before the results are pushed.
void ClearStack(const Job& job)
{
    // Call this after the last use of an argument's text, because Lua may collect a string once it
    // has left the stack.
    if (job.count > 0)
        lua_settop(job.L, 0);
}

const char* TextAt(lua_State* L, int index)
{
    return ScriptArgs::TextOf(L, index);
}

int32_t IntAt(lua_State* L, int index)
{
    return ScriptArgs::IntOf(L, index);
}

// The value passes through float and so keeps about seven digits, which is enough for the three
// decimals the action texts print.
double FloatAt(lua_State* L, int index)
{
    return double(ScriptArgs::FloatOf(L, index));
}

// Formats an action text into the buffer; false (with a warning naming the method) when it
// does not fit: a cut text would be another action.
bool FormatAction(const char* method, char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool FormatAction(const char* method, char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have, without the closing zero. A result
    // equal to the size is therefore already cut: a buffer of 1024 takes 1023 characters, and 1024
    // are refused.
    if (written < 0 || size_t(written) >= size)
    {
        LogWarning("WARNING: ScriptJob.%s: the action text is longer than %u characters", method,
                   unsigned(size - 1));
        return false;
    }
    return true;
}

// The 1 KB scratch text of the thread, for every action text but those of ActCommand and
// ActComputeTarget.
constexpr size_t kTempTextSize = 1024;

void Queue(const Job& job, const char* text)
{
    job.task->AddAction(text);
}

// A register's value as a script value: objects and actors as their handles, null as nil.
void PushValue(const Job& job, const utility::Variant& value)
{
    using utility::Variant;
    lua_State* L = job.L;
    switch (value.Type)
    {
    case Variant::VARIANT_TYPE_INT:
    case Variant::VARIANT_TYPE_FLOAT:
    case Variant::VARIANT_TYPE_VECTOR3:
    case Variant::VARIANT_TYPE_STRING:
    case Variant::VARIANT_TYPE_BOOL:
        ManagerScript::PushVariant(L, value);
        return;
    case Variant::VARIANT_TYPE_DWORD:
        lua_pushinteger(L, lua_Integer(value.GetDWORD()));
        return;
    case Variant::VARIANT_TYPE_BOOL_VECTOR3:
    {
        Vector3 point;
        // A failed read becomes nil, so the script can tell a missing point from one at the
        // origin.
        if (value.GetBoolVector3(&point))
            ManagerScript::PushVector(L, point);
        else
            lua_pushnil(L);
        return;
    }
    case Variant::VARIANT_TYPE_OBJECT:
    case Variant::VARIANT_TYPE_ACTOR:
    {
        // An actor's pointer goes back to Actor first and only then to Object, so that the
        // compiler can apply an address offset between the two classes. Casting straight to Object
        // would skip that step.
        Object* object = value.Type == Variant::VARIANT_TYPE_ACTOR
                             ? static_cast<Object*>(static_cast<Actor*>(value.GetPointer()))
                             : static_cast<Object*>(value.GetPointer());
        if (object == nullptr || job.manager == nullptr)
            lua_pushnil(L);
        else
            ManagerScript::PushObject(L, job.manager, object);
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}

// A script value as a register or parameter value: a light userdata only when it names a live
// AI object of the task's manager (kept as that object), nil and anything unnamed as empty.
utility::Variant ValueAt(const Job& job, int index)
{
    using utility::Variant;
    const int type = lua_type(job.L, index);
    // An absent argument can get this far, because Begin lets a call go on after reporting that
    // its signature does not fit.
    if (type == LUA_TNIL || type == LUA_TNONE)
        return Variant();
    if (type == LUA_TLIGHTUSERDATA)
    {
        Object* object = ManagerScript::ToObject(job.L, index, job.manager);
        // The result is marked as an object even if the handle was pushed for an actor value, so a
        // value read from a register and written back can change its type from actor to object.
        return object != nullptr ? Variant::MakePointer(Variant::VARIANT_TYPE_OBJECT, object) : Variant();
    }
    return ManagerScript::LuaToVariant(job.L, index);
}

// Raises the script error of a register index outside 0 to 7.
int RegisterOutOfRange(lua_State* L, const char* method, int32_t index)
{
    // luaL_error jumps out and does not come back; the int result only lets a method write the
    // call as its return statement.
    return luaL_error(L, "ScriptJob.%s: register %d is outside 0 to %d", method, int(index),
                      int(ActionTask::NUM_REGISTERS - 1));
}

// ---- the methods ---------------------------------------------------------------------------

int ChangeState(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ChangeState", "ts", job))
        return 0;
    job.task->ChangeState(TextAt(L, 2), 0.0f);
    ClearStack(job);
    return 0;
}

int ActAnimate(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActAnimate", "ts|tsf", job))
        return 0;
    const char* name = TextAt(L, 2);
    // -1.0 stands for no time. Float holds it exactly, so the comparison below is reliable, and a
    // script that passes -1 also gets the text without the st part.
    const double time = job.count >= 3 ? FloatAt(L, 3) : -1.0;
    // The name goes between quotes, so spaces and commas are allowed in it. A refused name queues
    // nothing and takes no id.
    if (ScriptJob::CanPaste("ActAnimate", name, true))
    {
        char* text = utility::GetTempText();
        // The id is taken before the text is known to fit, so when FormatAction refuses the text
        // this id goes unused.
        const int32_t id = job.task->TakeActionId();
        const char* flags = job.task->ActionFlagsText();
        const bool made =
            time != -1.0
                ? FormatAction("ActAnimate", text, kTempTextSize,
                               "id{%d} f{%s}; s{STAND}; st{%2.3f}; p{BODY_POLICY_SIMPLE_STANDING}; a{'%s'}", int(id),
                               flags, time, name)
                : FormatAction("ActAnimate", text, kTempTextSize,
                               "id{%d} f{%s}; s{STAND}; p{BODY_POLICY_SIMPLE_STANDING}; a{'%s'}", int(id), flags,
                               name);
        if (made)
            Queue(job, text);
    }
    ClearStack(job);
    return 0;
}

// The walks to a point relative to the NPC or to a register's point.
int WalkTo(lua_State* L, const char* reportName, const char* method, const char* signature, const char* move)
{
    Job job;
    if (!Begin(L, reportName, signature, job))
        return 0;
    char* text = utility::GetTempText();
    const int32_t id = job.task->TakeActionId();
    const char* flags = job.task->ActionFlagsText();
    bool made;
    // The table test has to come first: a call with a table also has a count of 2 and would
    // otherwise be read as a register number. The table {1.5, 0, -2} gives phrl{1.500, 0.000,
    // -2.000}, the single number 3 gives phrg{3}, and three separate numbers give the same phrl
    // form as the table.
    if (lua_type(L, 2) == LUA_TTABLE)
    {
        const Vector3 v = ManagerScript::ToVector(L, 2);
        made = FormatAction(method, text, kTempTextSize,
                            "id{%d}; f{%s}; phrl{%4.3f, %4.3f, %4.3f}; p{%s, BODY_POLICY_SIMPLE_MOVEMENT}", int(id),
                            flags, double(v.x), double(v.y), double(v.z), move);
    }
    else if (job.count == 2)
        made = FormatAction(method, text, kTempTextSize, "id{%d}; f{%s}; phrg{%d}; p{%s, BODY_POLICY_SIMPLE_MOVEMENT}",
                            int(id), flags, int(IntAt(L, 2)), move);
    else
        made = FormatAction(method, text, kTempTextSize,
                            "id{%d}; f{%s}; phrl{%4.3f, %4.3f, %4.3f}; p{%s, BODY_POLICY_SIMPLE_MOVEMENT}", int(id),
                            flags, FloatAt(L, 2), FloatAt(L, 3), FloatAt(L, 4), move);
    if (made)
        Queue(job, text);
    ClearStack(job);
    return 0;
}

int ActWalkTo(lua_State* L)
{
    return WalkTo(L, "ScriptJob.ActWalkTo", "ActWalkTo", "tt|tn|tfff", "MOVE_POLICY_WALK");
}

int ActRunTo(lua_State* L)
{
    return WalkTo(L, "ScriptJob.ActRunTo", "ActRunTo", "tt|tfff|tn", "MOVE_POLICY_RUN");
}

// The walks along a path to a point of the level.
int WalkToPos(lua_State* L, const char* reportName, const char* method, const char* move)
{
    Job job;
    if (!Begin(L, reportName, "tt", job))
        return 0;
    // Only a table is accepted here; the register form and the three separate numbers belong to
    // WalkTo.
    const Vector3 v = ManagerScript::ToVector(L, 2);
    char* text = utility::GetTempText();
    const int32_t id = job.task->TakeActionId();
    if (FormatAction(method, text, kTempTextSize,
                     "id{%d}; f{%s}; path{%4.3f, %4.3f, %4.3f}; p{%s, BODY_POLICY_SIMPLE_MOVEMENT}", int(id),
                     job.task->ActionFlagsText(), double(v.x), double(v.y), double(v.z), move))
        Queue(job, text);
    ClearStack(job);
    return 0;
}

int ActWalkToPos(lua_State* L)
{
    return WalkToPos(L, "ScriptJob.ActWalkToPos", "ActWalkToPos", "MOVE_POLICY_WALK");
}

int ActRunToPos(lua_State* L)
{
    return WalkToPos(L, "ScriptJob.ActRunToPos", "ActRunToPos", "MOVE_POLICY_RUN");
}

int ActTurn(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActTurn", "tt|tn", job))
        return 0;
    char* text = utility::GetTempText();
    const int32_t id = job.task->TakeActionId();
    const char* flags = job.task->ActionFlagsText();
    bool made;
    if (lua_type(L, 2) == LUA_TTABLE)
    {
        Vector3 v = ManagerScript::ToVector(L, 2);
        // The squares are summed in double, so large float components do not overflow.
        const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
        // A vector of almost no length is left as it is, which avoids dividing by zero. The others
        // are brought to length 1, so (3, 0, 4) with length 5 becomes (0.6, 0, 0.8). This also
        // saves short directions from the three printed decimals: (0.0003, 0, 0.0004) would print
        // as all zeros but goes out as 0.600, 0.000, 0.800.
        if (length > 1e-6)
            v = Vector3(float(v.x / length), float(v.y / length), float(v.z / length));
        made = FormatAction("ActTurn", text, kTempTextSize,
                            "id{%d}; f{%s, F_STOP_ON_SET_DIRECTION}; s{STAND}; p{STAND_POLICY_NORMAL, "
                            "BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; td{%4.3f, %4.3f, %4.3f}",
                            int(id), flags, double(v.x), double(v.y), double(v.z));
    }
    else
        made = FormatAction("ActTurn", text, kTempTextSize,
                            "id{%d}; f{%s, F_STOP_ON_SET_DIRECTION}; s{STAND}; p{STAND_POLICY_NORMAL, "
                            "BODY_POLICY_SIMPLE_ROTATION}; st{1.0}; tdrg{%d}",
                            int(id), flags, int(IntAt(L, 2)));
    if (made)
        Queue(job, text);
    ClearStack(job);
    return 0;
}

int ActWait(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActWait", "tf|tfs", job))
        return 0;
    const double seconds = FloatAt(L, 2);
    const char* policy = job.count >= 3 ? TextAt(L, 3) : "BODY_POLICY_SIMPLE_STANDING";
    // The policy stands in the p list without quotes, so a comma or space would split it into more
    // entries; CanPaste is told so by the false. ActWait(1.5) uses the default policy and ends in
    // st{1.500}.
    if (ScriptJob::CanPaste("ActWait", policy, false))
    {
        char* text = utility::GetTempText();
        const int32_t id = job.task->TakeActionId();
        if (FormatAction("ActWait", text, kTempTextSize, "id{%d}; f{%s}; s{STAND}; p{STAND_POLICY_NORMAL, %s}; st{%2.3f};",
                         int(id), job.task->ActionFlagsText(), policy, seconds))
            Queue(job, text);
    }
    ClearStack(job);
    return 0;
}

int ActWaitKneel(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActWaitKneel", "tf", job))
        return 0;
    // Only numbers and the task's own flags go into this text, so CanPaste is not needed as it is
    // in ActWait.
    char* text = utility::GetTempText();
    const int32_t id = job.task->TakeActionId();
    if (FormatAction("ActWaitKneel", text, kTempTextSize, "id{%d}; f{%s}; s{STAND}; p{STAND_POLICY_KNEEL}; st{%2.3f};",
                     int(id), job.task->ActionFlagsText(), FloatAt(L, 2)))
        Queue(job, text);
    ClearStack(job);
    return 0;
}

int ActLoad(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActLoad", "tnss|tns", job))
        return 0;
    const int32_t number = IntAt(L, 2);
    const char* source = TextAt(L, 3);
    // A missing last argument is still written, as an empty pair of quotes, so the command keeps
    // its number of parts: 2 and 'a' give cmd{load, 2, 'a', ''}.
    const char* argument = job.count >= 4 ? TextAt(L, 4) : "";
    if (ScriptJob::CanPaste("ActLoad", source, true) && ScriptJob::CanPaste("ActLoad", argument, true))
    {
        char* text = utility::GetTempText();
        const int32_t id = job.task->TakeActionId();
        // Unlike the texts of ActCommand and ActComputeTarget, this one has no f part, so the
        // task's action flags do not go with it.
        if (FormatAction("ActLoad", text, kTempTextSize, "id{%d}; cmd{load, %d, '%s', '%s'}", int(id), int(number),
                         source, argument))
            Queue(job, text);
    }
    ClearStack(job);
    return 0;
}

int ActCommand(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActCommand", "tssss|tssssssss", job))
        return 0;
    const int slots = job.count > 4 ? 8 : 4;
    const char* args[8];
    for (int i = 0; i < 8; ++i)
    {
        args[i] = i < slots ? TextAt(L, 2 + i) : "";
        // One refused text drops the whole command, and this happens before an id is taken.
        if (!ScriptJob::CanPaste("ActCommand", args[i], true))
        {
            ClearStack(job);
            return 0;
        }
    }
    char text[ScriptJob::COMMAND_TEXT_SIZE];
    const int32_t id = job.task->TakeActionId();
    const char* flags = job.task->ActionFlagsText();
    const bool made =
        slots == 8
            ? FormatAction("ActCommand", text, sizeof(text),
                           "id{%d}; f{%s}; cmd{'%s', '%s', '%s', '%s', '%s', '%s', '%s', '%s'};", int(id), flags,
                           args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7])
            : FormatAction("ActCommand", text, sizeof(text), "id{%d}; f{%s}; cmd{'%s', '%s', '%s', '%s'};", int(id),
                           flags, args[0], args[1], args[2], args[3]);
    if (made)
        Queue(job, text);
    ClearStack(job);
    return 0;
}

int ActAction(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActAction", "ts", job))
        return 0;
    // The script writes the whole action itself. No id or flags are added, and CanPaste is not
    // applied, since braces and semicolons are part of what the script has to write.
    Queue(job, TextAt(L, 2));
    ClearStack(job);
    return 0;
}

int ActLabel(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActLabel", "ts", job))
        return 0;
    const char* label = TextAt(L, 2);
    // The label is set as pending for EXCEPT and FINALLY too; those two change the mode in
    // addition.
    job.task->SetPendingLabel(int32_t(StringToFourCC(label)));
    uint32_t flags = job.task->GetScriptFlags();
    // The two modes exclude each other, so setting one clears the other. Case does not matter, and
    // another label leaves the current mode as it is, so a mode lasts over later labels until it
    // is switched or ResetActions clears it.
    if (strcasecmp(label, "EXCEPT") == 0)
        flags = (flags & ~TaskScript::F_ACTION_FINALLY_MODE) | TaskScript::F_ACTION_EXCEPT_MODE;
    else if (strcasecmp(label, "FINALLY") == 0)
        flags = (flags & ~TaskScript::F_ACTION_EXCEPT_MODE) | TaskScript::F_ACTION_FINALLY_MODE;
    job.task->SetScriptFlags(flags);
    ClearStack(job);
    return 0;
}

int ActComputeTarget(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActComputeTarget", "tnns", job))
        return 0;
    const int32_t result = IntAt(L, 2);
    const int32_t start = IntAt(L, 3);
    const char* query = TextAt(L, 4);
    if (ScriptJob::CanPaste("ActComputeTarget", query, true))
    {
        char text[ScriptJob::COMPUTE_TEXT_SIZE];
        const int32_t id = job.task->TakeActionId();
        // The two numbers are written in quotes like the other parts: 2, 0 and the query near give
        // cmd{'compute_target', '2', '0', 'near'}.
        if (FormatAction("ActComputeTarget", text, sizeof(text), "id{%d}; f{%s}; cmd{'compute_target', '%d', '%d', '%s'};",
                         int(id), job.task->ActionFlagsText(), int(result), int(start), query))
            Queue(job, text);
    }
    ClearStack(job);
    return 0;
}

int SetDebugActionData(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.SetDebugActionData", "ts", job))
        return 0;
    (void)TextAt(L, 2);
    ClearStack(job);
    return 0;
}

// The anchor argument 2 names: a handle of a live anchor (bare or in a table's field "Anchor"), or
// an anchor id (an anchor of the anchor manager, else the anchor of a waypoint with that id).
Anchor* AnchorArgument(const Job& job)
{
    lua_State* L = job.L;
    const int type = lua_type(L, 2);
    if (type == LUA_TLIGHTUSERDATA || type == LUA_TTABLE)
    {
        BaseAnchor* anchor = ManagerScript::ToAnchor(L, 2, job.manager, "Anchor");
        // Lua field names are case-sensitive, so a table without a usable "Anchor" field gets a
        // second try with the lower-case name. A bare handle has no fields and is not tried again.
        if (anchor == nullptr && type == LUA_TTABLE)
            anchor = ManagerScript::ToAnchor(L, 2, job.manager, "anchor");
        // A null or a base anchor of another class both come out as null, and ActAnchor then
        // queues nothing.
        return dynamic_cast<Anchor*>(anchor);
    }
    // A number is refused here, although Lua could convert it, because the test looks at the type
    // itself.
    if (type != LUA_TSTRING)
        return nullptr;
    const uint32_t id = StringToFourCC(ScriptArgs::StringOf(L, 2));
    // The anchor manager is asked first, so its anchor wins when a waypoint has the same id.
    if (auto* anchors = ManagerScript::GetComponentOf<AnchorManager>(job.manager))
        if (Anchor* anchor = anchors->FindAnchor(id))
            return anchor;
    auto* networks = ManagerScript::GetComponentOf<NetworkManager>(job.manager);
    const WayPoint* waypoint = networks != nullptr ? networks->FindWayPointByUid(id) : nullptr;
    // The flag is tested before m_FirePoint is read, so a waypoint that is not marked as a fire
    // point gives no anchor.
    if (waypoint == nullptr || (waypoint->GetFlag() & WayPoint::F_FIRE_POINT) == 0)
        return nullptr;
    // Only anchors proper can be walked to and used; a waypoint's fire point is not one.
    return dynamic_cast<Anchor*>(static_cast<BaseAnchor*>(waypoint->m_FirePoint));
}

int ActAnchor(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ActAnchor", "tss|ts|tus|tu|tts|tt|tsss|tuss|ttss", job))
        return 0;
    if (Anchor* anchor = AnchorArgument(job))
    {
        // -1 is what AddAnchorActions receives for a policy that was not set from the arguments.
        int32_t move = -1;
        int32_t body = -1;
        if (job.count == 3)
            move = int32_t(BaseNPC::PolicyFromName(TextAt(L, 3)));
        else if (job.count == 4)
            body = int32_t(BaseNPC::PolicyFromName(TextAt(L, 3)));
        job.task->AddAnchorActions(anchor, move, body);
    }
    ClearStack(job);
    return 0;
}

int ResetActions(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.ResetActions", "t", job))
        return 0;
    job.task->ResetActions();
    // The modes set by ActLabel are dropped together with the actions, so what the script queues
    // next starts in neither mode.
    job.task->SetScriptFlags(job.task->GetScriptFlags() &
                             ~uint32_t(TaskScript::F_ACTION_FINALLY_MODE | TaskScript::F_ACTION_EXCEPT_MODE));
    ClearStack(job);
    return 0;
}

int SetTaskState(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.SetTaskState", "tss", job))
        return 0;
    // The value is passed as a string even if it looks like a number. It goes to the task's own
    // SetParam, whereas the script method SetParam writes into GetScriptParams.
    const utility::Variant value = utility::Variant::MakeString(TextAt(L, 3));
    job.task->SetParam(TextAt(L, 2), &value);
    ClearStack(job);
    return 0;
}

int TaskOver(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.TaskOver", "t", job))
        return 0;
    // The stack is cleared before the task is ended, and the task is not touched after that call,
    // so this method does not depend on what ending does to it.
    ClearStack(job);
    job.task->TaskOver();
    return 0;
}

int TaskFailed(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.TaskFailed", "t", job))
        return 0;
    // Same order as in TaskOver: ending the task is the last thing done with it.
    ClearStack(job);
    job.task->TaskFailed();
    return 0;
}

int GetState(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.GetState", "t", job))
        return 0;
    // The name comes from the task and not from the stack, so it can still be used after the stack
    // is cleared. A null name is answered with an empty string, so the script gets a string either
    // way.
    const char* name = job.task->GetCurrentStateName();
    ClearStack(job);
    lua_pushstring(L, name != nullptr ? name : "");
    return 1;
}

int GetInitParams(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.GetInitParams", "t", job))
        return 0;
    ClearStack(job);
    // The script gets a new table on each call, so adding or replacing entries in it does not
    // alter the task's parameters.
    lua_newtable(L);
    const utility::VariantTableParams& params = job.task->GetInitParams();
    for (uint32_t i = 0; i < params.Size(); ++i)
    {
        // Parameters without a name share the empty key, so the last one with a value is the one
        // the script sees.
        lua_pushstring(L, params[i].name != nullptr ? params[i].name : "");
        // PushValue has to leave exactly one value, because lua_settable expects the key and value
        // on top and the table at -3. An empty parameter arrives as nil and so makes no entry.
        PushValue(job, params[i].value);
        lua_settable(L, -3);
    }
    return 1;
}

int SetActRegister(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.SetActRegister", "tnv", job))
        return 0;
    const int32_t index = IntAt(L, 2);
    // The range is tested before the index reaches the task: 0 to 7 pass, while -1 and 8 raise a
    // script error.
    if (index < 0 || index >= ActionTask::NUM_REGISTERS)
        return RegisterOutOfRange(L, "SetActRegister", index);
    // Passing nil stores an empty value, which GetActRegister later gives back as nil.
    job.task->SetRegister(index, ValueAt(job, 3));
    ClearStack(job);
    return 0;
}

int GetActRegister(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.GetActRegister", "tn", job))
        return 0;
    const int32_t index = IntAt(L, 2);
    if (index < 0 || index >= ActionTask::NUM_REGISTERS)
        return RegisterOutOfRange(L, "GetActRegister", index);
    const utility::Variant* value = job.task->PeekRegister(index);
    // Both errors are raised before the copy below exists. In a Lua built as C the error leaves by
    // a jump that runs no destructors, so no object that needs one may be alive here.
    if (value == nullptr)
        return luaL_error(L, "ScriptJob.GetActRegister: the task has no registers yet");
    const utility::Variant copy = *value;
    ClearStack(job);
    PushValue(job, copy);
    return 1;
}

int SetParam(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.SetParam", "tsv", job))
        return 0;
    job.task->GetScriptParams().Set(TextAt(L, 2), ValueAt(job, 3));
    ClearStack(job);
    return 0;
}

int GetParam(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.GetParam", "ts", job))
        return 0;
    const utility::VariantTableParams::Node* node = job.task->GetScriptParams().Find(TextAt(L, 2));
    // A name that is not found gives an empty value and so nil, which means that a script cannot
    // tell a missing parameter from one set to nil.
    const utility::Variant value = node != nullptr ? node->value : utility::Variant();
    ClearStack(job);
    PushValue(job, value);
    return 1;
}

int LoadLogic(lua_State* L)
{
    Job job;
    if (!Begin(L, "ScriptJob.LoadLogic", "ts|tsf", job))
        return 0;
    const char* name = TextAt(L, 2);
    if (job.count >= 3)
        (void)FloatAt(L, 3);
    // The name is stored first and the load then uses the task's own stored name. This method does
    // not take the name back when the load fails; the script learns of that from the false result.
    job.task->SetLogicName(name);
    const bool loaded = job.task->SetLogicByName(job.task->GetLogicName());
    ClearStack(job);
    lua_pushboolean(L, loaded ? 1 : 0);
    return 1;
}

// The methods in registration order.
const ScriptFunctionList kMethods[ScriptJob::NUM_METHODS + 1] = {
    {"ChangeState", &ChangeState},
    {"ActAnimate", &ActAnimate},
    {"ActWalkTo", &ActWalkTo},
    {"ActRunTo", &ActRunTo},
    {"ActWalkToPos", &ActWalkToPos},
    {"ActRunToPos", &ActRunToPos},
    {"ActTurn", &ActTurn},
    {"ActWait", &ActWait},
    {"ActWaitKneel", &ActWaitKneel},
    {"ActLoad", &ActLoad},
    {"ActCommand", &ActCommand},
    {"ActAction", &ActAction},
    {"ActLabel", &ActLabel},
    {"ActComputeTarget", &ActComputeTarget},
    {"SetDebugActionData", &SetDebugActionData},
    {"ActAnchor", &ActAnchor},
    {"ResetActions", &ResetActions},
    {"SetTaskState", &SetTaskState},
    {"TaskOver", &TaskOver},
    {"TaskFailed", &TaskFailed},
    {"GetState", &GetState},
    {"GetInitParams", &GetInitParams},
    {"SetActRegister", &SetActRegister},
    {"GetActRegister", &GetActRegister},
    {"SetParam", &SetParam},
    {"GetParam", &GetParam},
    {"LoadLogic", &LoadLogic},
    {nullptr, nullptr},
};

} // namespace

const ScriptFunctionList* ScriptJob::GetFunctions()
{
    // The list is static and ends with a pair of nulls, so a reader needs no count.
    return kMethods;
}

// Returns the task's handle dressed as a pointer: handle 7 comes back as the address 7, so the
// result must not be dereferenced. Null means that the task or manager was null or that no handle
// could be had.
void* ScriptJob::Enrol(TaskScript* task, Manager* manager)
{
    if (task == nullptr || manager == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    for (Enrolment& e : g_Enrolled)
        if (e.task == task)
        {
            // Enrolling again with the same manager is harmless: while the handle still resolves
            // to this task, the same handle is returned.
            if (e.manager == manager && manager->GetScriptHandles().Resolve(e.handle) == TaskKey(task))
                return reinterpret_cast<void*>(uintptr_t(e.handle));
            // The old handle is released before the entry is overwritten, because the entry is
            // what still names the old manager. Without this the old manager's table would keep a
            // key for a task it no longer serves.
            e.manager->GetScriptHandles().Release(TaskKey(task));
            e.manager = manager;
            e.handle = manager->GetScriptHandles().Acquire(TaskKey(task));
            return reinterpret_cast<void*>(uintptr_t(e.handle));
        }
    const uint32_t handle = manager->GetScriptHandles().Acquire(TaskKey(task));
    // Handle 0 means failure, so the task is not listed and a later call can try again.
    if (handle == 0)
        return nullptr;
    g_Enrolled.push_back({task, manager, handle});
    return reinterpret_cast<void*>(uintptr_t(handle));
}

void ScriptJob::Withdraw(TaskScript* task)
{
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    auto it = std::find_if(g_Enrolled.begin(), g_Enrolled.end(), [task](const Enrolment& e) { return e.task == task; });
    // An unknown task is ignored, so withdrawing twice does no harm.
    if (it == g_Enrolled.end())
        return;
    // Release comes before the erase, since the entry supplies the manager.
    it->manager->GetScriptHandles().Release(TaskKey(task));
    g_Enrolled.erase(it);
}

TaskScript* ScriptJob::TaskOf(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    // The push below moves the top, so a relative index is made absolute first: with three values
    // on the stack, -1 becomes 3, where afterwards -1 would mean the pushed key. Pseudo-indices
    // such as the registry do not move and are kept.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_pushstring(L, "Object");
    // The raw read ignores metatables, so no script code runs here and an inherited "Object" field
    // does not count.
    lua_rawget(L, table);
    const uint32_t handle = ManagerScript::ToHandle(L, -1);
    lua_pop(L, 1);
    if (handle == 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    // A matching number in the list is not enough: the manager's table must still resolve it to
    // this very task, so a handle that has been released finds nothing.
    for (const Enrolment& e : g_Enrolled)
        if (e.handle == handle && e.manager->GetScriptHandles().Resolve(handle) == TaskKey(e.task))
            return e.task;
    return nullptr;
}

uint32_t ScriptJob::NumEnrolled()
{
    // The count is only a snapshot, since another thread can enrol or withdraw a task as soon as
    // the lock is released.
    std::lock_guard<std::mutex> guard(g_EnrolLock);
    return uint32_t(g_Enrolled.size());
}

bool ScriptJob::CanPaste(const char* method, const char* text, bool quoted)
{
    for (const char* c = text != nullptr ? text : ""; *c != 0; ++c)
    {
        // These characters end or open a part of an action text. Pasted into a p list, "a}; st{9"
        // would close the list and add an st part of its own.
        const bool breaks = *c == '\'' || *c == '{' || *c == '}' || *c == ';' || *c == '\n' || *c == '\r';
        // Separators matter only outside quotes: "wave left" passes as a quoted text and is
        // refused as an unquoted one.
        const bool splits = !quoted && (*c == ',' || *c == ' ' || *c == '\t');
        if (breaks || splits)
        {
            LogWarning("WARNING: ScriptJob.%s: the text <%s> cannot stand in an action", method, text);
            return false;
        }
    }
    return true;
}

} // namespace Vesk::kavrel::ai
