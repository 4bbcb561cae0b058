// The commands of command actions: small operations on the task's eight registers and on the
// NPC, jumps to labelled actions, script calls and point queries. A command that cannot run
// (an unknown name, a missing argument, a register outside 0..7, a value of the wrong type)
// fails its action; it never runs on with a made-up value.
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/tactics/AI_TacticalService.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{
using utility::Variant;

constexpr float TWO_PI = 6.2831853071795864f;
constexpr float PI = 3.14159265358979323f;
constexpr float DEFAULT_NEAR_DISTANCE = 5.0f;
// Radians, about one degree, used as the limit when near_angle is given no positive number of
// degrees.
constexpr float DEFAULT_NEAR_ANGLE = 0.01745329238474369f;
constexpr float PROJECT_LENGTH = 200.0f;
constexpr int32_t PROJECT_TRACE_FLAGS = 0x5001;
constexpr uint32_t QUERY_POOL_SIZE = 1024;
// Includes the terminator, so an entry of a list may have up to 63 characters.
constexpr uint32_t MAX_LIST_ENTRY = 64;

// The longest leading number of the text, 0 without one (as the C library's atoi and atof, but
// in the C locale whatever the process's).
const char* SkipToNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    // std::from_chars accepts a minus but neither leading blanks nor a plus, so both are skipped
    // here. The plus in +-5 is kept on purpose: from_chars then stops at it and the text reads as
    // 0, not as -5.
    if (*text == '+' && text[1] != '-')
        ++text;
    return text;
}

