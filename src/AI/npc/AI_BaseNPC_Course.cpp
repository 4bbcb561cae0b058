// The course ahead of a moving NPC, sampled at even distances along a polyline (the path's next
// points, or the straight way to an arrive or follow point), and the vote of those samples on
// how to move along it: the move and strafe words most samples ask for win.
#include <cmath>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/npc/AI_BaseNPC_Move.h"
#include "AI/manager/AI_Manager.h"
#include "AI/actors/AI_UC_Path.h"
#include "Client/characters/BaseCombatActor.h"
#include "World/INode.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Eight samples over COURSE_LENGTH put 6.25 units between neighbours. Whatever the two values are,
// the quotient must stay below the 50 that PathCurve accepts as a step.
constexpr uint32_t MAX_TARGETS = 8;
constexpr uint32_t MAX_PATH_POINTS = 16;
constexpr float COURSE_LENGTH = 50.0f;
// How far the farthest sample must lie from the mean before a vote is held. On a straight level
// line five samples span 25 and reach 12.5 from the mean, too little; six span 31.25 and reach
// 15.625, enough.
constexpr float MIN_SPREAD = 15.0f;
constexpr float SEGMENT_EPSILON = 1e-6f;

// The value 1..last with the most votes, the lower one on a tie; 0 when none has a vote.
uint32_t MostVoted(const uint32_t* votes, uint32_t last)
{
    uint32_t best = 0;
    uint32_t most = 0;
    // Counting starts at 1, so votes for value 0 can't win, and votes needs last + 1 entries. The
    // strict comparison keeps the first of equals: three votes each for 2 and 5 give 2.
    for (uint32_t value = 1; value <= last; ++value)
        if (votes[value] > most)
        {
            best = value;
            most = votes[value];
        }
    return best;
}

// Gives the NPC's own template check the shape of a MoveJudge, so that the default vote and one
// with a caller's judge run through the same code. The context is not used.
bool TemplateJudge(const BaseNPC* npc, const Vector3& point, uint32_t* move, uint32_t* strafe, void*)
{
    return npc->CheckMoveTemplateDirection(point, move, strafe);
}
} // namespace

// ---- the polyline walker -----------------------------------------------------------------------

PathCurve::PathCurve(const Vector3* vPnt, uint32_t nPoints, float fLengthStep)
{
    npcmove::Check(nPoints != 0, "nPoints != 0");
    npcmove::Check(nPoints < 32, "nPoints < 32");
    npcmove::Check(vPnt != nullptr, "vPnt != NULL");
    // The sign is left open, but a step near zero would never get along the line, and one of 50 or
    // more is refused as well.
    const bool stepValid = std::fabs(fLengthStep) > SEGMENT_EPSILON && std::fabs(fLengthStep) < 50.0f;
    npcmove::Check(stepValid, "fabs(fLengthStep) > V3D_EPSILON && fabs(fLengthStep) < 50.0f");
    m_fStep = fLengthStep;
    if (vPnt == nullptr)
        return;
    float length = 0.0f;
    for (uint32_t i = 0; i < nPoints; ++i)
    {
        // Each point is stored with its distance from the start along the line: (0,0,0), (10,0,0),
        // (10,0,5) get 0, 10 and 15. Next finds its segment by these lengths alone.
        if (i > 0)
            length += (vPnt[i] - vPnt[i - 1]).GetLength();
        m_Points.PushBack(Point{vPnt[i], length});
    }
    // A step the walker cannot use leaves the curve exhausted from the start.
    if (!stepValid)
        m_Segment = int32_t(m_Points.Size());
}

Vector3 PathCurve::Next()
{
    // Cleared first, so each early return below reports "no point". The zero vector those returns
    // give is also a possible real sample, so a caller has to tell them apart by the flag and not
    // by the value.
    m_LastValid = false;
    const int32_t count = int32_t(m_Points.Size());
    npcmove::Check(count >= 2, "m_Points.Size () >= 2");
    if (m_Segment >= count - 1)
        return Vector3(0.0f, 0.0f, 0.0f);
    // The search goes on from the segment of the last sample; with a positive step no earlier one
    // can hold the next. A sample exactly on a shared corner is taken from the earlier segment,
    // which gives the same point.
    int32_t k = m_Segment;
    for (; k < count - 1; ++k)
    {
        const Point& a = m_Points[uint32_t(k)];
        const Point& b = m_Points[uint32_t(k + 1)];
        // A segment of no length holds no sample: it is stepped over (no division by ~0).
        if (m_fCurrent >= a.length && m_fCurrent <= b.length && (b.point - a.point).GetLength() > SEGMENT_EPSILON)
            break;
    }
    if (k >= count - 1)
    {
        // Pinning the segment to the end makes later calls stop at the test near the top, without
        // another search.
        m_Segment = count - 1;
        return Vector3(0.0f, 0.0f, 0.0f);
    }
    m_Segment = k;
    const Point& a = m_Points[uint32_t(k)];
    const Point& b = m_Points[uint32_t(k + 1)];
    const float d = (b.point - a.point).GetLength();
    // Linear between the segment's ends: with lengths 10 and 30 and m_fCurrent at 15 the result
    // lies a quarter of the way from a to b. m_fCurrent moves on only afterwards, so a call
    // returns the sample before the step.
    const Vector3 result = a.point + (b.point - a.point) * ((m_fCurrent - a.length) / d);
    m_fCurrent += m_fStep;
    m_LastValid = true;
    return result;
}

