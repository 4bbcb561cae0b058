// The NPC's policy vocabulary and rules: the constant names, the move hold times, the policy
// status record, requesting and testing policies, the rule by which requested words become
// current, the status kinds' exits and the modes.
#include <cmath>
#include <cstring>
#include <map>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/npc/AI_NpcPathTable.h"
#include "AI/npc/AI_NpcSpace.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_UC_Path.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

using PolicyName = BaseNPC::PolicyName;

// The 70 constants, in ascending word order (the order the script table publishes them in).
const PolicyName g_PolicyNames[BaseNPC::NUM_POLICY_NAMES] = {
    {"EVENT_RAISE_WEAPON", 0x100},
    {"EVENT_READY_TO_FIRE", 0x101},
    {"EVENT_RELOAD_WEAPON", 0x102},
    {"EVENT_HIDE_WEAPON", 0x103},
    {"EVENT_CANCEL_READY_TO_FIRE", 0x104},
    {"EVENT_WEAPON_CLOSEOBJECT", 0x105},
    {"EVENT_CUSTOM_ANIMATION", 0x205},
    {"EVENT_ANIMATION_COMMAND", 0x206},
    {"EVENT_STOP_CUSTOM_ANIMATION", 0x207},
    {"EVENT_CUSTOM_ANIMATION_EVENT", 0x208},
    {"EVENT_PLAY_IDLE_ANIMATION", 0x209},
    {"EVENT_PICKUP_ITEM", 0x410},
    {"EVENT_DROP_ITEM", 0x411},
    {"EVENT_BLEND_POSITION", 0x500},
    {"STAND_POLICY_IDLE", 0x10001},
    {"STAND_POLICY_NORMAL", 0x10002},
    {"STAND_POLICY_KNEEL", 0x10003},
    {"MOVE_POLICY_IDLE", 0x20001},
    {"MOVE_POLICY_WALK", 0x20002},
    {"MOVE_POLICY_RUN", 0x20003},
    {"MOVE_POLICY_CROUCH", 0x20004},
    {"MOVE_POLICY_WALK_BACKWARD", 0x20005},
    {"MOVE_POLICY_STRAFE", 0x20006},
    {"MOVE_POLICY_WAIT", 0x20007},
    {"MOVE_POLICY_CUSTOM", 0x20008},
    {"MOVE_POLICY_FAST_STRAFE", 0x20009},
    {"MOVE_POLICY_RUN_BACKWARD", 0x2000a},
    {"MOVE_POLICY_RUN_CROUCH", 0x2000b},
    {"STRAFE_POLICY_LEFT", 0x30001},
    {"STRAFE_POLICY_RIGHT", 0x30002},
    {"STRAFE_POLICY_IDLE", 0x30003},
    {"BODY_POLICY_SIMPLE_STANDING", 0x40001},
    {"BODY_POLICY_SIMPLE_MOVEMENT", 0x40002},
    {"BODY_POLICY_SIMPLE_FIRING", 0x40003},
    {"BODY_POLICY_MOVEMENT_FIRING", 0x40004},
    {"BODY_POLICY_POSITION_FIRING", 0x40005},
    {"BODY_POLICY_SIMPLE_ROTATION", 0x40006},
    {"BODY_POLICY_SCRIPT_STAND", 0x40007},
    {"BODY_POLICY_TURN_ENEMY_LOCKED_LIMIT", 0x40008},
    {"BODY_POLICY_TURN_ENEMY_LOCKED", 0x40009},
    {"BODY_POLICY_TURN_OBJECT", 0x4000a},
    {"BODY_PITCH_POLICY_IGNORE_ENEMY", 0x50001},
    {"BODY_PITCH_POLICY_WATCH_ENEMY", 0x50002},
    {"BODY_PITCH_POLICY_HIT_DEFEND", 0x50003},
    {"BODY_PITCH_POLICY_HIT_DEFEND_2", 0x50004},
    {"HEAD_POLICY_DEFAULT", 0x60001},
    {"HEAD_POLICY_FROM_BODY_DIRECTION", 0x60002},
    {"HEAD_POLICY_FROM_TARGET", 0x60003},
    {"HEAD_POLICY_FROM_ENEMY", 0x60004},
    {"HEAD_POLICY_FROM_SCRIPT", 0x60005},
    {"HEAD_POLICY_FROM_ENEMY_ALWAYS", 0x60006},
    {"HEAD_POLICY_FROM_OBJECT", 0x60007},
    {"HEAD_POLICY_FROM_WEAPON", 0x60008},
    {"HEAD_POLICY_FROM_ENEMY_SEE_ONLY", 0x60009},
    {"HEAD_POLICY_HIT_DEFEND", 0x6000a},
    {"HEAD_POLICY_HIT_DEFEND_2", 0x6000b},
    {"MOVETYPE_POLICY_IDLE", 0x70001},
    {"MOVETYPE_POLICY_PATH", 0x70002},
    {"MOVETYPE_POLICY_FOLLOW", 0x70003},
    {"MOVETYPE_POLICY_ARRIVE", 0x70004},
    {"FIRE_POLICY_IDLE", 0x80001},
    {"FIRE_POLICY_NEUTRAL", 0x80002},
    {"FIRE_POLICY_AGGRESIVE", 0x80003},
    {"FIRE_POLICY_WAIT", 0x80004},
    {"FIRE_POLICY_READY_TO_FIRE", 0x80005},
    {"FIRE_POLICY_ATTENTIVE", 0x80006},
    {"FIRE_POLICY_AGGRESIVE_DYNAMIC", 0x80007},
    {"FIRE_POLICY_AGGRESIVE_CUSTOM", 0x80008},
    {"FIRE_POLICY_ATTENTIVE_CLOSEOBJECT", 0x80009},
    {"FIRE_POLICY_SCRIPT_SHOOT", 0x8000a},
};