int32_t ReadInt(const char* text)
{
    if (text == nullptr)
        return 0;
    text = SkipToNumber(text);
    int64_t value = 0;
    // Parsing stops at the first character that is not part of the number, so 12abc gives 12. With
    // no digits from_chars leaves the value alone, and the initial 0 is the answer.
    std::from_chars(text, text + std::strlen(text), value);
    // Reading into 64 bits first makes clamping possible: 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

float ReadFloat(const char* text)
{
    if (text == nullptr)
        return 0.0f;
    text = SkipToNumber(text);
    float value = 0.0f;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    // On any error, a value out of float's range included, the answer is 0 and not a partly read
    // number.
    return result.ec == std::errc() ? value : 0.0f;
}


float WrapAngle(float angle)
{
    angle = std::fmod(angle, TWO_PI);
    // fmod leaves a negative angle negative, so -0.5 is moved up a turn to about 5.783.
    if (angle < 0.0f)
        angle += TWO_PI;
    return angle;
}

// Values are equal when their types are and their payloads are by that type: floats as floats,
// texts by their characters, everything else (integers, flags, pointers) bit by bit.
bool SameValue(const Variant& a, const Variant& b)
{
    // No conversion is made between types: the integer 1 and the float 1.0 are different values.
    if (a.Type != b.Type)
        return false;
    switch (a.Type)
    {
    case Variant::VARIANT_TYPE_EMPTY:
        return true;
    case Variant::VARIANT_TYPE_FLOAT:
        // Comparing as floats makes 0.0 equal to -0.0 and a NaN unequal even to itself, which a
        // comparison of bits would answer the other way round.
        return a.GetFloat() == b.GetFloat();
    case Variant::VARIANT_TYPE_VECTOR3:
    {
        const Vector3 u = a.GetVector3(), v = b.GetVector3();
        return u.x == v.x && u.y == v.y && u.z == v.z;
    }
    case Variant::VARIANT_TYPE_BOOL_VECTOR3:
    {
        Vector3 u, v;
        const bool hasU = a.GetBoolVector3(&u), hasV = b.GetBoolVector3(&v);
        // The set marks must agree as well as the coordinates, so an unset zero vector differs
        // from a set one.
        return hasU == hasV && u.x == v.x && u.y == v.y && u.z == v.z;
    }
    case Variant::VARIANT_TYPE_STRING:
    {
        const char* s = a.GetString();
        const char* t = b.GetString();
        // A null text counts as an empty one, which also keeps null away from strcmp.
        return std::strcmp(s != nullptr ? s : "", t != nullptr ? t : "") == 0;
    }
    default:
        for (uint32_t i = 0; i < 4; ++i)
            if (a.GetWord(i) != b.GetWord(i))
                return false;
        return true;
    }
}

// Taking an Object* makes every caller convert first, so the stored address is that of the Object
// part. The head command casts the untyped pointer straight back to Object*, which would be wrong
// for an address of another base or derived type.
Variant ObjectValue(int32_t type, Object* object)
{
    return Variant::MakePointer(type, object);
}

// Calls visit(entry) for each entry of a '|'-separated list; stops at the first false answer.
template <class Visit> bool ForEachEntry(const char* list, Visit visit)
{
    const char* p = list;
    while (true)
    {
        const char* end = std::strchr(p, '|');
        // An empty list still gives one visit with an empty entry, and a||b gives three: a, an
        // empty one and b.
        const size_t length = end != nullptr ? size_t(end - p) : std::strlen(p);
        char entry[MAX_LIST_ENTRY];
        // An entry that is too long is cut to 63 characters. The visitor is told so by its second
        // argument, because a cut name could otherwise match some shorter valid one.
        const size_t kept = length < sizeof(entry) - 1 ? length : sizeof(entry) - 1;
        std::memcpy(entry, p, kept);
        entry[kept] = 0;
        // Stopping early does not undo anything: entries visited before the refused one keep their
        // effect.
        if (!visit(entry, length <= kept))
            return false;
        if (end == nullptr)
            return true;
        p = end + 1;
    }
}

// The arguments of one command: a missing one or a register index outside 0..7 fails the
// command with a warning naming it.
class Args
{
public:
    // Only a reference to the list is held, so an Args object must not outlive the arguments it
    // was made from.
    explicit Args(const utility::CommandArgs& args) : m_Args(args) {}

    // An empty command gives an empty name instead of an access past the list, and then ends up in
    // Unrecognized.
    const char* Name() const { return m_Args.GetNumArgs() > 0 ? m_Args[0] : ""; }
    bool Has(uint32_t index) const { return index < m_Args.GetNumArgs(); }
    // The text of argument index (the name is 0), or null (with a warning) when missing.
    const char* Text(uint32_t index) const
    {
        if (Has(index))
            return m_Args[index];
        LogWarning("WARNING: Command <%s> has no argument %u", Name(), index);
        return nullptr;
    }
    // The register the argument names, or -1 (with a warning).
    int32_t Register(uint32_t index) const
    {
        const char* text = Text(index);
        if (text == nullptr)
            return -1;
        const int32_t reg = ReadInt(text);
        // Registers index a fixed set of slots. Callers test the answer for being negative before
        // passing it to GetRegister, and new commands have to do the same.
        if (reg < 0 || reg >= ActionTask::NUM_REGISTERS)
        {
            LogWarning("WARNING: Command <%s> names register %s outside 0..7", Name(), text);
            return -1;
        }
        return reg;
    }

private:
    const utility::CommandArgs& m_Args;
};

int32_t Unrecognized(const char* name)
{
    LogWarning("WARNING: Can't recognize command <%s>", name != nullptr ? name : "");
    return ActionTask::SETUP_COMMAND_FAILED;
}
} // namespace

