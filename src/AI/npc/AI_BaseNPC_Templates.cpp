// The NPC's movement templates: the fight templates that keep an eye on a reference point while
// the NPC walks or runs its way (forward, backward or sideways, with a history of its last
// changes so it does not change its mind too often), the run-far template, and the NPC's own
// record in the actor's save.
#include <cmath>

#include "AI/foundation/AI_Component.h"
#include "AI/actors/AI_NPC.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/npc/AI_NpcPathTable.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_UC_Path.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Pairs a template's name with its bit, so that the overloads taking a name can hand on to those
// taking bits.
struct TemplateName
{
    const char* name;
    uint32_t bit;
};
// TemplateBit searches this table from the top. A template that is not listed here can still be
// applied or removed by its bit, but not by name.
constexpr TemplateName TEMPLATE_NAMES[] = {
    {"TEMPLATE_MOVE_FIGHT", NPC::TEMPLATE_MOVE_FIGHT},
    {"TEMPLATE_MOVE_FIGHT_FIX", NPC::TEMPLATE_MOVE_FIGHT_FIX},
    {"TEMPLATE_RUN_FARDIST", NPC::TEMPLATE_RUN_FARDIST},
    {"TEMPLATE_MOVE_FIGHT_WALK", NPC::TEMPLATE_MOVE_FIGHT_WALK},
};

// The bit of a template name (letter case ignored), 0 for an unknown one.
uint32_t TemplateBit(const char* name)
{
    for (const TemplateName& t : TEMPLATE_NAMES)
        if (faststricmp(t.name, name))
            return t.bit;
    return 0;
}

// Compares the whole word, not single bits. A mask that joins two fight templates gives false, so
// applying it sets the bits but neither switches the fight modes on nor starts a move.
bool IsSingleFightTemplate(uint32_t bits)
{
    return bits == NPC::TEMPLATE_MOVE_FIGHT || bits == NPC::TEMPLATE_MOVE_FIGHT_FIX ||
           bits == NPC::TEMPLATE_MOVE_FIGHT_WALK;
}

// The AI distance: horizontal while the heights differ by less than 30.
float AIDistance(const Vector3& a, const Vector3& b)
{
    // An offset of (3, 20, 4) gives 5, because the height is left out; with a height of 30 or more
    // the full length counts.
    const Vector3 d = b - a;
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return d.GetLength();
}

// A vector of almost no length comes back unchanged, which avoids a division by zero. The products
// taken from it are then close to zero as well.
Vector3 Normalised(const Vector3& v)
{
    const float length = v.GetLength();
    return length > 1e-6f ? v * (1.0f / length) : v;
}

// A stopped timer has never passed, however small the limit. Callers can therefore test a timer
// without asking first whether it runs.
bool Passed(const utility::Timer& timer, float seconds)
{
    return timer.IsActive() && timer.GetTime() > seconds;
}

// A policy word holds its value in the low bits. This mask cuts the value down to one byte, so
// that a move and a strafe fit together in m_dwFightMovePair.
constexpr uint32_t MOVE_VALUE_MASK = 0xFF;

} // namespace

// ---- switching templates --------------------------------------------------------------------------

void NPC::SetFightModes(bool on)
{
    SetMode(MODE_CUSTOM_MOVE_DIRECTION, on);
    SetMode(MODE_IGNORE_PATH_DELTA_MUST_WAIT, on);
    SetMode(MODE_FORCE_MOVE, on);
}

// Refreshes the point that CheckMoveTemplateDirection measures against. Without a point only the
// active flag drops and the old coordinates stay, so readers must test the flag first.
void NPC::StoreTemplateReference()
{
    const OptionalVector3 point = GetTemplateReferencePoint();
    m_MoveTemplateRef.active = point.IsSet();
    if (point.IsSet())
        m_MoveTemplateRef.point = point.v;
}