// ModeFromName returns an index into this array as the mode number, so the order must follow the
// MODE_ constants. A name left out would leave a null pointer at the end for strcmp to read.
const char* const g_ModeNames[BaseNPC::MODE_NUMBER] = {
    "MODE_CAN_OPEN_LOCK_DOOR",
    "MODE_IGNORE_PATH_DELTA_MUST_WAIT",
    "MODE_FORCE_MOVE",
    "MODE_DOOR_ALARM",
    "MODE_MANUAL_RELOAD",
    "MODE_VIRTUAL_RELOAD",
    "MODE_LIMITED_FOLLOW",
    "MODE_WALK_ON_PATH_END",
    "MODE_IGNORE_OBSTACLES",
    "MODE_USE_WAIT_ON_PATH_END",
    "MODE_TURN_ANIMATION_DISABLED",
    "MODE_CUSTOM_MOVE_DIRECTION",
    "MODE_FAST_TURN",
    "MODE_NPCSAFE_TARGET_POSITION",
    "MODE_FAST_TRANSITION_OUT",
    "MODE_MAGAZINE_RELOAD",
};

// The name table keys: at most 47 characters of text, compared byte by byte.
using PolicyKey = FixString<47>;
struct KeyLess
{
    // The order is by byte value, so the lookup is case-sensitive. Two keys with the same text
    // compare as equal, which is what lets find match a key built from a caller's string.
    bool operator()(const PolicyKey& a, const PolicyKey& b) const
    {
        return std::strcmp(a.Get(), b.Get()) < 0;
    }
};

// The start-up tables: built once by this object's constructor, read-only afterwards.
struct PolicyTables
{
    // The keys are copies of the text, while nameByPolicy keeps pointers to the literals in
    // g_PolicyNames.
    std::map<PolicyKey, uint32_t, KeyLess> byName;
    std::map<uint32_t, const char*> nameByPolicy;
    // Row is the move being left, column the move being entered, both by the word's low half minus
    // 1. Pairs that are not set keep 0, meaning no hold beyond the instant of the last change.
    float moveHoldTime[16][16] = {};

    PolicyTables()
    {
        for (const PolicyName& entry : g_PolicyNames)
        {
            // emplace does not overwrite: if two entries shared a name or a word, the first one
            // listed would stay.
            byName.emplace(PolicyKey(entry.name), entry.word);
            nameByPolicy.emplace(entry.word, entry.name);
        }
        // Takes whole policy words and keeps their low halves: run (0x20003) to run backward
        // (0x2000a) lands in row 2, column 9. Nothing checks the range here, so the low halves
        // must lie in 1..16.
        auto set = [this](uint32_t from, uint32_t to, float seconds)
        { moveHoldTime[(from & 0xFFFF) - 1][(to & 0xFFFF) - 1] = seconds; };
        // Each direction is a separate entry and the table is not symmetric: run to crouch holds
        // for 0.2, while crouch to run is not set and stays 0.
        const uint32_t run = BaseNPC::MOVE_POLICY_RUN, runBack = BaseNPC::MOVE_POLICY_RUN_BACKWARD,
                       runCrouch = BaseNPC::MOVE_POLICY_RUN_CROUCH,
                       fastStrafe = BaseNPC::MOVE_POLICY_FAST_STRAFE;
        set(run, runBack, 0.2f);
        set(run, runCrouch, 0.2f);
        set(run, fastStrafe, 0.2f);
        set(run, BaseNPC::MOVE_POLICY_CROUCH, 0.2f);
        set(runBack, run, 0.2f);
        set(runCrouch, run, 0.2f);
        set(fastStrafe, run, 0.2f);
        set(fastStrafe, runBack, 0.2f);
        set(fastStrafe, runCrouch, 0.2f);
        set(runBack, fastStrafe, 0.2f);
        set(runCrouch, fastStrafe, 0.2f);
        set(BaseNPC::MOVE_POLICY_WAIT, run, 0.2f);
        set(BaseNPC::MOVE_POLICY_CUSTOM, run, 0.2f);
        set(run, BaseNPC::MOVE_POLICY_WALK, 1.0f);
        set(BaseNPC::MOVE_POLICY_WALK, run, 1.0f);
    }
};

const PolicyTables& Tables()
{
    // Built on the first call and shared by all later ones. The language guarantees a single
    // construction even if two threads arrive together.
    static const PolicyTables tables;
    return tables;
}
// Built before any level loads.
[[maybe_unused]] const PolicyTables& g_PolicyTablesAtStartUp = Tables();

uint32_t GroupOf(uint32_t policy)
{
    // The high half is the group, the low half the value inside it: 0x20003 gives group 2. The
    // EVENT_ words, such as 0x410, give group 0.
    return (policy & 0xFFFF0000u) >> 16;
}