// Compares the name with each command in turn and returns the setup result. Comparisons and
// distance tests leave their bool in register 0, where a following test command can branch on it;
// whatever register 0 held before is lost. Jumps work by changing m_CurrentAction.
int32_t ActionTask::RunCommand(Action& action)
{
    const Args args(action.m_Args);
    const char* name = args.Name();
    constexpr int32_t FAILED = SETUP_COMMAND_FAILED;

    // Two registers read by a comparison or a distance test.
    auto pair = [&](int32_t& a, int32_t& b) { return (a = args.Register(1)) >= 0 && (b = args.Register(2)) >= 0; };
    auto jump = [&](const char* label) {
        // The label is resolved before the position changes, so an unknown label fails the command
        // with m_CurrentAction untouched.
        const int32_t index = FindLabel(label);
        if (index < 0)
        {
            LogWarning("WARNING: Command <%s>: no action is labelled <%s>", name, label);
            return false;
        }
        m_CurrentAction = index;
        return true;
    };

    if (std::strcmp(name, "mov") == 0)
    {
        int32_t r, a;
        if ((r = args.Register(1)) < 0 || (a = args.Register(2)) < 0)
            return FAILED;
        // The value is copied out before the write, so mov of a register onto itself does not hand
        // SetRegister a reference to the very slot it is changing.
        const Variant value = *GetRegister(a);
        SetRegister(r, value);
        return SETUP_OK;
    }
    if (std::strcmp(name, "add") == 0)
    {
        int32_t a, r;
        const char* k = nullptr;
        // The order here is source, constant, destination, unlike mov and load, which name the
        // destination first: add 1 5 2 puts register 1 plus 5 into register 2.
        if ((a = args.Register(1)) < 0 || (k = args.Text(2)) == nullptr || (r = args.Register(3)) < 0)
            return FAILED;
        const Variant& value = *GetRegister(a);
        if (value.Type != Variant::VARIANT_TYPE_INT)
        {
            LogWarning("WARNING: Command <add> on register %d, which holds no integer", a);
            return FAILED;
        }
        // Adding as unsigned numbers makes overflow wrap instead of being undefined: 2147483647
        // plus 1 gives -2147483648.
        SetRegister(r, Variant::MakeInt(int32_t(uint32_t(value.GetInt()) + uint32_t(ReadInt(k)))));
        return SETUP_OK;
    }
    if (std::strcmp(name, "status") == 0)
        return RunStatusCommand(action.m_Args);
    if (std::strcmp(name, "load") == 0)
        return RunLoadCommand(action.m_Args);
    if (std::strcmp(name, "ret") == 0)
    {
        const char* x = args.Text(1);
        // The argument is compared as text: only a plain 0 fails the action, and any other text,
        // an empty one included, returns.
        if (x == nullptr || std::strcmp(x, "0") == 0)
            return FAILED;
        return SETUP_RETURN;
    }
    if (std::strcmp(name, "exit") == 0)
    {
        const char* x = args.Text(1);
        if (x == nullptr)
            return FAILED;
        // The argument decides how the whole task ends, 0 for failure and anything else for
        // success. The command itself has run either way, hence SETUP_OK.
        if (std::strcmp(x, "0") == 0)
            TaskFailed();
        else
            TaskOver();
        return SETUP_OK;
    }
    if (std::strcmp(name, "compute_target") == 0)
        return RunComputeTarget(action);
    if (std::strcmp(name, "goto") == 0 || std::strcmp(name, "jmp") == 0 || std::strcmp(name, "jump") == 0)
    {
        const char* label = args.Text(1);
        return label != nullptr && jump(label) ? SETUP_OK : FAILED;
    }
    if (std::strcmp(name, "test") == 0)
    {
        const int32_t r = args.Register(1);
        const char* label0 = args.Text(2);
        const char* label1 = args.Text(3);
        // Both labels have to be present even when one is meant to be empty; an empty label has a
        // meaning of its own below, while a missing one is an error.
        if (r < 0 || label0 == nullptr || label1 == nullptr)
            return FAILED;
        const Variant& value = *GetRegister(r);
        if (value.Type != Variant::VARIANT_TYPE_BOOL)
        {
            LogWarning("WARNING: Command <test> on register %d, which holds no bool", r);
            return FAILED;
        }
        if (!value.GetBool())
        {
            if (label0[0] == 0)
            {
                // False with an empty first label moves on by one action without a jump. True with
                // an empty second label leaves m_CurrentAction as it is, so test can work as a
                // plain skip.
                ++m_CurrentAction;
                return SETUP_OK;
            }
            return jump(label0) ? SETUP_OK : FAILED;
        }
        if (label1[0] != 0)
            return jump(label1) ? SETUP_OK : FAILED;
        return SETUP_OK;
    }
    if (std::strcmp(name, "near") == 0)
    {
        int32_t a, b;
        const char* d = nullptr;
        if (!pair(a, b) || (d = args.Text(3)) == nullptr)
            return FAILED;
        Vector3 p, q;
        if (!ReadPoint(*GetRegister(a), &p) || !ReadPoint(*GetRegister(b), &q))
            return FAILED;
        const float given = ReadFloat(d);
        // A distance that is zero, negative or not a number falls back to 5. The comparison is
        // strict, so two points exactly 5 apart are not near by default.
        const float limit = given > 0.0f ? given : DEFAULT_NEAR_DISTANCE;
        SetRegister(0, Variant::MakeBool(RuleDistance(p, q) < limit));
        return SETUP_OK;
    }
    if (std::strcmp(name, "near_angle") == 0)
    {
        int32_t a, b;
        const char* deg = nullptr;
        if (!pair(a, b) || (deg = args.Text(3)) == nullptr)
            return FAILED;
        const Variant& u = *GetRegister(a);
        const Variant& v = *GetRegister(b);
        // Both registers must already hold angles as floats, such as those loaded by turn_angle or
        // pos_to_angle; points are not converted here.
        if (u.Type != Variant::VARIANT_TYPE_FLOAT || v.Type != Variant::VARIANT_TYPE_FLOAT)
            return FAILED;
        const float given = ReadFloat(deg);
        // The limit is written in degrees but compared in radians: 90 becomes about 1.571.
        const float limit = given > 0.0f ? given * PI / 180.0f : DEFAULT_NEAR_ANGLE;
        const float difference = utility::Angle::Difference(WrapAngle(u.GetFloat()), WrapAngle(v.GetFloat()));
        SetRegister(0, Variant::MakeBool(difference < limit));
        return SETUP_OK;
    }
    if (std::strcmp(name, "cmp") == 0)
    {
        int32_t a, b;
        if (!pair(a, b))
            return FAILED;
        SetRegister(0, Variant::MakeBool(SameValue(*GetRegister(a), *GetRegister(b))));
        return SETUP_OK;
    }
    if (std::strcmp(name, "cmp0") == 0)
    {
        const int32_t a = args.Register(1);
        if (a < 0)
            return FAILED;
        // The sense is opposite to cmp: register 0 becomes false only for the integer 0. A float
        // 0, a false bool or a null object has another type and therefore gives true.
        SetRegister(0, Variant::MakeBool(!SameValue(*GetRegister(a), Variant::MakeInt(0))));
        return SETUP_OK;
    }
    if (std::strcmp(name, "call") == 0)
    {
        const char* function = args.Text(1);
        int32_t a, b;
        if (function == nullptr || (a = args.Register(2)) < 0 || (b = args.Register(3)) < 0)
            return FAILED;
        Variant result;
        CallFunction(&result, function, GetRegister(a), GetRegister(b));
        // The register takes the answer over, a text of its own included.
        Variant* slot = GetRegister(0);
        // The old text is released only after the call, since either argument may be register 0
        // itself. Assigning the slot directly hands over the result, so the local variable must
        // not free its text.
        slot->FreeString();
        *slot = result;
        return SETUP_OK;
    }
    return Unrecognized(name);
}