void NPC::ApplyMoveTemplate(uint32_t bits)
{
    // The bits go in before anything else, because GetTemplateReferencePoint reads
    // m_dwMoveTemplates to decide between the enemy and the fixed point.
    m_dwAppliedTemplates |= bits;
    m_dwMoveTemplates |= bits;
    if (IsSingleFightTemplate(bits))
    {
        SetFightModes(true);
        StoreTemplateReference();
        StartTemplateMove();
    }
    else if (bits == TEMPLATE_RUN_FARDIST)
        m_dwRunFarMovePolicy = m_NewPolicy[MOVE_POLICY];
}

void NPC::ApplyMoveTemplate(const char* templateName)
{
    if (templateName == nullptr)
        LogWarning("WARNING: Assertion failed! (templateName != NULL): an NPC is given no template name");
    if (templateName == nullptr)
        return;
    // An unknown name gives bit 0 and is passed over without a report.
    if (const uint32_t bit = TemplateBit(templateName))
        ApplyMoveTemplate(bit);
}

// The fight modes and the applied bits are judged by the templates still active, so
// m_dwMoveTemplates must lose its bits last. Applied bits are cleared only if the mask meets at
// least one active template.
void NPC::RemoveMoveTemplate(uint32_t bits)
{
    if ((m_dwMoveTemplates & FIGHT_TEMPLATES) != 0 && IsSingleFightTemplate(bits))
        SetFightModes(false);
    if ((bits & m_dwMoveTemplates) != 0)
        m_dwAppliedTemplates &= ~bits;
    m_dwMoveTemplates &= ~bits;
}

void NPC::RemoveMoveTemplate(const char* templateName)
{
    if (templateName == nullptr)
        LogWarning("WARNING: Assertion failed! (templateName != NULL): an NPC is given no template name");
    if (templateName == nullptr)
        return;
    if (const uint32_t bit = TemplateBit(templateName))
        RemoveMoveTemplate(bit);
}

void NPC::ResetMoveTemplates()
{
    if ((m_dwMoveTemplates & FIGHT_TEMPLATES) != 0)
        SetFightModes(false);
    m_dwMoveTemplates = 0;
    m_dwAppliedTemplates = 0;
}

// The enemy templates come before the fixed one. If one of them is active and there is no enemy,
// the result is unset even when TEMPLATE_MOVE_FIGHT_FIX is active too: the fixed point is no
// fallback.
OptionalVector3 NPC::GetTemplateReferencePoint() const
{
    OptionalVector3 point;
    if ((m_dwMoveTemplates & (TEMPLATE_MOVE_FIGHT | TEMPLATE_MOVE_FIGHT_WALK)) != 0)
    {
        if (m_pEnemy != nullptr)
            point.Set(m_pEnemy->GetPositionRef());
    }
    else if ((m_dwMoveTemplates & TEMPLATE_MOVE_FIGHT_FIX) != 0)
        point.Set(m_FixPoint);
    return point;
}

// ---- choosing the fight movement -------------------------------------------------------------------

