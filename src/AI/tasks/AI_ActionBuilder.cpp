// The action builder: each item of an action text (or a built-in task's direct call) fills its
// part of the record being built. Items apply from left to right; a later item of the same kind
// replaces the value of an earlier one, flags add up and a policy word replaces only the word of
// its own group. A refused item leaves a warning in the log and makes the parse fail.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/tactics/AI_AnchorManager.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/manager/AI_Manager.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using Action = ActionTask::Action;

constexpr float kTwoPi = 6.28318530717958647692f;

// A real of the text: the longest leading number, none reading as 0; false (with the warning)
// when it is not a finite float, which no target, time or angle may be.
bool ReadReal(const char* text, float* out)
{
    const char* end = text;
    const double value = utility::ParseNumberC(text, &end);
    // The range is tested before the cast because converting a double outside the range of float
    // is undefined. The text 1e39 is a finite double but exceeds FLT_MAX, about 3.4e38, so it is
    // refused here just as an infinity or a NaN is.
    if (!std::isfinite(value) || std::fabs(value) > double(FLT_MAX))
    {
        LogPrintf("Action builder warning: number %s is not finite", text);
        return false;
    }
    *out = float(value);
    return true;
}

// Reading stops at the first refused component, so on false the output may be partly written.
// SetPoint therefore reads into a local vector and touches the action only after all three
// succeed.
bool ReadVector(const Lexem& lexem, Vector3* out)
{
    return ReadReal(lexem.args[0], &out->x) && ReadReal(lexem.args[1], &out->y) && ReadReal(lexem.args[2], &out->z);
}

// An action register index of the text: 0..7, else refused with the warning.
bool ReadRegister(const Lexem& lexem, int32_t* out)
{
    if (lexem.nArgs != 1)
    {
        LogPrintf("Action builder warning: has no register");
        return false;
    }
    const int32_t reg = utility::ParseIntC(lexem.args[0]);
    // The output is written only after this test, so a refused register leaves the caller's value
    // as it was.
    if (reg < 0 || reg >= ActionTask::NUM_REGISTERS)
    {
        LogPrintf("Action builder warning: register %s is not one of 0..7", lexem.args[0]);
        return false;
    }
    *out = reg;
    return true;
}

// An angle brought into [0, 2*pi).
float WrapAngle(float radians)
{
    // fmod keeps the sign of its first argument: -1 stays -1 here and becomes about 5.283 once a
    // full turn is added.
    float a = std::fmod(radians, kTwoPi);
    if (a < 0.0f)
        a += kTwoPi;
    // A tiny negative such as -1e-9 plus a full turn rounds to kTwoPi itself in float, which lies
    // outside the half-open range, so it is folded to 0.
    return a >= kTwoPi ? 0.0f : a;
}

// The policy words of the names last read on this thread: action texts name the same few
// policies again and again, and the table of names never changes. Sixteen sets of four names,
// a name in the set of its hash, the oldest of a full set giving way.
struct PolicyNameEntry
{
    // The whole hash is kept, not just the bits that choose the set, so two different names
    // sharing a set are nearly always told apart before their characters are compared.
    uint32_t hash;
    uint32_t word; // 0: an empty place
    // The terminator is stored too, so the longest name that fits has 47 characters.
    char name[48];
};
struct PolicyNameCache
{
    // NUM_SETS has to stay a power of two, because PolicyWordOf picks the set with a mask;
    // NUM_WAYS is used with a remainder and has no such limit.
    static constexpr uint32_t NUM_SETS = 16, NUM_WAYS = 4;
    PolicyNameEntry entries[NUM_SETS][NUM_WAYS] = {};
    // The place each set fills next. It moves on insertion only, so a hit does not keep an entry
    // alive: the fifth name put into a set replaces the first, however often that one was read.
    uint8_t next[NUM_SETS] = {};
};
// Having one cache per thread lets lookups and insertions run without a lock.
thread_local PolicyNameCache t_PolicyNames;