// ---- sampling the course -----------------------------------------------------------------------

uint32_t BaseNPC::GetPointsAhead(Vector3* v, uint32_t nPoints, float fPathLength) const
{
    // Writes at most nPoints samples to v and returns how many; 0 means there is no course to
    // judge. Entries of v past the returned count are left as they were.
    npcmove::Check(v != nullptr, "v != NULL");
    npcmove::Check(nPoints != 0, "nPoints != NULL");
    npcmove::Check(fPathLength > 0.0f, "fPathLength > 0");
    // The negated comparison turns away a NaN length as well as zero and negative ones.
    if (v == nullptr || nPoints == 0 || !(fPathLength > 0.0f))
        return 0;
    const uint32_t movetype = m_NewPolicy[MOVETYPE_POLICY];
    // One of the two status values being STATUS_MOVE is enough, so an NPC that is about to move,
    // or still moving while another status is requested, has a course too.
    if (movetype == MOVETYPE_POLICY_IDLE ||
        (m_Status.dwStatusKind != STATUS_MOVE && m_NewStatusKind != STATUS_MOVE))
        return 0;

    const Vector3& position = m_BaseActorState.Position;
    Vector3 polyline[MAX_PATH_POINTS];
    uint32_t points = 0;
    switch (movetype)
    {
    case MOVETYPE_POLICY_ARRIVE:
    {
        if (!npcmove::Check(m_Status.vArrivePoint.IsSet(), "bInit != false"))
            return 0;
        // The line starts where the node stands, because m_BaseActorState.Position can differ from
        // it while a dirty position is held. The state's position serves only when there is no
        // actor or node.
        const INode* node = m_Actor != nullptr ? m_Actor->m_Node : nullptr;
        polyline[0] = node != nullptr ? node->GetWorldPosition() : position;
        polyline[1] = m_Status.vArrivePoint.Get();
        points = 2;
        break;
    }
    case MOVETYPE_POLICY_PATH:
    {
        if (m_Status.pPath == nullptr)
            return 0;
        const int32_t n = m_Status.pPath->Sample(polyline, int32_t(MAX_PATH_POINTS));
        // A path with no points still yields one sample, the NPC's own position.
        // ChooseMovePolicies then has a count of 1 and takes the requested words instead of
        // failing.
        if (n <= 0)
        {
            v[0] = position;
            return 1;
        }
        // PathCurve needs two points to form a segment, so a lone path point is handed back
        // directly.
        if (n == 1)
        {
            v[0] = polyline[0];
            return 1;
        }
        points = uint32_t(n) < MAX_PATH_POINTS ? uint32_t(n) : MAX_PATH_POINTS;
        break;
    }
    case MOVETYPE_POLICY_FOLLOW:
    {
        const Object* target = m_Status.pTarget;
        if (target == nullptr || !npcmove::Check(m_Status.vTargetOffset.IsSet(), "bInit != false"))
            return 0;
        polyline[0] = position;
        polyline[1] =
            npcmove::FollowPoint(target->GetPositionRef(), target->GetDirection(), m_Status.vTargetOffset.Get());
        points = 2;
        break;
    }
    default:
        npcmove::Check(false, "NULL");
        return 0;
    }

    // Samples are counted as the walker gives them, so one lying at (0, 0, 0) is kept.
    PathCurve curve(polyline, points, fPathLength / float(nPoints));
    uint32_t kept = 0;
    for (uint32_t i = 0; i < nPoints; ++i)
    {
        const Vector3 p = curve.Next();
        // The line may be shorter than fPathLength, so the walker can run out early. From then on
        // it gives no more points, and the count so far is the answer.
        if (!curve.HasPoint())
            break;
        v[kept++] = p;
    }
    return kept;
}

uint32_t BaseNPC::GetRequestedMove() const
{
    // An idle or wait request gives way to m_dwBaseMovePolicy, if that is itself neither idle nor
    // wait. With a remembered run and a requested wait the result is run; with nothing but pauses
    // on both sides the request stands.
    const uint32_t requested = m_NewPolicy[MOVE_POLICY];
    const bool pause = requested == MOVE_POLICY_IDLE || requested == MOVE_POLICY_WAIT;
    const bool remembered = m_dwBaseMovePolicy != MOVE_POLICY_IDLE && m_dwBaseMovePolicy != MOVE_POLICY_WAIT;
    return pause && remembered ? m_dwBaseMovePolicy : requested;
}

// ---- the move vote -----------------------------------------------------------------------------