bool BaseNPC::CheckMoveTemplateDirection(const Vector3& point, uint32_t* move, uint32_t* strafe) const
{
    if (!m_MoveTemplateRef.active)
        return false;
    const Vector3& p = m_BaseActorState.Position;
    const Vector3 toReference = m_MoveTemplateRef.point - p;
    // Beyond 200 units the reference no longer shapes the movement, and the NPC simply runs.
    if (toReference.GetLength() > 200.0f)
    {
        *move = MOVE_POLICY_RUN;
        *strafe = STRAFE_POLICY_IDLE;
        return true;
    }
    const Vector3 r = Normalised(toReference);
    const Vector3 d = Normalised(point - p);
    // The cosine of the angle between the way and the reference: 1 when walking straight at it, -1
    // when walking straight away.
    const float along = d.x * r.x + d.y * r.y + d.z * r.z;
    // The weights favour facing the way. On level ground forward wins up to about 50 degrees off
    // the reference (tangent 1.2), backward only within about 27 degrees of straight away (tangent
    // 0.5), and the sides take the rest. At 45 degrees forward scores 0.85 against 0.71 for a
    // side, so the NPC runs.
    const float forward = along * 1.2f;
    const float backward = -along * 0.5f;
    // The horizontal cross product tells the sides apart. With the reference at (0, 0, 1) and the
    // way along (1, 0, 0) it is 1, so the NPC strafes right; the way along (-1, 0, 0) gives left.
    const float right = d.x * r.z - d.z * r.x;
    const float left = -right;

    enum
    {
        FORWARD,
        BACKWARD,
        LEFT
    } choice = FORWARD;
    // The comparisons are strict, so a tie stays with the earlier choice. If the point is the
    // NPC's own position all scores are zero and forward is kept.
    float best = forward;
    if (backward > best)
    {
        best = backward;
        choice = BACKWARD;
    }
    if (left > best)
    {
        best = left;
        choice = LEFT;
    }
    if (right > best)
    {
        *move = MOVE_POLICY_FAST_STRAFE;
        *strafe = STRAFE_POLICY_RIGHT;
        return true;
    }
    switch (choice)
    {
    case FORWARD:
        *move = MOVE_POLICY_RUN;
        *strafe = STRAFE_POLICY_IDLE;
        break;
    case BACKWARD:
        *move = MOVE_POLICY_RUN_BACKWARD;
        *strafe = STRAFE_POLICY_IDLE;
        break;
    case LEFT:
        *move = MOVE_POLICY_FAST_STRAFE;
        *strafe = STRAFE_POLICY_LEFT;
        break;
    }
    return true;
}

// Adds the walk template's rule to ChooseMovePolicies: a run or a backward run becomes the walk in
// the same direction. Sideways moves pass unchanged.
bool NPC::ChooseTemplateMovePolicy(uint32_t* move, uint32_t* strafe)
{
    if (!ChooseMovePolicies(move, strafe))
        return false;
    if ((m_dwMoveTemplates & TEMPLATE_MOVE_FIGHT_WALK) != 0)
    {
        if (*move == MOVE_POLICY_RUN)
            *move = MOVE_POLICY_WALK;
        else if (*move == MOVE_POLICY_RUN_BACKWARD)
            *move = MOVE_POLICY_WALK_BACKWARD;
    }
    return true;
}

// Gives a newly applied template its first move at once, without asking CanChangeFightMove. The
// change is still recorded, so the next ones are held back by it.
void NPC::StartTemplateMove()
{
    // Both timers belong to the movement before this template. Left running, they could force a
    // forward run on the new one.
    m_BackwardRunTimer.Stop();
    m_RunLockTimer.Stop();
    uint32_t move = 0;
    uint32_t strafe = 0;
    if (!ChooseTemplateMovePolicy(&move, &strafe))
        return;
    bool recorded = false;
    if (move != m_NewPolicy[MOVE_POLICY])
    {
        SetPolicy(MOVE_POLICY, move);
        RecordFightMove(move);
        recorded = true;
    }
    if (move == MOVE_POLICY_STRAFE && m_NewPolicy[STRAFE_POLICY] != strafe)
    {
        SetPolicy(STRAFE_POLICY, strafe);
        // A move and a strafe changed together count as one change; a second record would block
        // the next change for longer.
        if (!recorded)
            RecordFightMove(move);
    }
}

// Notes a change of movement with a timer started now. CanChangeFightMove reads the age of a
// change from this timer.
void NPC::RecordFightMove(uint32_t move)
{
    // A full history gives up a record first, so that the push has room.
    if (m_FightMoveHistory.IsFull())
        m_FightMoveHistory.Pop();
    FightMoveRecord record;
    record.dwKey = 0xFFFF00u | (move & 0xFFFFu);
    record.Time.Start();
    record.dwMove = move;
    m_FightMoveHistory.Push(record);
}