// Looks the name up in this thread's cache and asks BaseNPC::PolicyFromName only on a miss. The
// answer is the same either way; VESK_INVALID and 0 are passed on but never stored.
uint32_t PolicyWordOf(const char* name)
{
    const size_t length = std::strlen(name);
    // A name of 48 characters or more would not fit an entry with its terminator, so it bypasses
    // the cache. This test also bounds the memcmp and memcpy of length + 1 bytes below.
    if (length >= sizeof(PolicyNameEntry::name))
        return BaseNPC::PolicyFromName(name);
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ uint8_t(name[i])) * 16777619u;
    PolicyNameCache& cache = t_PolicyNames;
    // With 16 sets the mask is 15: a hash ending in 0x2B selects set 11.
    const uint32_t set = hash & (PolicyNameCache::NUM_SETS - 1);
    // All four places are searched, since a name may sit in any of them. Comparing length + 1
    // bytes includes the terminator, so a stored name that merely begins with the wanted one does
    // not match.
    for (PolicyNameEntry& entry : cache.entries[set])
        if (entry.word != 0 && entry.hash == hash && std::memcmp(entry.name, name, length + 1) == 0)
            return entry.word;
    const uint32_t word = BaseNPC::PolicyFromName(name);
    // A word of 0 marks an empty place, so storing it would make an entry that can never be found.
    // Unknown names are not stored either and are looked up afresh each time.
    if (word != VESK_INVALID && word != 0)
    {
        PolicyNameEntry& entry = cache.entries[set][cache.next[set]];
        cache.next[set] = uint8_t((cache.next[set] + 1) % PolicyNameCache::NUM_WAYS);
        std::memcpy(entry.name, name, length + 1);
        entry.hash = hash;
        entry.word = word;
    }
    return word;
}

// Only logs when the flag is present; the caller carries on and still applies its item, so this
// reports a conflict without refusing the action.
void NoFlag(uint32_t flags, uint32_t flag, const char* text)
{
    if ((flags & flag) != 0)
        LogWarning("WARNING: Assertion failed! (%s)", text);
}

// The status, made on the first item that touches it: the defaults, no group set, no path.
BaseNPC::PolicyStatus& StatusOf(Action& action)
{
    // This has to be read before GetStatus, after which the pointer can no longer tell whether the
    // status is new.
    const bool fresh = action.m_Status == nullptr;
    BaseNPC::PolicyStatus& status = action.GetStatus();
    if (fresh)
    {
        // Clearing happens once, on the new status. Doing it on each call would wipe the groups
        // and the path that earlier items of the same action had set.
        status.dwPolicyMask = 0;
        status.SetPath(nullptr);
    }
    return status;
}

} // namespace

float ActionTask::DirectionAngle(const Vector3& direction)
{
    // Only x and z are tested; a direction with an infinity or a NaN in either one gives angle 0
    // instead of passing it on into the status.
    if (!std::isfinite(direction.x) || !std::isfinite(direction.z))
        return 0.0f;
    return utility::Angle(direction).Get();
}

// Matches the whole name, case included, and gives the bit of the first equal entry in FLAG_NAMES.
// Null and unknown names give 0, which SetFlagsOrPolicies treats as a refusal, so no entry of the
// table can usefully carry the value 0.
uint32_t ActionTask::Action::FlagFromName(const char* name)
{
    if (name == nullptr)
        return 0;
    // Only a name of the same length can be equal: most lengths hold one name of the table.
    struct Lengths
    {
        size_t of[NUM_FLAG_NAMES] = {};
        constexpr Lengths()
        {
            for (uint32_t i = 0; i < NUM_FLAG_NAMES; ++i)
                of[i] = std::char_traits<char>::length(FLAG_NAMES[i].name);
        }
    };
    // The lengths are worked out at compile time, so a call measures only its own argument. Equal
    // lengths also let memcmp run without looking at the terminators.
    static constexpr Lengths kLengths;
    const size_t length = std::strlen(name);
    for (uint32_t i = 0; i < NUM_FLAG_NAMES; ++i)
        if (kLengths.of[i] == length && std::memcmp(FLAG_NAMES[i].name, name, length) == 0)
            return FLAG_NAMES[i].flag;
    return 0;
}

ActionBuilder::ActionBuilder(Manager* manager) : m_Manager(manager) {}

void ActionBuilder::Clear()
{
    // Assigning a default record drops every flag, the status and the arguments together, so
    // nothing of the previous action leaks into the next one.
    m_Action = ActionTask::Action();
}