bool IsGroupValid(int32_t group)
{
    // Slot 0 exists in the policy arrays but belongs to no group, so group 0 is refused here
    // although the loops over the arrays start at 0.
    return group >= 1 && group < BaseNPC::LAST_POLICY;
}

// The word checks of a policy request: a zero half or a group that the word does not carry is
// reported, and the word is stored as given. False for a group outside 1..9: there is no slot.
bool CheckPolicyRequest(int32_t group, uint32_t policy)
{
    // The only check that blocks a request, because the group is used as an array index by the
    // callers.
    if (!IsGroupValid(group))
    {
        LogWarning("WARNING: Policy 0x%x refused: its group %d lies outside 1..9", policy, group);
        return false;
    }
    // Both halves must be non-zero for a well-formed word: 0x410 and 0x20000 each trigger this
    // warning. The request still goes ahead, as it does for a word of another group.
    if ((policy & 0xFFFF0000u) == 0 || (policy & 0x0000FFFFu) == 0)
        LogWarning("WARNING: Policy 0x%x has an empty half", policy);
    else if (GroupOf(policy) != uint32_t(group))
        LogWarning("WARNING: Policy 0x%x does not belong to group %d", policy, group);
    return true;
}

bool IsStrafeMove(uint32_t move)
{
    // The group is part of the word, so this can be asked of a word of any group: only the two
    // move words match.
    return move == BaseNPC::MOVE_POLICY_STRAFE || move == BaseNPC::MOVE_POLICY_FAST_STRAFE;
}

// An optional point in its 16-byte save form: the flag as a 32-bit word, then the three floats.
struct OptionalPointItem
{
    // Points into the record being saved or loaded and does not own it. Reading writes through it,
    // so the record must outlive the Serialize call.
    OptionalVector3* point;
};

} // namespace

namespace utility
{
template <> struct SerializeAdapterObject<OptionalPointItem> : PlainAdapterBase<OptionalPointItem>
{
    // 4 bytes of flag plus 3 floats of 4 bytes. It must agree with what Write and Read move
    // through the stream.
    static constexpr uint32_t kSize = 16;
    static bool Write(ISave* s, char*, const OptionalPointItem& v, IManager*, uint32_t)
    {
        const OptionalVector3& p = *v.point;
        // The chain stops at the first failed write and reports false. The floats are written even
        // when the flag is 0, so the item has one fixed size.
        return s->WriteDword(p.bInit ? 1u : 0u) && s->WriteFloat(p.v.x) && s->WriteFloat(p.v.y) &&
               s->WriteFloat(p.v.z);
    }
    static bool Read(ILoad* l, char* e, OptionalPointItem& v, IManager*, uint32_t)
    {
        uint32_t flag = 0;
        // Everything is read into locals first, so a short read leaves the point untouched.
        float xyz[3];
        if (!l->ReadDword(flag) || !ReadFloatsInto(l, xyz, 3))
        {
            SafeStrCopy(e, "Save load error: optional point", SERIALIZER_ERROR_TEXT_SIZE);
            return false;
        }
        // Only the low byte is the flag; the rest was padding.
        v.point->bInit = (flag & 0xFF) != 0;
        // The coordinates are taken over even when the flag is off, matching what Write stored.
        v.point->v = Vector3(xyz[0], xyz[1], xyz[2]);
        return true;
    }
};
} // namespace utility

const BaseNPC::PolicyName& BaseNPC::GetPolicyNameByIndex(uint32_t i)
{
    // An index past the end yields the first entry instead of reading outside the array. The
    // caller cannot tell the two apart, so a loop must stop at NUM_POLICY_NAMES by itself.
    return g_PolicyNames[i < NUM_POLICY_NAMES ? i : 0];
}

float BaseNPC::GetMovePolicyHoldTime(uint32_t fromValue, uint32_t toValue)
{
    // Expects the low halves, not whole words: (3, 2), run to walk, gives 1.0, while 0x20003 is
    // out of range and gives 0.
    if (fromValue < 1 || fromValue > 16 || toValue < 1 || toValue > 16)
        return 0.0f;
    return Tables().moveHoldTime[fromValue - 1][toValue - 1];
}

// ---- PolicyStatus ----------------------------------------------------------------------------

BaseNPC::PolicyStatus::PolicyStatus()
    : dwStatusKind(STATUS_STAND), dwPolicy{}, pTarget(nullptr), fBodyAngle(0.0f), pPath(nullptr),
      dwPolicyMask(0xFFFFFFFFu)
{
    // The initialiser list has zeroed the array, so slots not named below, such as slot 0, stay 0.
    // The full mask marks the defaults of every group as present.
    dwPolicy[STAND_POLICY] = STAND_POLICY_NORMAL;
    dwPolicy[MOVE_POLICY] = MOVE_POLICY_IDLE;
    dwPolicy[STRAFE_POLICY] = STRAFE_POLICY_LEFT;
    dwPolicy[BODY_POLICY] = BODY_POLICY_SIMPLE_STANDING;
    dwPolicy[BODY_PITCH_POLICY] = BODY_PITCH_POLICY_IGNORE_ENEMY;
    dwPolicy[HEAD_POLICY] = HEAD_POLICY_DEFAULT;
    dwPolicy[MOVETYPE_POLICY] = MOVETYPE_POLICY_IDLE;
    dwPolicy[FIRE_POLICY] = FIRE_POLICY_ATTENTIVE;
}