// Limits how often the movement changes: the newest change must be more than 1 second old and the
// one before it more than 4. After changes at 0 and 2 seconds, the next may come just after 4
// seconds; after changes at 0 and 3.5, just after 4.5.
bool NPC::CanChangeFightMove() const
{
    const int32_t count = m_FightMoveHistory.Size();
    if (count == 0)
        return true;
    if (!Passed(m_FightMoveHistory[count - 1].Time, 1.0f))
        return false;
    if (count == 1)
        return true;
    return Passed(m_FightMoveHistory[count - 2].Time, 4.0f);
}

// Sets the opening move of a fight template. The chosen pair is kept under FIGHT_MOVE_PAIR_CHOSEN
// until Update finds no fight template active.
void NPC::StartFightMove(bool votePermission)
{
    if ((m_dwFightMoveState & FIGHT_MOVE_PAIR_CHOSEN) == 0)
    {
        if (votePermission)
        {
            uint32_t move = 0;
            uint32_t strafe = 0;
            if (!ChooseMovePolicies(&move, &strafe))
            {
                // FIGHT_MOVE_STARTED stays clear here, so the next Update comes back and chooses
                // again.
                m_dwFightMovePair = VESK_INVALID;
                return;
            }
            // The low byte holds the move and the second byte the strafe.
            m_dwFightMovePair = (move & MOVE_VALUE_MASK) | ((strafe & MOVE_VALUE_MASK) << 8);
        }
        else
            m_dwFightMovePair = (m_dwDefaultFightMove & 0xFEFFu) | 0x100u;
        // Without permission the default pair is used, with its low 16 bits kept and bit 8 set:
        // 0x0003 becomes 0x0103, which is move value 3 and strafe value 1.
        m_dwFightMoveState |= FIGHT_MOVE_PAIR_CHOSEN;
    }
    // The bytes become full policy words again, with the group in the high 16 bits and the value
    // in the low ones.
    SetPolicy(MOVE_POLICY, (uint32_t(MOVE_POLICY) << 16) | (m_dwFightMovePair & MOVE_VALUE_MASK));
    SetPolicy(STRAFE_POLICY, (uint32_t(STRAFE_POLICY) << 16) | ((m_dwFightMovePair >> 8) & MOVE_VALUE_MASK));
    m_dwFightMoveState |= FIGHT_MOVE_STARTED;
}

void NPC::UpdateFightMove(bool)
{
    if (m_Status.dwStatusKind != STATUS_MOVE)
        return;
    IPath* path = m_Status.pPath;
    // Within 15 units of the path's finish the movement is left as it is, so the NPC does not
    // change its gait on the last steps.
    if (m_Status.dwPolicy[MOVETYPE_POLICY] == MOVETYPE_POLICY_PATH && path != nullptr &&
        path->m_vFinish != nullptr && AIDistance(m_BaseActorState.Position, *path->m_vFinish) < 15.0f)
        return;
    if (m_Status.dwPolicy[MOVE_POLICY] == MOVE_POLICY_WAIT)
    {
        if (m_WaitTimer.IsActive())
        {
            // After more than a second of waiting the old changes no longer matter. With the
            // history empty, the first change after the wait is allowed at once.
            if (m_WaitTimer.GetTime() > 1.0f)
                m_FightMoveHistory.Clear();
        }
        else
            m_WaitTimer.Start();
        return;
    }
    m_WaitTimer.Stop();
    if (m_NewPolicy[BODY_POLICY] != BODY_POLICY_MOVEMENT_FIRING)
        SetPolicy(BODY_POLICY, BODY_POLICY_MOVEMENT_FIRING);

    uint32_t move = 0;
    uint32_t strafe = 0;
    if (!ChooseTemplateMovePolicy(&move, &strafe))
        return;
    // More than 3 seconds of running backward turn into a forward run. The lock starts anew on
    // each update until the change goes through and stops the backward timer, so its 4 seconds
    // count from the change.
    if (Passed(m_BackwardRunTimer, 3.0f))
    {
        m_RunLockTimer.Start();
        m_RunLockTimer.SetLimit(4.0f);
    }
    if (m_RunLockTimer.IsActive() && !m_RunLockTimer.IsExpired())
        move = MOVE_POLICY_RUN;
    else
        m_RunLockTimer.Stop();
    // The lock is dealt with before this test, so its timers keep their course even while the
    // history forbids a change.
    if (!CanChangeFightMove())
        return;

    if (move == MOVE_POLICY_STRAFE || move == MOVE_POLICY_FAST_STRAFE)
    {
        if (move != m_NewPolicy[MOVE_POLICY])
        {
            m_BackwardRunTimer.Stop();
            RecordFightMove(move);
            SetPolicy(MOVE_POLICY, move);
        }
    }
    else if (move != m_NewPolicy[MOVE_POLICY])
    {
        // Started only when the move changes, so it measures one unbroken backward run. Walking
        // backward stops it and does not lead to the run lock.
        if (move == MOVE_POLICY_RUN_BACKWARD)
            m_BackwardRunTimer.Start();
        else
            m_BackwardRunTimer.Stop();
        const bool backward = move == MOVE_POLICY_WALK_BACKWARD || move == MOVE_POLICY_RUN_BACKWARD;
        if (!(backward && move == m_Status.dwPolicy[MOVE_POLICY]))
            SetPolicy(MOVE_POLICY, move);
        RecordFightMove(move);
    }
    m_FightMoveTimer.Start();
}