// Handles the two items that take a list of names. Names are applied one by one with no rollback:
// if the second of three flags is unknown, the first stays in the record, the third is never read
// and false is returned.
bool ActionBuilder::SetFlagsOrPolicies(uint32_t id, const Lexem& lexem)
{
    // The count is capped at MAX_COMMANDS, so the loops stay within that many arguments whatever
    // nArgs says.
    const uint32_t count = lexem.nArgs < Lexem::MAX_COMMANDS ? lexem.nArgs : Lexem::MAX_COMMANDS;
    if (id == LEXEM_ID_FLAGS)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const char* name = lexem.args[i];
            // Empty flag names are skipped without complaint, whereas an empty policy name below
            // still goes through the lookup.
            if (name == nullptr || name[0] == 0)
                continue;
            const uint32_t flag = ActionTask::Action::FlagFromName(name);
            if (flag == 0)
            {
                LogPrintf("Action builder warning: flag %s is not avaible", name);
                return false;
            }
            m_Action.m_dwFlags |= flag;
        }
        return true;
    }
    if (id == LEXEM_ID_POLICY)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const char* name = lexem.args[i] != nullptr ? lexem.args[i] : "";
            const uint32_t word = PolicyWordOf(name);
            if (word == VESK_INVALID)
            {
                LogPrintf("Action builder warning: policy %s is not translated", name);
                return false;
            }
            // The lookup can succeed with a word whose group SetPolicyWord does not accept, so its
            // answer has to be checked as well.
            if (!SetPolicyWord(word))
                return false;
        }
        return true;
    }
    return false;
}

bool ActionBuilder::SetPoint(uint32_t id, const Lexem& lexem)
{
    Vector3 point(0.0f, 0.0f, 0.0f);
    if (id == LEXEM_ID_TARGET_POINT || id == LEXEM_ID_TARGET_DIRECTION)
    {
        if (lexem.nArgs != 3)
        {
            LogPrintf(id == LEXEM_ID_TARGET_POINT ? "Action builder warning: position vector has no three components"
                                                  : "Action builder warning: direction vector has no three components");
            return false;
        }
        if (!ReadVector(lexem, &point))
            return false;
        // A target point is stored in the action alone, while a direction becomes a body angle and
        // so creates the status if there is none yet.
        if (id == LEXEM_ID_TARGET_POINT)
            SetPosition(point);
        else
            SetDirection(point);
        return true;
    }
    if (id == LEXEM_ID_PATH || id == LEXEM_ID_PATH_RELATIVE)
    {
        if (lexem.nArgs != 3)
        {
            LogPrintf("Action builder warning: path point has no three components");
            return false;
        }
        // The vector is read first, so an unreadable path point leaves the status and its policies
        // untouched.
        if (!ReadVector(lexem, &point) || !SetPathTarget(point))
            return false;
        if (id == LEXEM_ID_PATH_RELATIVE)
            m_Action.m_dwFlags |= Action::F_RELATIVE_TARGET;
        return true;
    }
    return false;
}

bool ActionBuilder::SetFloat(uint32_t id, const Lexem& lexem)
{
    float value = 0.0f;
    if (id == LEXEM_ID_TIME)
    {
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: has no time");
            return false;
        }
        if (!ReadReal(lexem.args[0], &value))
            return false;
        SetTime(value);
        return true;
    }
    if (id == LEXEM_ID_ANGLE)
    {
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: angle ust have only param");
            return false;
        }
        if (!ReadReal(lexem.args[0], &value))
            return false;
        // The number is taken as radians, not degrees: 90 is wrapped to about 2.035, not to a
        // quarter turn.
        StatusOf(m_Action).fBodyAngle = WrapAngle(value);
        return true;
    }
    return false;
}