// Changes the NPC at once, not the status of the action, so the effect does not wait for a later
// step of the task. The second word selects what is changed; without an NPC every form fails.
int32_t ActionTask::RunStatusCommand(const utility::CommandArgs& list)
{
    const Args args(list);
    constexpr int32_t FAILED = SETUP_COMMAND_FAILED;
    const char* sub = args.Text(1);
    if (sub == nullptr || m_Parent == nullptr)
        return FAILED;
    Actor& npc = *m_Parent;

    if (std::strcmp(sub, "template") == 0)
    {
        const char* templ = args.Text(2);
        const char* flag = args.Text(3);
        if (templ == nullptr || flag == nullptr)
            return FAILED;
        if (std::strcmp(flag, "true") == 0)
            npc.ApplyMoveTemplate(templ);
        else if (std::strcmp(flag, "false") == 0)
            npc.RemoveMoveTemplate(templ);
        return SETUP_OK;
    }
    if (std::strcmp(sub, "head") == 0)
    {
        const int32_t r = args.Register(2);
        if (r < 0)
            return FAILED;
        const Variant& value = *GetRegister(r);
        if (value.Type == Variant::VARIANT_TYPE_OBJECT || value.Type == Variant::VARIANT_TYPE_ACTOR)
        {
            Object* object = static_cast<Object*>(value.GetPointer());
            // When the object is the NPC's present enemy, the head is tied to the enemy policy and
            // not to this object, so no head target object is stored.
            if (object != nullptr && object == npc.GetEnemy())
                npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_ENEMY);
            else
            {
                npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_OBJECT);
                npc.SetHeadTargetObject(object);
            }
            return SETUP_OK;
        }
        Vector3 point;
        // The point is read before any policy is changed, so a register without a usable point
        // leaves the head as it was.
        if (!ReadPoint(value, &point))
            return FAILED;
        npc.SetPolicy(BaseNPC::HEAD_POLICY, BaseNPC::HEAD_POLICY_FROM_TARGET);
        npc.SetHeadTargetPosition(point);
        return SETUP_OK;
    }
    if (std::strcmp(sub, "policy") == 0)
    {
        const char* entries = args.Text(2);
        if (entries == nullptr)
            return FAILED;
        const bool ok = ForEachEntry(entries, [&](const char* entry, bool whole) {
            const uint32_t policy = whole ? BaseNPC::PolicyFromName(entry) : VESK_INVALID;
            if (policy == VESK_INVALID)
            {
                LogWarning("WARNING: Command <status policy>: unknown policy <%s>", entry);
                return false;
            }
            // The group is the upper half of the word. Each entry takes effect as soon as it is
            // read, so a list with an unknown second name still leaves the first policy set
            // although the command fails.
            npc.SetPolicy(int32_t(policy >> 16), policy);
            return true;
        });
        return ok ? SETUP_OK : FAILED;
    }
    if (std::strcmp(sub, "task_state") == 0)
    {
        const char* param = args.Text(2);
        const char* text = args.Text(3);
        if (param == nullptr || text == nullptr)
            return FAILED;
        // The parameter is written as a text whatever it looks like: 1 is stored as the
        // characters, not as an integer, and a comparison by type will tell them apart.
        const Variant value = Variant::MakeString(text);
        SetParam(param, &value);
        return SETUP_OK;
    }
    if (std::strcmp(sub, "mode") == 0)
    {
        const char* entries = args.Text(2);
        if (entries == nullptr)
            return FAILED;
        const bool ok = ForEachEntry(entries, [&](char* entry, bool whole) {
            // The entry is split in place, which is possible because ForEachEntry passes its own
            // writable copy and not the command's text.
            char* equals = std::strchr(entry, '=');
            const char* value = "";
            if (equals != nullptr)
            {
                *equals = 0;
                value = equals + 1;
            }
            const int32_t mode = whole ? BaseNPC::ModeFromName(entry) : -1;
            if (mode < 0)
            {
                LogWarning("WARNING: Command <status mode>: unknown mode <%s>", entry);
                return false;
            }
            // Only the exact word true switches a mode on. With a=true|b the first mode is turned
            // on and the second off, since an entry without a value counts as false.
            npc.SetMode(mode, std::strcmp(value, "true") == 0);
            return true;
        });
        return ok ? SETUP_OK : FAILED;
    }
    return FAILED;
}