// ---- the NPC's step ---------------------------------------------------------------------------------

void NPC::Update(bool first, bool second, bool third)
{
    // Clearing both flags makes the next fight template choose a new pair and start afresh.
    if ((m_dwMoveTemplates & FIGHT_TEMPLATES) == 0)
        m_dwFightMoveState &= ~(FIGHT_MOVE_STARTED | FIGHT_MOVE_PAIR_CHOSEN);
    else
    {
        // Taken again on each update, because the enemy moves and may be gone.
        StoreTemplateReference();
        const bool vote = second && third;
        if ((m_dwFightMoveState & FIGHT_MOVE_STARTED) != 0)
            UpdateFightMove(vote);
        else
            StartFightMove(vote);
    }
    if ((m_dwMoveTemplates & TEMPLATE_RUN_FARDIST) != 0)
        UpdateRunFar();
    // The templates set their policies before the step, so that it already finds them.
    Step(first, second, third);
}

// Runs while the goal is far and returns to the remembered policy close to it. Between 10 and 40
// units nothing changes, which stops the NPC from switching back and forth: from 45 units it runs,
// at 25 it still runs, and below 10 it takes m_dwRunFarMovePolicy. A waiting NPC is left waiting.
void NPC::UpdateRunFar()
{
    Vector3 goal;
    if (!GetMovementGoal(&goal))
        return;
    if (m_RunFarCheckTimer.IsActive() && !m_RunFarCheckTimer.IsExpired())
        return;
    m_RunFarCheckTimer.Start();
    const float distance = AIDistance(m_BaseActorState.Position, goal);
    const uint32_t current = m_Status.dwPolicy[MOVE_POLICY];
    if (distance < 10.0f)
    {
        if (current != m_dwRunFarMovePolicy && current != MOVE_POLICY_WAIT)
            SetPolicy(MOVE_POLICY, m_dwRunFarMovePolicy);
    }
    else if (distance > 40.0f)
    {
        if (current != MOVE_POLICY_RUN && current != MOVE_POLICY_WAIT)
            SetPolicy(MOVE_POLICY, MOVE_POLICY_RUN);
    }
}

// ---- the NPC's record --------------------------------------------------------------------------------

namespace
{
// The reserved path by its index at the path manager (-1 none).
int32_t PathIndex(IManager* manager, const IPath* path)
{
    if (path == nullptr)
        return -1;
    // A manager without a path table gives -1, the same as having no path.
    auto* paths = dynamic_cast<INpcPathTable*>(GetComponentAt(manager, COMPONENT_PATH_MANAGER));
    return paths != nullptr ? paths->GetPathIndex(path) : -1;
}

IPath* PathAt(IManager* manager, int32_t index)
{
    if (index < 0)
        return nullptr;
    auto* paths = dynamic_cast<INpcPathTable*>(GetComponentAt(manager, COMPONENT_PATH_MANAGER));
    return paths != nullptr ? paths->GetPath(index) : nullptr;
}
} // namespace