// pPath must be null before the assignment runs, because SetPath releases whatever pointer it
// finds there.
BaseNPC::PolicyStatus::PolicyStatus(const PolicyStatus& other) : pPath(nullptr)
{
    *this = other;
}

BaseNPC::PolicyStatus& BaseNPC::PolicyStatus::operator=(const PolicyStatus& other)
{
    if (this == &other)
        return *this;
    dwStatusKind = other.dwStatusKind;
    std::memcpy(dwPolicy, other.dwPolicy, sizeof(dwPolicy));
    pTarget = other.pTarget;
    vTargetOffset = other.vTargetOffset;
    vArrivePoint = other.vArrivePoint;
    vFromPoint = other.vFromPoint;
    fBodyAngle = other.fBodyAngle;
    // Goes through SetPath and not a plain copy, since each record holds its own reference to the
    // path and gives it back in its destructor.
    SetPath(other.pPath);
    dwPolicyMask = other.dwPolicyMask;
    return *this;
}

BaseNPC::PolicyStatus::~PolicyStatus()
{
    SetPath(nullptr);
}

void BaseNPC::PolicyStatus::SetPolicy(int32_t group, uint32_t policy)
{
    if (!CheckPolicyRequest(group, policy))
        return;
    dwPolicy[group] = policy;
    // Marks the group as filled in, so that SetPolicyStatus applies it: group 2 raises bit 0x4.
    // Words stored with a warning raise their bit too.
    dwPolicyMask |= 1u << uint32_t(group);
}

void BaseNPC::PolicyStatus::SetPath(IPath* path)
{
    // Setting the same path again must not change its reference count.
    if (path == pPath)
        return;
    if (path != nullptr)
        path->AddRef();
    // The new reference is taken and stored before the old one is released, so the record never
    // holds a pointer it has already given up.
    IPath* old = pPath;
    pPath = path;
    if (old != nullptr)
        IPath::Release(old);
}

namespace
{
// The items of the record, one pass for both directions. The path goes by its index at the path
// manager (VESK_INVALID for none): a loaded index names one of the manager's loaded paths.
template <class Status> void PolicyStatusPass(utility::SerializerEx& s, Status& status, IManager* manager)
{
    // Stays null without a manager. A record without a path can still be saved and loaded then.
    auto* paths = manager != nullptr ? GetComponentAs<INpcPathTable>(manager, COMPONENT_PATH_MANAGER) : nullptr;
    s.Serialize(status.dwStatusKind);
    uint32_t count = BaseNPC::LAST_POLICY;
    // The number of policy slots is stored ahead of the words. A record with a different count is
    // rejected on load, before its words could be read into the wrong slots.
    s.Serialize(count);
    if (s.IsLoading() && count != uint32_t(BaseNPC::LAST_POLICY))
    {
        s.SetError("Save load error: policy count");
        return;
    }
    for (uint32_t& word : status.dwPolicy)
        s.Serialize(word);
    OptionalPointItem arrive{&status.vArrivePoint};
    s.Serialize(arrive);
    OptionalPointItem offset{&status.vTargetOffset};
    s.Serialize(offset);
    s.Serialize(status.fBodyAngle);
    uint32_t pathId = VESK_INVALID;
    // When saving, the path pointer is turned into an index. A path the manager does not know is
    // saved as VESK_INVALID after a warning, so the save succeeds but the path is lost on load.
    if (!s.IsLoading() && status.pPath != nullptr)
    {
        const int32_t index = paths != nullptr ? paths->GetPathIndex(status.pPath) : -1;
        if (index < 0)
            LogWarning("WARNING: Can't find path <0x%X> at path manager", uint32_t(index));
        else
            pathId = uint32_t(index);
    }
    s.Serialize(pathId);
    // After a read error pathId cannot be relied on, so the path is looked up only while no error
    // is set.
    if (s.IsLoading() && !s.HasError())
    {
        IPath* path = nullptr;
        if (pathId != VESK_INVALID)
        {
            // The index comes from the save data, so it is checked against the path count before
            // use. An unknown index makes the whole load fail, unlike the saving side, which only
            // warns.
            path = paths != nullptr && pathId < paths->GetPathCount() ? paths->GetPath(int32_t(pathId)) : nullptr;
            if (path == nullptr)
            {
                LogWarning("WARNING: Can't find path <0x%X> at path manager", pathId);
                s.SetError("Loaded object is incorrect");
            }
        }
        // Also needed when the path is null: the record being loaded starts as a copy of the old
        // one and would otherwise keep the old path.
        status.SetPath(path);
    }
    // The sequence of Serialize calls is the layout of the record. Moving, adding or removing one
    // makes existing saves unreadable unless the version is handled.
    s.Serialize(status.dwPolicyMask);
    utility::ObjectItem target{&status.pTarget};
    s.Serialize(target);
    OptionalPointItem from{&status.vFromPoint};
    s.Serialize(from);
}
} // namespace