bool ActionBuilder::SetInteger(uint32_t id, const Lexem& lexem)
{
    switch (id)
    {
    case LEXEM_ID_STATE:
        if (lexem.nArgs != 1)
            return false;
        // faststrcmp answers true for equal texts, the opposite sense to strcmp.
        if (faststrcmp(lexem.args[0], "STAND"))
            SetStandState(BaseNPC::STATUS_STAND);
        else if (faststrcmp(lexem.args[0], "MOVE"))
            SetStandState(BaseNPC::STATUS_MOVE);
        else
        {
            LogPrintf("Action builder warning: state %s is not translated", lexem.args[0]);
            return false;
        }
        return true;
    case LEXEM_ID_TARGET_POINT_REG:
    case LEXEM_ID_TARGET_DIRECTION_REG:
    {
        int32_t reg = 0;
        if (!ReadRegister(lexem, &reg))
            return false;
        // The record has one register slot for targets and body angles alike; the flag set next
        // says which of them it feeds. A later register item overwrites the index for both.
        m_Action.m_Register = reg;
        m_Action.m_dwFlags |=
            id == LEXEM_ID_TARGET_POINT_REG ? Action::F_USE_REG_AS_TARGET : Action::F_USE_REG_AS_BODY_ANGLE;
        return true;
    }
    case LEXEM_ID_PATH_REG:
    {
        int32_t reg = 0;
        // The zero vector is a placeholder: the flag set below marks the register as the source of
        // the target. Reading the register first means a refused index does not turn the action
        // into a path move.
        if (!ReadRegister(lexem, &reg) || !SetPathTarget(Vector3(0.0f, 0.0f, 0.0f)))
            return false;
        m_Action.m_Register = reg;
        m_Action.m_dwFlags |= Action::F_USE_REG_AS_TARGET;
        return true;
    }
    case LEXEM_ID_ANCHOR_ID:
    {
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: has no anchor uid");
            return false;
        }
        // Without a manager or an anchor component there is nothing to search, and the item is
        // refused rather than dereferencing null. FindAnchor takes the number as an identifier
        // here, unlike the next case.
        AnchorManager* anchors = m_Manager != nullptr ? m_Manager->GetComponent<AnchorManager>() : nullptr;
        Anchor* anchor =
            anchors != nullptr ? anchors->FindAnchor(uint32_t(utility::ParseIntC(lexem.args[0]))) : nullptr;
        return anchor != nullptr && SetAnchor(anchor);
    }
    case LEXEM_ID_ANCHOR_UID:
    {
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: has no anchor name");
            return false;
        }
        // The number is the anchor's place among the anchor manager's anchors: only a live anchor
        // of the level is ever taken, whatever number the text holds.
        const char* end = lexem.args[0];
        // The end pointer tells a real 0 from a text without a number. Such a text leaves end at
        // its start and is refused below; otherwise it would select the anchor at place 0.
        const int32_t index = utility::ParseIntC(lexem.args[0], &end);
        AnchorManager* anchors = m_Manager != nullptr ? m_Manager->GetComponent<AnchorManager>() : nullptr;
        Anchor* anchor = anchors != nullptr && end != lexem.args[0] ? anchors->GetAnchor(index) : nullptr;
        if (anchor == nullptr)
        {
            LogPrintf("Action builder warning: anchor %s is not found", lexem.args[0]);
            return false;
        }
        return SetAnchor(anchor);
    }
    case LEXEM_ID_ID:
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: has no id");
            return false;
        }
        SetId(uint32_t(utility::ParseIntC(lexem.args[0])));
        return true;
    default:
        return false;
    }
}

bool ActionBuilder::SetCommands(uint32_t id, const Lexem& lexem)
{
    if (id == LEXEM_ID_ANIMATION)
    {
        if (lexem.nArgs != 1)
        {
            LogPrintf("Action builder warning: token has no animation name");
            return false;
        }
        // Animation and command items share m_Args, so the later of the two supplies the
        // arguments, while the flags of both remain set.
        m_Action.m_Args = utility::CommandArgs(lexem.args, 1);
        m_Action.m_dwFlags |= Action::F_HAS_ANIMATION;
        return true;
    }
    if (id == LEXEM_ID_COMMAND)
    {
        const uint32_t count = lexem.nArgs < Lexem::MAX_COMMANDS ? lexem.nArgs : Lexem::MAX_COMMANDS;
        m_Action.m_Args = utility::CommandArgs(lexem.args, count);
        m_Action.m_dwFlags |= Action::F_HAS_COMMANDS;
        return true;
    }
    return false;
}

bool ActionBuilder::SetAnchor(BaseAnchor* anchor)
{
    if (anchor == nullptr)
        return false;
    // The record keeps a plain pointer and does not delete the anchor itself.
    m_Action.m_pAnchor = anchor;
    m_Action.m_dwFlags |= Action::F_USE_ANCHOR;
    return true;
}

// A policy word carries its group in the upper 16 bits, so 0x00030002 belongs to group 3. Groups
// outside 1 to LAST_POLICY - 1 are refused before the number reaches SetPolicy as an index; a word
// of 0 is refused this way too.
bool ActionBuilder::SetPolicyWord(uint32_t policy)
{
    const int32_t group = int32_t(policy >> 16);
    if (group <= 0 || group >= BaseNPC::LAST_POLICY)
    {
        LogWarning("WARNING: Assertion failed! (group < BaseNPC::LAST_POLICY): policy 0x%x", policy);
        return false;
    }
    StatusOf(m_Action).SetPolicy(group, policy);
    return true;
}