// Puts one value into the named register, with the source word choosing what is read. The constant
// sources come first because they work without an NPC; everything after the parent check needs
// one.
int32_t ActionTask::RunLoadCommand(const utility::CommandArgs& list)
{
    const Args args(list);
    constexpr int32_t FAILED = SETUP_COMMAND_FAILED;
    const int32_t r = args.Register(1);
    const char* source = args.Text(2);
    if (r < 0 || source == nullptr)
        return FAILED;
    // Sources that need no NPC.
    if (std::strcmp(source, "const") == 0)
    {
        const char* n = args.Text(3);
        if (n == nullptr)
            return FAILED;
        SetRegister(r, Variant::MakeInt(ReadInt(n)));
        return SETUP_OK;
    }
    if (std::strcmp(source, "const1") == 0)
    {
        const char* x = args.Text(3);
        if (x == nullptr)
            return FAILED;
        SetRegister(r, Variant::MakeFloat(ReadFloat(x)));
        return SETUP_OK;
    }
    if (std::strcmp(source, "const3") == 0)
    {
        const char* x = args.Text(3);
        const char* y = args.Text(4);
        const char* z = args.Text(5);
        if (x == nullptr || y == nullptr || z == nullptr)
            return FAILED;
        SetRegister(r, Variant::MakeVector3(Vector3(ReadFloat(x), ReadFloat(y), ReadFloat(z))));
        return SETUP_OK;
    }
    if (m_Parent == nullptr)
        return FAILED;
    Actor& npc = *m_Parent;

    if (std::strcmp(source, "pos_this") == 0)
    {
        SetRegister(r, Variant::MakeVector3(npc.GetPositionRef()));
        return SETUP_OK;
    }
    if (std::strcmp(source, "watch_actor") == 0)
    {
        Actor* watched = npc.GetWatchActor();
        SetRegister(r, ObjectValue(Variant::VARIANT_TYPE_ACTOR, watched != nullptr ? static_cast<Object*>(watched) : nullptr));
        return SETUP_OK;
    }
    if (std::strcmp(source, "memory") == 0)
    {
        const char* kind = args.Text(3);
        BaseMemory* memory = npc.GetMemory();
        // Both the memory and its register cache are needed, as the cache translates the kind's
        // name into the number the memory is searched by.
        if (kind == nullptr || memory == nullptr || memory->GetRegCache() == nullptr)
            return FAILED;
        const uint32_t reg = memory->GetRegCache()->GetCache().Find(kind);
        if (reg == VESK_INVALID)
        {
            LogWarning("WARNING: Command <load memory>: unknown memory kind <%s>", kind);
            return FAILED;
        }
        const BaseMemory::ObjectArray* objects = memory->FindRegister(reg);
        // With nothing remembered of this kind the command succeeds and the register keeps its
        // earlier value.
        if (objects == nullptr || objects->Empty() || (*objects)[0] == nullptr)
            return SETUP_OK;
        const MemoryObjectData& data = (*objects)[0]->GetData();
        Variant value;
        if (data.m_EntityData != nullptr)
            value = ObjectValue(Variant::VARIANT_TYPE_OBJECT, data.m_EntityData);
        // A remembered position takes precedence over the entity: when both exist, the register
        // receives the first position and not the object.
        if (data.m_Positions.Size() > 0)
            value = Variant::MakeVector3(data.m_Positions[0]);
        SetRegister(r, value);
        return SETUP_OK;
    }
    if (std::strcmp(source, "rel_pos_this") == 0)
    {
        const int32_t a = args.Register(3);
        Vector3 p;
        if (a < 0 || !ReadPoint(*GetRegister(a), &p))
            return FAILED;
        const Vector3 forward = npc.GetDirection();
        // The side vector is the forward one turned a quarter about the vertical axis: forward (0,
        // 0, 1) gives side (-1, 0, 0).
        const Vector3 side(-forward.z, 0.0f, forward.x);
        // The point is read in the NPC's own frame: x goes along the forward direction, y straight
        // up and z to the side. Facing (0, 0, 1), the point (2, 1, 3) adds (-3, 1, 2) to the NPC's
        // position.
        SetRegister(r, Variant::MakeVector3(npc.GetPositionRef() + forward * p.x + Vector3(0.0f, p.y, 0.0f) + side * p.z));
        return SETUP_OK;
    }
    if (std::strcmp(source, "enemy") == 0)
    {
        // Having no enemy is not an error here: the register gets a null object. The pos_enemy
        // source fails in that case, because it has no position to give.
        SetRegister(r, ObjectValue(Variant::VARIANT_TYPE_OBJECT, npc.GetEnemy()));
        return SETUP_OK;
    }
    if (std::strcmp(source, "this") == 0)
    {
        SetRegister(r, ObjectValue(Variant::VARIANT_TYPE_ACTOR, static_cast<Object*>(&npc)));
        return SETUP_OK;
    }
    if (std::strcmp(source, "turn_angle") == 0)
    {
        SetRegister(r, Variant::MakeFloat(npc.GetAngle()));
        return SETUP_OK;
    }
    if (std::strcmp(source, "pos_to_angle") == 0)
    {
        const int32_t a = args.Register(3);
        Vector3 p;
        if (a < 0 || !ReadPoint(*GetRegister(a), &p))
            return FAILED;
        Vector3 direction = p - npc.GetPositionRef();
        // Height is dropped, so the angle depends only on where the point lies on the ground plane
        // around the NPC.
        direction.y = 0.0f;
        SetRegister(r, Variant::MakeFloat(DirectionAngle(direction)));
        return SETUP_OK;
    }
    if (std::strcmp(source, "pos_enemy") == 0)
    {
        Object* enemy = npc.GetEnemy();
        if (enemy == nullptr)
            return FAILED;
        SetRegister(r, Variant::MakeVector3(enemy->GetPosition()));
        return SETUP_OK;
    }
    if (std::strcmp(source, "last_enemy_pos") == 0)
    {
        const EnemyInformation* info = npc.GetCurrentEnemyInfo();
        if (info == nullptr)
            return FAILED;
        const OptionalVector3& last = info->GetLastEnemyLocation();
        // The set mark travels with the position, so the command succeeds even if no location is
        // known, and the reader of the register has to look at the mark.
        SetRegister(r, Variant::MakeBoolVector3(last.v, last.IsSet()));
        return SETUP_OK;
    }
    return Unrecognized("load");
}