bool BaseNPC::PolicyStatus::Save(ISave* stream, IManager* manager) const
{
    if (stream == nullptr)
        return false;
    utility::SerializerEx s(manager);
    if (!s.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    // The shared pass takes a record it may write to, while Save is const, so it works on a copy.
    // The copy holds its own path reference until the end of the function.
    PolicyStatus copy(*this);
    PolicyStatusPass(s, copy, manager);
    return !s.HasError();
}

bool BaseNPC::PolicyStatus::Load(ILoad* stream, IManager* manager)
{
    if (stream == nullptr)
        return false;
    utility::SerializerEx s(manager);
    if (!s.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    // Read into a copy: a broken record leaves this one as it was.
    PolicyStatus loaded(*this);
    // The same pass as in Save, now reading, because Begin was given the load stream.
    PolicyStatusPass(s, loaded, manager);
    if (s.HasError())
        return false;
    *this = loaded;
    return true;
}

// ---- requests and tests ----------------------------------------------------------------------

void BaseNPC::SetPolicy(int32_t group, uint32_t policy)
{
    if (!CheckPolicyRequest(group, policy))
        return;
    // Only records the request. m_Status keeps the old word until ApplyNewPolicies makes the new
    // one current.
    m_NewPolicy[group] = policy;
    // The flag is raised but not lowered here: asking for the current word again leaves it set
    // until SyncPendingFlags recomputes it.
    if (policy != m_Status.dwPolicy[group])
        m_dwFlag |= F_POLICY_CHANGED;
    // While a base move is remembered, a newly requested real move replaces it, so LeaveStatus
    // restores the latest choice. Wait and idle are interruptions and do not replace it.
    if (group == MOVE_POLICY && m_dwBaseMovePolicy != MOVE_POLICY_IDLE && policy != MOVE_POLICY_WAIT &&
        policy != MOVE_POLICY_IDLE)
        m_dwBaseMovePolicy = policy;
}

void BaseNPC::SetPolicyKeepingBaseMove(int32_t group, uint32_t policy)
{
    if (!CheckPolicyRequest(group, policy))
        return;
    m_NewPolicy[group] = policy;
    if (policy != m_Status.dwPolicy[group])
        m_dwFlag |= F_POLICY_CHANGED;
    // Remembers the current move only if none is remembered yet. Running and asked to wait, the
    // NPC keeps run as base move; a second such request does not overwrite it.
    if (group == MOVE_POLICY && m_dwBaseMovePolicy == MOVE_POLICY_IDLE)
    {
        const uint32_t current = m_Status.dwPolicy[MOVE_POLICY];
        if (GroupOf(current) != uint32_t(MOVE_POLICY))
            LogWarning("WARNING: The current move policy 0x%x is not a move word", current);
        else if (current != MOVE_POLICY_WAIT && current != MOVE_POLICY_IDLE)
            m_dwBaseMovePolicy = current;
    }
}

bool BaseNPC::IsPolicy(uint32_t policy) const
{
    // Tests the current word, not the requested one: a policy just passed to SetPolicy does not
    // answer true until it has been applied. EVENT_ words have group 0 and always end in the
    // warning.
    const uint32_t group = GroupOf(policy);
    if (!IsGroupValid(int32_t(group)))
    {
        LogWarning("WARNING: Policy 0x%x has no group 1..9", policy);
        return false;
    }
    return m_Status.dwPolicy[group] == policy;
}

BaseNPC::PolicyStatus BaseNPC::GetPolicyStatus() const
{
    PolicyStatus copy(m_Status);
    // The full mask makes the copy a complete snapshot: handed back to SetPolicyStatus, none of
    // its groups is skipped for want of a mask bit.
    copy.dwPolicyMask = 0xFFFFFFFFu;
    return copy;
}

void BaseNPC::SetPolicyStatus(const PolicyStatus& status)
{
    // The kind is a request like the policies. Asking for the kind the NPC already has withdraws a
    // change that was still pending.
    m_NewStatusKind = status.dwStatusKind;
    if (m_NewStatusKind != m_Status.dwStatusKind)
        m_dwFlag |= F_STATUS_CHANGED;
    else
        m_dwFlag &= ~F_STATUS_CHANGED;

    if (status.dwStatusKind == STATUS_STAND)
    {
        if (status.HasPolicyFlag(STAND_POLICY))
            SetPolicy(STAND_POLICY, status.dwPolicy[STAND_POLICY]);
    }
    else if (status.dwStatusKind == STATUS_MOVE)
    {
        // A missing mask bit is only reported. Both words are requested below whatever the mask
        // says.
        if (!status.HasPolicyFlag(MOVE_POLICY) || !status.HasPolicyFlag(MOVETYPE_POLICY))
            LogWarning("WARNING: A moving status without its move or movetype policy");
        SetPolicy(MOVE_POLICY, status.dwPolicy[MOVE_POLICY]);
        SetPolicy(MOVETYPE_POLICY, status.dwPolicy[MOVETYPE_POLICY]);
        // Each movetype uses its own part of the record: the path, the arrive point, or the target
        // with its offset. The other parts are ignored.
        switch (status.dwPolicy[MOVETYPE_POLICY])
        {
        case MOVETYPE_POLICY_PATH:
            SetPath(status.pPath);
            break;
        case MOVETYPE_POLICY_ARRIVE:
            SetTurnTarget(status.vArrivePoint.Get());
            break;
        case MOVETYPE_POLICY_FOLLOW:
            SetFollowTarget(status.pTarget, status.vTargetOffset.Get());
            break;
        default:
            break;
        }
    }

    if (status.HasPolicyFlag(HEAD_POLICY))
        SetPolicy(HEAD_POLICY, status.dwPolicy[HEAD_POLICY]);
    if (status.HasPolicyFlag(BODY_POLICY))
    {
        const uint32_t body = status.dwPolicy[BODY_POLICY];
        SetPolicy(BODY_POLICY, body);
        // These three body policies take their angle from the record. The angle goes straight into
        // the current status, while the body word itself waits to be applied.
        if (body == BODY_POLICY_POSITION_FIRING || body == BODY_POLICY_SIMPLE_ROTATION ||
            body == BODY_POLICY_SCRIPT_STAND)
            m_Status.fBodyAngle = status.fBodyAngle;
    }
    if (status.HasPolicyFlag(BODY_PITCH_POLICY))
        SetPolicy(BODY_PITCH_POLICY, status.dwPolicy[BODY_PITCH_POLICY]);
    if (status.HasPolicyFlag(FIRE_POLICY))
        SetPolicy(FIRE_POLICY, status.dwPolicy[FIRE_POLICY]);
}

void BaseNPC::SetStatusKind(uint32_t kind)
{
    // Together with the flag below this can also cancel: with the NPC standing and a move pending,
    // asking for stand clears F_STATUS_CHANGED.
    m_NewStatusKind = kind;
    if (m_Status.dwStatusKind != kind)
        m_dwFlag |= F_STATUS_CHANGED;
    else
        m_dwFlag &= ~F_STATUS_CHANGED;
}

void BaseNPC::SetDefaultPolicies()
{
    SetStatusKind(STATUS_STAND);
    SetPolicy(STAND_POLICY, STAND_POLICY_NORMAL);
    SetPolicy(BODY_POLICY, BODY_POLICY_SIMPLE_STANDING);
    // The word is read once from the current status, which SetPolicy does not change, so at most
    // one of the three tests matches. Any other fire policy is left as it is.
    const uint32_t fire = m_Status.dwPolicy[FIRE_POLICY];
    if (fire == FIRE_POLICY_AGGRESIVE)
        SetPolicy(FIRE_POLICY, FIRE_POLICY_ATTENTIVE);
    if (fire == FIRE_POLICY_SCRIPT_SHOOT)
        SetPolicy(FIRE_POLICY, FIRE_POLICY_NEUTRAL);
    if (fire == FIRE_POLICY_AGGRESIVE_DYNAMIC)
        SetPolicy(FIRE_POLICY, FIRE_POLICY_ATTENTIVE);
    SetPolicy(HEAD_POLICY, HEAD_POLICY_DEFAULT);
    SetPolicy(BODY_PITCH_POLICY, BODY_PITCH_POLICY_IGNORE_ENEMY);
    StopCustomAnimation(0.1f);
}

bool BaseNPC::Stand()
{
    m_NewStatusKind = STATUS_STAND;
    if (m_Status.dwStatusKind != STATUS_STAND)
        m_dwFlag |= F_STATUS_CHANGED;
    else
        m_dwFlag &= ~F_STATUS_CHANGED;
    // Only the idle stand is replaced; a kneeling NPC keeps its kneel.
    if (m_Status.dwPolicy[STAND_POLICY] == STAND_POLICY_IDLE)
        SetPolicy(STAND_POLICY, STAND_POLICY_NORMAL);
    // Body policies that belong to moving make no sense once the NPC stands, so they fall back to
    // simple standing. Others, such as position firing, are kept.
    const uint32_t body = m_Status.dwPolicy[BODY_POLICY];
    if (body == BODY_POLICY_MOVEMENT_FIRING || body == BODY_POLICY_SIMPLE_MOVEMENT)
        SetPolicy(BODY_POLICY, BODY_POLICY_SIMPLE_STANDING);
    return true;
}

// ---- names and modes ---------------------------------------------------------------------------

int32_t BaseNPC::ModeFromName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < MODE_NUMBER; ++i)
        if (std::strcmp(g_ModeNames[i], name) == 0)
            return i;
    // SetMode ignores -1, so an unknown name can be passed on without a check.
    return -1;
}