// Writes the base class's part first, then this record. Load reads the fields in the same order
// and with the same types, so any change here must be made there too. The template reference is
// not written, since Update works it out again.
bool NPC::Save(ISave* stream, IManager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr || !BaseNPC::Save(stream, manager))
        return false;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    pass.Save(m_dwMoveTemplates);
    // The history's capacity goes in as a marker that Load checks against its own.
    pass.Save(uint8_t(FIGHT_MOVE_HISTORY));
    pass.Save(int32_t(m_FightMoveHistory.Size()));
    for (int32_t i = 0; i < m_FightMoveHistory.Size(); ++i)
    {
        const FightMoveRecord& r = m_FightMoveHistory[i];
        pass.Save(int32_t(r.dwKey));
        pass.Save(r.Time);
        pass.Save(r.dwMove);
    }
    pass.Save(m_FightMoveTimer);
    pass.Save(m_WaitTimer);
    pass.Save(m_dwFightMoveState);
    pass.Save(m_dwDefaultFightMove);
    pass.Save(m_dwAppliedTemplates);
    pass.Save(m_dwFightMovePair);
    pass.Save(m_FixPoint);
    pass.Save(m_BackwardRunTimer);
    pass.Save(m_RunLockTimer);
    pass.Save(PathIndex(manager, m_pReservedPath));
    pass.Save(m_dwRunFarMovePolicy);
    pass.CheckSum();
    return !pass.HasError();
}

bool NPC::Load(ILoad* stream, IManager* manager)
{
    VESK_ASSERT_TEXT(stream != nullptr, "stream != NULL");
    if (stream == nullptr || !BaseNPC::Load(stream, manager))
        return false;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    pass.Load(m_dwMoveTemplates);
    pass.Check(uint8_t(FIGHT_MOVE_HISTORY));
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && count < 0)
        pass.SetError("Loaded object is incorrect");
    m_FightMoveHistory.Clear();
    // The count is bounded by what the stream still holds: each record fails once it runs out.
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        FightMoveRecord r;
        int32_t key = 0;
        pass.Load(key);
        pass.Load(r.Time);
        pass.Load(r.dwMove);
        r.dwKey = uint32_t(key);
        if (!pass.HasError() && m_FightMoveHistory.Size() < FIGHT_MOVE_HISTORY)
            m_FightMoveHistory.Push(r);
    }
    pass.Load(m_FightMoveTimer);
    pass.Load(m_WaitTimer);
    pass.Load(m_dwFightMoveState);
    pass.Load(m_dwDefaultFightMove);
    pass.Load(m_dwAppliedTemplates);
    pass.Load(m_dwFightMovePair);
    pass.Load(m_FixPoint);
    pass.Load(m_BackwardRunTimer);
    pass.Load(m_RunLockTimer);
    // Kept in a local until the checksum has been accepted, so a failed load leaves the reserved
    // path and its reference count alone.
    int32_t pathIndex = -1;
    pass.Load(pathIndex);
    pass.Load(m_dwRunFarMovePolicy);
    pass.CheckSum();
    if (pass.HasError())
        return false;
    // A coordinate that is not finite would spread into each distance and direction taken from the
    // point.
    if (!std::isfinite(m_FixPoint.x) || !std::isfinite(m_FixPoint.y) || !std::isfinite(m_FixPoint.z))
        m_FixPoint = Vector3(0.0f, 0.0f, 0.0f);
    IPath* path = PathAt(manager, pathIndex);
    if (path != m_pReservedPath)
    {
        // The NPC holds one reference to its reserved path. The new path gains its reference
        // before the old one loses its own, and an unchanged path keeps its count.
        if (path != nullptr)
            path->AddRef();
        if (m_pReservedPath != nullptr)
            IPath::Release(m_pReservedPath);
        m_pReservedPath = path;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