// Answers projected and reachable queries at once by writing the register. Any other kind goes to
// the tactical service, and the action is marked as waiting for its answer. SETUP_OK therefore
// does not mean that the register already holds a result.
int32_t ActionTask::RunComputeTarget(Action& action)
{
    const Args args(action.m_Args);
    constexpr int32_t FAILED = SETUP_COMMAND_FAILED;
    const int32_t r = args.Register(1);
    const char* startText = args.Text(2);
    const char* query = args.Text(3);
    if (r < 0 || startText == nullptr || query == nullptr || m_Parent == nullptr)
        return FAILED;
    // The register number is kept in the action because a tactical query does not write it here;
    // the number is needed again when the answer arrives.
    action.m_ResultRegister = r;
    Vector3 start = m_Parent->GetPositionRef();
    // A start of -1 stands for the NPC's own position; any other value has to name a register
    // holding a point.
    if (ReadInt(startText) != -1)
    {
        const int32_t s = args.Register(2);
        if (s < 0 || !ReadPoint(*GetRegister(s), &start))
            return FAILED;
    }
    NewPathRequest();
    // The NPC is given the same uid that RequestTextQuery receives below, so both refer to the
    // request of this task.
    m_Parent->SetNewRequestId(GetUid());

    // The parser is handed this stack buffer to work in, so texts taken from it are used only
    // within this call.
    char pool[QUERY_POOL_SIZE];
    utility::CommandParser parser(pool, sizeof(pool));
    parser.m_Flags |= utility::CommandParser::F_VALUE_MODE;
    // The separators have to be set before Parse. They describe queries such as
    // reachable?random=3, where the kind stands before the question mark and comma-separated
    // arguments follow it.
    parser.m_ValueSeparator = '?';
    parser.m_ArgSeparator = ',';
    parser.m_ParamsOpener = '=';
    parser.m_ParamsCloser = 0;
    parser.m_ParamSeparator = '|';
    if (!parser.Parse(query))
    {
        LogWarning("WARNING: Command <compute_target>: query <%s> does not parse (%s)", query, parser.GetErrorText());
        return FAILED;
    }
    const char* kind = parser.GetValue();
    const char* randomText = parser.FindArgParamNoCase("random");
    // Without a random argument the radius is 0, which turns scatter into a step that does
    // nothing.
    const float radius = randomText != nullptr ? ReadFloat(randomText) : 0.0f;
    NavigateService* navigation = FindComponent<NavigateService>();
    // The point moved to a random spot near the waypoint nearest to it.
    auto scatter = [&](Vector3& point) {
        if (radius <= 0.0f || navigation == nullptr)
            return;
        const WayPoint* waypoint = navigation->FindNearestWayPoint(point, 0);
        if (waypoint == nullptr)
            return;
        Vector3 offset;
        navigation->GetRandomPointNearWayPoint(offset, point, radius, waypoint);
        // The navigation call fills in an offset, not a position, so it is added to the point.
        // With no waypoint found the point stays where it was.
        point = point + offset;
    };

    if (strcasecmp(kind, "projected") == 0)
    {
        WorldWrapper* world = FindComponent<WorldWrapper>();
        TraceInfo info;
        // The trace runs straight down from the start for 200 units. A hit stores a plain vector,
        // while a miss, or having no world, stores an unset vector and still succeeds.
        if (world != nullptr && world->TraceWithInfo(start, Vector3(0.0f, -1.0f, 0.0f), PROJECT_LENGTH, PROJECT_TRACE_FLAGS, info))
        {
            Vector3 point = info.position;
            scatter(point);
            SetRegister(r, Variant::MakeVector3(point));
        }
        else
            SetRegister(r, Variant::MakeBoolVector3(Vector3(0.0f, 0.0f, 0.0f), false));
        return SETUP_OK;
    }
    if (strcasecmp(kind, "reachable") == 0)
    {
        Vector3 point(0.0f, 0.0f, 0.0f);
        const bool found = navigation != nullptr && navigation->GetReachablePoint(start, false, point);
        // Only a point that was found is scattered; otherwise the zero vector is stored with its
        // mark unset.
        if (found)
            scatter(point);
        SetRegister(r, Variant::MakeBoolVector3(point, found));
        return SETUP_OK;
    }
    TacticalService* tactics = FindComponent<TacticalService>();
    // The service gets the original query text, not the parsed pieces. If it is missing or
    // refuses, the command fails before any query flag is changed.
    if (tactics == nullptr || !tactics->RequestTextQuery(m_Parent, GetUid(), start, query))
        return FAILED;
    action.m_dwFlags |= Action::F_QUERY_PENDING;
    // Marks left by an earlier run of the same action are cleared, so an old answer or failure is
    // not taken for the result of this query.
    action.m_dwFlags &= ~(Action::F_QUERY_ANSWERED | Action::F_QUERY_FAILED);
    return SETUP_OK;
}

} // namespace Vesk::kavrel::ai