uint32_t BaseNPC::PolicyFromName(const char* name)
{
    // A name that does not fit the table's 47 characters names no constant.
    if (name == nullptr || std::strlen(name) >= 48)
        return VESK_INVALID;
    const auto& byName = Tables().byName;
    // The length was tested first because the key holds at most 47 characters. VESK_INVALID is not
    // a word of the table, so it cannot be confused with a found policy.
    auto it = byName.find(PolicyKey(name));
    return it != byName.end() ? it->second : VESK_INVALID;
}

void BaseNPC::SetMode(int32_t mode, bool on)
{
    // The mode bits are spread over the NPC's own flag word and those of its fire and body parts;
    // this helper serves the first, the next one the other two.
    auto flag = [this, on](uint32_t bit) { m_dwFlag = on ? (m_dwFlag | bit) : (m_dwFlag & ~bit); };
    auto bits = [on](uint32_t& word, uint32_t bit) { word = on ? (word | bit) : (word & ~bit); };
    switch (mode)
    {
    case MODE_CAN_OPEN_LOCK_DOOR:
        flag(F_CAN_OPEN_LOCK_DOOR);
        break;
    case MODE_IGNORE_PATH_DELTA_MUST_WAIT:
        flag(F_IGNORE_PATH_DELTA_MUST_WAIT);
        break;
    case MODE_FORCE_MOVE:
        flag(F_FORCE_MOVE);
        break;
    case MODE_DOOR_ALARM:
        flag(F_DOOR_ALARM);
        break;
    case MODE_MANUAL_RELOAD:
        bits(m_Impl->fire.m_Flags, Fire::F_MANUAL_RELOAD);
        break;
    case MODE_VIRTUAL_RELOAD:
        bits(m_Impl->fire.m_Flags, Fire::F_VIRTUAL_RELOAD);
        break;
    case MODE_LIMITED_FOLLOW:
        flag(F_LIMITED_FOLLOW);
        break;
    case MODE_WALK_ON_PATH_END:
        flag(F_WALK_ON_PATH_END);
        break;
    case MODE_IGNORE_OBSTACLES:
        flag(F_IGNORE_OBSTACLES);
        break;
    case MODE_USE_WAIT_ON_PATH_END:
        // The bit says the opposite: set while the NPC does not wait at the path's end.
        m_dwFlag = on ? (m_dwFlag & ~F_NO_WAIT_ON_PATH_END) : (m_dwFlag | F_NO_WAIT_ON_PATH_END);
        break;
    case MODE_TURN_ANIMATION_DISABLED:
        bits(m_Impl->body.m_Flags, Body::F_NO_TURN_ANIMATION);
        break;
    case MODE_CUSTOM_MOVE_DIRECTION:
        flag(F_CUSTOM_MOVE_DIRECTION);
        break;
    case MODE_FAST_TURN:
        bits(m_Impl->body.m_Flags, Body::F_FAST_TURN);
        break;
    case MODE_NPCSAFE_TARGET_POSITION:
        flag(F_NPCSAFE_TARGET_POSITION);
        break;
    case MODE_FAST_TRANSITION_OUT:
        flag(F_FAST_TRANSITION_OUT);
        // Switching the mode on also raises bit 0 of RebuildFlags. Switching it off does not take
        // that bit back.
        if (on)
            m_AnimationState.RebuildFlags |= 1;
        break;
    case MODE_MAGAZINE_RELOAD:
        bits(m_Impl->fire.m_Flags, Fire::F_MAGAZINE_RELOAD);
        break;
    default:
        break;
    }
}