bool BaseNPC::ChooseMovePolicies(uint32_t* move, uint32_t* strafe)
{
    return ChooseMovePolicies(move, strafe, &TemplateJudge, nullptr);
}

bool BaseNPC::ChooseMovePolicies(uint32_t* move, uint32_t* strafe, MoveJudge judge, void* context)
{
    // Returns false with both outputs untouched when there is no course or an output pointer is
    // null. Otherwise both words are written and the result is true, even if no vote was held.
    Vector3 samples[MAX_TARGETS];
    const uint32_t count = GetPointsAhead(samples, MAX_TARGETS, COURSE_LENGTH);
    npcmove::Check(count <= MAX_TARGETS, "sz <= MAX_TARGETS");
    if (count == 0 || move == nullptr || strafe == nullptr)
        return false;
    const uint32_t requested = GetRequestedMove();
    // One or two samples are too few for a vote, so the requested words are taken as they are.
    if (count <= 2)
    {
        *move = requested;
        *strafe = m_NewPolicy[STRAFE_POLICY];
        return true;
    }

    Vector3 mean(0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i < count; ++i)
        mean += samples[i];
    mean *= 1.0f / float(count);
    float spread = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float d = npcmove::AIDistance(mean, samples[i]);
        if (d > spread)
            spread = d;
    }
    if (spread < MIN_SPREAD)
    {
        *move = requested;
        *strafe = m_Status.dwPolicy[STRAFE_POLICY];
        return true;
    }

    // Squared lengths suffice, as they are only compared with each other. Without a manager the
    // camera counts as standing at the origin.
    const Vector3 camera = m_Manager != nullptr ? m_Manager->GetCameraPosition() : Vector3(0.0f, 0.0f, 0.0f);
    const float npcToCamera = (camera - m_BaseActorState.Position).GetSquaredLength();
    // One entry more than the policy number, so that the highest value can be used as an index.
    // Entry 0 gathers votes that MostVoted passes over.
    uint32_t moveVotes[MOVE_POLICY_NUMBER + 1] = {};
    uint32_t strafeVotes[STRAFE_POLICY_NUMBER + 1] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t mv = 0;
        uint32_t sv = 0;
        // A sample that the judge can't decide, or that has no judge, still votes, and does so for
        // the requested words. Undecided samples thus pull the result towards the request.
        if (judge == nullptr || !judge(this, samples[i], &mv, &sv, context))
        {
            mv = requested;
            sv = m_NewPolicy[STRAFE_POLICY];
        }
        // Backwards towards the camera shows the NPC's back: it turns round instead.
        if ((camera - samples[i]).GetSquaredLength() <= npcToCamera)
        {
            if (mv == MOVE_POLICY_RUN_BACKWARD)
                mv = MOVE_POLICY_RUN;
            else if (mv == MOVE_POLICY_WALK_BACKWARD)
                mv = MOVE_POLICY_WALK;
        }
        // The vote is cast by the low 16 bits. A value out of range is reported here and then left
        // out of the count, so it can't index past the arrays.
        npcmove::Check((mv & 0x0000FFFF) <= MOVE_POLICY_NUMBER,
                         "(movePolicy & 0x0000FFFF) <= BaseNPC::MOVE_POLICY_NUMBER");
        npcmove::Check((sv & 0x0000FFFF) <= STRAFE_POLICY_NUMBER,
                         "(strafePolicy & 0x0000FFFF) <= BaseNPC::STRAFE_POLICY_NUMBER");
        if ((mv & 0xFFFF) <= MOVE_POLICY_NUMBER)
            ++moveVotes[mv & 0xFFFF];
        if ((sv & 0xFFFF) <= STRAFE_POLICY_NUMBER)
            ++strafeVotes[sv & 0xFFFF];
    }
    // The most votes win; on a tie the lower value.
    const uint32_t bestMove = MostVoted(moveVotes, MOVE_POLICY_NUMBER);
    // The winners are bare low words, so the group part is joined on again below: a winning move
    // value of 3 is returned as 0x20003, a winning strafe value of 3 as 0x30003.
    const uint32_t bestStrafe = MostVoted(strafeVotes, STRAFE_POLICY_NUMBER);
    npcmove::Check(bestMove >= 1 && bestMove <= MOVE_POLICY_NUMBER,
                     "((dwMovePolicy & 0x0000FFFF) >= 1) && ((dwMovePolicy & 0x0000FFFF) <= MOVE_POLICY_NUMBER )");
    npcmove::Check(
        bestStrafe >= 1 && bestStrafe <= STRAFE_POLICY_NUMBER,
        "((dwStrafePolicy & 0x0000FFFF) >= 1) && ((dwStrafePolicy & 0x0000FFFF) <= STRAFE_POLICY_NUMBER )");
    // Only votes of value 0 (or none in range): the requested words stand.
    *move = bestMove != 0 ? (0x20000u | bestMove) : requested;
    *strafe = bestStrafe != 0 ? (0x30000u | bestStrafe) : m_NewPolicy[STRAFE_POLICY];
    return true;
}

} // namespace Vesk::kavrel::ai