void ActionBuilder::AddFlags(uint32_t flags)
{
    // Bits are only added, and no check for conflicting flags is made here.
    m_Action.m_dwFlags |= flags;
}

void ActionBuilder::SetStandState(uint32_t state)
{
    StatusOf(m_Action).dwStatusKind = state;
}

void ActionBuilder::SetDirection(const Vector3& direction)
{
    StatusOf(m_Action).fBodyAngle = ActionTask::DirectionAngle(direction);
}

void ActionBuilder::SetTime(float seconds)
{
    // A time runs from the activation alone: what is read from a register, an anchor or a path
    // set on the action before it ends it otherwise.
    const uint32_t flags = m_Action.m_dwFlags;
    // These checks see only what was applied before the time; an item that follows it in the text
    // is not tested against it here. The time is set even when one of them logs.
    NoFlag(flags, Action::F_USE_ANCHOR, "utility::HasNoFlag(m_Action.m_dwFlags, ActionTask::Action::F_USE_ANCHOR)");
    NoFlag(flags, Action::F_USE_REG_AS_TARGET,
           "utility::HasNoFlag(m_Action.m_dwFlags, ActionTask::Action::F_USE_REG_AS_TARGET)");
    NoFlag(flags, Action::F_USE_REG_AS_BODY_ANGLE,
           "utility::HasNoFlag(m_Action.m_dwFlags, ActionTask::Action::F_USE_REG_AS_BODY_ANGLE)");
    NoFlag(flags, Action::F_USE_PATH, "utility::HasNoFlag(m_Action.m_dwFlags, ActionTask::Action::F_USE_PATH)");
    m_Action.m_Time = seconds;
    m_Action.m_dwFlags |= Action::F_HAS_TIME;
}

void ActionBuilder::SetPosition(const Vector3& position)
{
    m_Action.m_Position = position;
}

// Turns the action into a walk along a path and fills in what that needs: the move state, the path
// move type, a moving body and a move policy. A policy item applied afterwards can still replace
// these choices, since nothing is locked.
bool ActionBuilder::SetPathTarget(const Vector3& point)
{
    BaseNPC::PolicyStatus& status = StatusOf(m_Action);
    status.dwStatusKind = BaseNPC::STATUS_MOVE;
    status.SetPolicy(BaseNPC::MOVETYPE_POLICY, BaseNPC::MOVETYPE_POLICY_PATH);
    // Any path already held by the status is detached, so the new target does not start with one
    // belonging to another target.
    status.SetPath(nullptr);
    const uint32_t body = status.dwPolicy[BaseNPC::BODY_POLICY];
    // A body policy chosen earlier is kept only if it is one of the two that allow movement. The
    // group flag is tested too, because the slot may hold a default that no item chose.
    if (!status.HasPolicyFlag(BaseNPC::BODY_POLICY) ||
        (body != BaseNPC::BODY_POLICY_MOVEMENT_FIRING && body != BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT))
        status.SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_MOVEMENT);
    // Walking is only the fallback; a move policy set by an earlier item stays. Idle or wait
    // contradict a path, but they are merely logged below and not replaced.
    if (!status.HasPolicyFlag(BaseNPC::MOVE_POLICY))
        status.SetPolicy(BaseNPC::MOVE_POLICY, BaseNPC::MOVE_POLICY_WALK);
    const uint32_t move = status.dwPolicy[BaseNPC::MOVE_POLICY];
    if (move == BaseNPC::MOVE_POLICY_IDLE)
        LogWarning("WARNING: Assertion failed! (m_Action.m_Status->dwPolicy[BaseNPC::MOVE_POLICY] != "
                   "BaseNPC::MOVE_POLICY_IDLE)");
    if (move == BaseNPC::MOVE_POLICY_WAIT)
        LogWarning("WARNING: Assertion failed! (m_Action.m_Status->dwPolicy[BaseNPC::MOVE_POLICY] != "
                   "BaseNPC::MOVE_POLICY_WAIT)");
    m_Action.m_dwFlags |= Action::F_PATH;
    NoFlag(m_Action.m_dwFlags, Action::F_USE_ANCHOR,
           "utility::HasNoFlag(m_Action.m_dwFlags, ActionTask::Action::F_USE_ANCHOR)");
    m_Action.m_Position = point;
    return true;
}

void ActionBuilder::SetId(uint32_t id)
{
    m_Action.m_Id = id;
}

} // namespace Vesk::kavrel::ai