// ---- making requests current ---------------------------------------------------------------------

void BaseNPC::MakeCurrent(int32_t group, uint32_t policy)
{
    m_Status.dwPolicy[group] = policy;
    // ApplyNewPolicies measures the hold time from this moment, so a word written to m_Status
    // without going through here would not be held.
    m_Impl->PolicyTimers[group].Start();
}

bool BaseNPC::IsPolicyGroupAllowed(int32_t group) const
{
    // With a status change pending nothing is barred, so the groups of the coming status can be
    // switched before the NPC enters it.
    if ((m_dwFlag & F_STATUS_CHANGED) != 0 || m_Status.dwStatusKind == STATUS_NONE)
        return true;
    // A standing NPC cannot switch its move policy, and a moving one cannot switch its stand
    // policy.
    if (m_Status.dwStatusKind == STATUS_STAND)
        return group != MOVE_POLICY;
    if (m_Status.dwStatusKind == STATUS_MOVE)
        return group != STAND_POLICY;
    LogWarning("WARNING: NPC status kind %u is unknown", m_Status.dwStatusKind);
    return true;
}

bool BaseNPC::ApplyNewPolicies(uint32_t mask)
{
    // Groups are handled in ascending order, so the strafe group (3) already sees a move word
    // (group 2) that became current in this same pass.
    for (int32_t g = 0; g < LAST_POLICY; ++g)
    {
        if ((mask & (1u << uint32_t(g))) == 0)
            continue;
        const uint32_t from = m_Status.dwPolicy[g];
        const uint32_t to = m_NewPolicy[g];
        if (from == to)
            continue;

        // Switches that need neither an animation nor a wait: the group is not in use by the
        // status kind the NPC is in or heading for.
        bool immediate = false;
        // While the NPC is not heading for a move, its move word has no visible effect and may
        // change at once; the stand word likewise. The strafe direction counts only during a
        // strafe move that is under way or about to start.
        if (g == MOVE_POLICY)
            immediate = m_NewStatusKind != STATUS_MOVE;
        else if (g == STAND_POLICY)
            immediate = m_NewStatusKind != STATUS_STAND;
        else if (g == STRAFE_POLICY)
            immediate = !(IsStrafeMove(m_Status.dwPolicy[MOVE_POLICY]) &&
                          (m_Status.dwStatusKind != STATUS_STAND || m_NewStatusKind == STATUS_MOVE));
        if (immediate)
        {
            MakeCurrent(g, to);
            continue;
        }

        if ((from & 0xFFFF0000u) != (to & 0xFFFF0000u))
            LogWarning("WARNING: Policy change 0x%x -> 0x%x crosses groups", from, to);
        // Moves take their hold from the table, all other groups 0.5. Run to walk asked 0.6 after
        // the last move change is put off, at 1.1 it goes through.
        const float hold = g == MOVE_POLICY ? GetMovePolicyHoldTime(from & 0xFFFF, to & 0xFFFF) : 0.5f;
        const utility::Timer& timer = m_Impl->PolicyTimers[g];
        // The comparison includes equality, so even a hold of 0 puts off a second change in the
        // same instant. A timer that was never started holds nothing back.
        if (timer.IsActive() && timer.GetTime() <= hold)
            continue;
        if (!IsPolicyGroupAllowed(g))
            continue;

        if (IsStrafeMove(to))
        {
            // A strafe is animated by its direction, so the requested strafe word is started, not
            // the move word. If that fails, both groups stay pending.
            if (!StartPolicyAnimation(m_NewPolicy[STRAFE_POLICY]))
                continue;
            MakeCurrent(g, to);
            // Move and direction become current together. The strafe group then finds nothing left
            // to do when its turn comes in this loop.
            MakeCurrent(STRAFE_POLICY, m_NewPolicy[STRAFE_POLICY]);
            continue;
        }
        if (from == STAND_POLICY_KNEEL)
        {
            // Leaving the kneel holds custom animations back a little longer.
            utility::LimitedTimer& delay = m_Impl->CustomAnimationDelay;
            float remaining = 0.0f;
            // The time left must be read before the timer is started again. With a limit of 1.0
            // and 0.4 elapsed, 0.6 remains and the new limit becomes 0.85.
            if (delay.IsActive() && !delay.IsExpired())
                remaining = delay.GetLimit() - delay.GetTime();
            delay.Start();
            delay.SetLimit(remaining + 0.25f);
        }
        // A refused animation leaves the request pending, and the next call tries again.
        if (!StartPolicyAnimation(to))
            continue;
        MakeCurrent(g, to);
    }
    // Checks the outcome afresh, since the loop can leave a group pending at several points. True
    // means every group in the mask is current; groups outside it are not considered.
    for (int32_t g = 0; g < LAST_POLICY; ++g)
        if ((mask & (1u << uint32_t(g))) != 0 && m_Status.dwPolicy[g] != m_NewPolicy[g])
            return false;
    return true;
}

bool BaseNPC::LeaveStatus()
{
    // Cleans up after the current kind while m_Status still names it. Setting the new kind is left
    // to the caller.
    switch (m_Status.dwStatusKind)
    {
    case STATUS_STAND:
        m_dwFinishRoomId = VESK_INVALID;
        break;
    case STATUS_MOVE:
        if (m_Actor->HasFlag(BaseActor::F_RUN))
            m_Actor->SetRunning(false);
        // The stance is matched to the requested stand policy only when the NPC is about to stand:
        // kneel becomes a crouch, normal an upright stand. Nothing is called if the actor already
        // has that stance.
        if (m_NewStatusKind == STATUS_STAND)
        {
            const uint32_t stand = m_NewPolicy[STAND_POLICY];
            const bool crouching = m_Actor->m_StandType == STAND_CROUCH;
            if (stand == STAND_POLICY_KNEEL && !crouching)
                m_Actor->SetStandType(STAND_CROUCH);
            else if (stand == STAND_POLICY_NORMAL && crouching)
                m_Actor->SetStandType(STAND_STAND);
        }
        if (m_dwBaseMovePolicy != MOVE_POLICY_IDLE)
        {
            // Requests the remembered move again, so an interruption such as wait does not outlast
            // the status. The word must be passed on before the next line resets it to idle.
            SetPolicy(MOVE_POLICY, m_dwBaseMovePolicy);
            m_dwBaseMovePolicy = MOVE_POLICY_IDLE;
        }
        m_dwFinishRoomId = VESK_INVALID;
        break;
    case STATUS_NONE:
        break;
    default:
        LogWarning("WARNING: NPC status kind %u is unknown", m_Status.dwStatusKind);
        break;
    }
    m_Impl->StatusTimer.Stop();
    return true;
}

Vector3 BaseNPC::GetBodyDirection(const Vector3& dir) const
{
    uint32_t w = m_Status.dwPolicy[MOVE_POLICY];
    // A waiting NPC is turned by the move it interrupted, so one that was walking backward does
    // not swing round while it waits.
    if (w == MOVE_POLICY_WAIT && m_dwBaseMovePolicy != MOVE_POLICY_IDLE)
        w = m_dwBaseMovePolicy;
    switch (w)
    {
    case MOVE_POLICY_WALK_BACKWARD:
    case MOVE_POLICY_RUN_BACKWARD:
        return Vector3(-dir.x, -dir.y, -dir.z);
    case MOVE_POLICY_STRAFE:
    case MOVE_POLICY_FAST_STRAFE:
        // The body is turned a quarter circle from the direction of travel, in the horizontal
        // plane: for dir (0, 0, 1) strafing right gives (-1, 0, 0) and left gives (1, 0, 0). The
        // height component is dropped.
        if (m_Status.dwPolicy[STRAFE_POLICY] == STRAFE_POLICY_RIGHT)
            return Vector3(-dir.z, 0.0f, dir.x);
        return Vector3(dir.z, 0.0f, -dir.x);
    default:
        return dir;
    }
}

void BaseNPC::SyncPendingFlags()
{
    // Recomputes both flags from the words themselves. This is what lowers F_POLICY_CHANGED once
    // all requests are current or have been taken back, as SetPolicy only raises it.
    bool changed = false;
    for (int32_t g = 0; g < LAST_POLICY; ++g)
        changed = changed || m_Status.dwPolicy[g] != m_NewPolicy[g];
    m_dwFlag = changed ? (m_dwFlag | F_POLICY_CHANGED) : (m_dwFlag & ~F_POLICY_CHANGED);
    if (m_NewStatusKind != m_Status.dwStatusKind)
        m_dwFlag |= F_STATUS_CHANGED;
    else
        m_dwFlag &= ~F_STATUS_CHANGED;
}

} // namespace Vesk::kavrel::ai
