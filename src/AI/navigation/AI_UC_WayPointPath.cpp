/*
 * Leads a character along a smooth curve laid through a list of waypoints and works out the point
 * and direction to steer for. A PathLocation marks the place on the curve by its previous, current
 * and next node and a local time from 0 to 1; the free functions derive points and tangents from
 * it and step it forward. Update moves the stored location past the character's position, then
 * looks further ahead for the steering point. Queries such as Sample and GetCurvature step a copy,
 * so they do not move the path. A saved path keeps its nodes as indices, so loading needs the
 * waypoint list in place first.
 */
#include "AI/navigation/AI_UC_WayPointPath.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_Angle.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/manager/AI_IManager.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/npc/AI_WayPoint.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/DebugDraw.h"
#include "RenderSystem/RenderServer.h"
#include "UI/DebugOutput.h"

namespace Vesk::kavrel::ai
{

namespace
{
using Node = WayPointListNode;

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// AI distance: without height when the heights differ by less than 30.
float AIDistance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    // The bounds are exclusive: a difference of (3, 29, 4) gives 5, one of (3, 30, 4) about 30.4,
    // so the result jumps where the height reaches 30.
    if (d.y > -30.0f && d.y < 30.0f)
        return std::sqrt(d.x * d.x + d.z * d.z);
    return Length(d);
}

float FinishCriterion()
{
    // Without navigate attributes an open path counts as reached within 2.0 of its last waypoint.
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(NavigateAttributes::SetId))
        return 2.0f;
    return templates->Get<NavigateAttributes>()->PathFinishCriterion;
}

// The three points of the curve around the current node: A before, B, C after.
struct Corner
{
    Vector3 a, b, c;
};

// The head is the list's end node and carries no waypoint, so it has to be told apart before a
// position is read. A loop takes the missing neighbour from its other end. An open path mirrors
// the neighbour it has: with the first waypoint at x = 0 and the second at x = 10, A becomes -10.
// That needs c set before a, and at least two nodes.
Corner CornerOf(const PathLocation& l, const Node* head)
{
    Corner k;
    k.b = l.current->m_WayPoint->GetPosition();
    const bool hasPrevious = l.previous != head && l.previous != nullptr;
    const bool atLast = l.current == l.last;
    const Node* next = l.looped && atLast ? l.first : l.next;
    const bool hasNext = !atLast || l.looped;
    if (hasPrevious)
        k.a = l.previous->m_WayPoint->GetPosition();
    else if (l.looped)
        k.a = l.last->m_WayPoint->GetPosition();
    if (hasNext)
        k.c = next->m_WayPoint->GetPosition();
    if (!hasPrevious && !l.looped)
        k.a = k.b * 2.0f - k.c;
    if (!hasNext)
        k.c = k.b * 2.0f - k.a;
    return k;
}

float StepOf(const Corner& k)
{
    const float sum = Length(k.b - k.a) + Length(k.c - k.b);
    // A NaN sum (points too far apart for a float) steps over the corner like a zero one.
    return !(sum >= 1e-6f) ? 1000.0f : 5.0f / sum;
}

// Q(t) on the curve M1, B, B, M2.
Vector3 CurvePoint(const Corner& k, float t)
{
    const Vector3 m1 = (k.a + k.b) * 0.5f;
    const Vector3 m2 = (k.b + k.c) * 0.5f;
    const float u = 1.0f - t;
    // A cubic Bezier whose two middle control points are both B: 3tu²B + 3t²uB folds into 3tuB
    // because t + u = 1. It ends halfway along each leg, where the next corner's curve begins in
    // the same direction, so the corners join without a kink.
    return m1 * (u * u * u) + k.b * (3.0f * t * u) + m2 * (t * t * t);
}

Vector3 CurveTangent(const Corner& k, float t)
{
    const Vector3 m1 = (k.a + k.b) * 0.5f;
    const Vector3 m2 = (k.b + k.c) * 0.5f;
    const float u = 1.0f - t;
    return m1 * (-3.0f * u * u) + k.b * (3.0f * (1.0f - 2.0f * t)) + m2 * (3.0f * t * t);
}

// Where the curve A, B, B, C comes closest to B.
float ClosestTime(const Corner& k)
{
    auto f = [&k](float t) {
        const float u = 1.0f - t;
        const Vector3 p = k.a * (u * u * u) + k.b * (3.0f * t * u) + k.c * (t * t * t);
        const Vector3 dp = k.a * (-3.0f * u * u) + k.b * (3.0f * (1.0f - 2.0f * t)) + k.c * (3.0f * t * t);
        return 2.0f * Dot(p - k.b, dp);
    };
    float t = 0.5f;
    float g = f(t);
    if (std::fabs(g) <= 0.01f)
        return 0.5f;
    for (int i = 0; i < 20; ++i)
    {
        t -= g * 0.0001f;
        // Also leaves when the corner's points are so far apart that the sums overflow (NaN).
        if (!(t >= 0.0f && t <= 1.0f))
            return 0.5f;
        g = f(t);
        if (std::fabs(g) <= 0.01f)
            break;
    }
    return t;
}

float Closest(PathLocation& l, const Node* head)
{
    // A negative closestTime means not worked out yet. The value belongs to the current node, so
    // code that changes the node has to set it back to -1.
    if (l.closestTime < 0.0f)
        l.closestTime = ClosestTime(CornerOf(l, head));
    return l.closestTime;
}

// Needs first, last and looped filled in. The start is the time nearest the first waypoint rather
// than 0, since on an open path the stretch before it lies on the mirrored leg.
void Reset(PathLocation& l, const Node* head)
{
    l.current = l.first;
    l.previous = const_cast<Node*>(head);
    l.next = l.first->m_Next;
    l.finished = false;
    l.closestTime = -1.0f;
    l.m_fLocalTime = Closest(l, head);
}

// Moves one step and passes at most one node, however large the step. An open path ends on its
// last node at the time nearest to it; further calls then leave the location where it is.
void Advance(PathLocation& l, const Node* head)
{
    const float step = StepOf(CornerOf(l, head));
    if (l.looped)
        l.m_fLocalTime += step;
    else
    {
        if (l.current == head)
        {
            l.finished = true;
            return;
        }
        l.m_fLocalTime += step;
        if (l.current == l.last && l.m_fLocalTime >= Closest(l, head))
        {
            l.m_fLocalTime = Closest(l, head);
            l.finished = true;
            return;
        }
    }
    if (l.m_fLocalTime >= 1.0f)
    {
        l.previous = l.current;
        l.current = l.next;
        // On an open path next stops at the last node instead of running on to the head: with
        // nodes 0, 1, 2 the pair (current, next) goes (0, 1), (1, 2), (2, 2).
        if (l.looped)
            l.next = l.next == l.last ? l.first : l.next->m_Next;
        else if (l.next != l.last)
            l.next = l.next->m_Next;
        // Keeps the fraction, so 1.3 goes on at 0.3 of the next corner.
        l.m_fLocalTime -= std::floor(l.m_fLocalTime);
    }
    l.closestTime = -1.0f;
    VESK_ASSERT_TEXT(l.m_fLocalTime >= 0.0f && l.m_fLocalTime <= 1.0f,
                     "(m_fLocalTime >= 0.0f) && (m_fLocalTime <= 1.0f)");
}

void PositionsAt(const PathLocation& l, const Node* head, Vector3& position, Vector3& target)
{
    const Corner k = CornerOf(l, head);
    const float step = StepOf(k);
    position = CurvePoint(k, l.m_fLocalTime);
    // The target is one step ahead but stays within this corner, at its end at the latest.
    target = CurvePoint(k, std::min(l.m_fLocalTime + step, 1.0f));
}

// Level direction of the curve at the target point. A tangent too short to normalize is returned
// as it is, near zero.
Vector3 TangentAt(const PathLocation& l, const Node* head)
{
    const Corner k = CornerOf(l, head);
    Vector3 t = CurveTangent(k, std::min(l.m_fLocalTime + StepOf(k), 1.0f));
    t.y = 0.0f;
    const float length = Length(t);
    return length > 1e-6f ? t * (1.0f / length) : t;
}

// The most steps one update walks: a character far ahead of a loop never stops it.
constexpr int32_t MAX_UPDATE_STEPS = 10000;
} // namespace

// Takes over the list on success; on null it stays with the caller. The block comes from
// AllocDynamic, so the path has to end through Destroy, not delete.
WayPointPath* WayPointPath::Create(WayPointList* list, bool looped)
{
    VESK_ASSERT_TEXT(list != nullptr, "w != NULL");
    VESK_ASSERT_TEXT(list == nullptr || list->Count() >= 2, "w->Count() >= 2");
    if (list == nullptr || list->Count() < 2)
        return nullptr;
    void* block = utility::AllocDynamic(sizeof(WayPointPath));
    return block != nullptr ? ::new (block) WayPointPath(list, looped) : nullptr;
}

WayPointPath::WayPointPath(WayPointList* list, bool looped) : IPath(looped), m_Path(list)
{
    VESK_ASSERT_TEXT(list->Count() >= 2, "path->Count() >= 2");
    // Restart reads first, last and looped, so they are set before it.
    m_Location.first = list->Begin();
    m_Location.last = list->Back();
    m_Location.looped = looped;
    // These point at the waypoints' own positions and hold no copies, so they are good as long as
    // the list keeps its waypoints.
    m_vStart = &list->Begin()->m_WayPoint->GetPosition();
    m_vFinish = &list->Back()->m_WayPoint->GetPosition();
    Restart();
    const Box3 box = list->GetBoundingBox();
    m_Box.min = Vector3(box.min.x, box.min.y - 5.0f, box.min.z);
    // Together the box reaches 5 below and 10 above the waypoints: heights 0 to 3 become -5 to 13.
    m_Box.max = Vector3(box.max.x, box.max.y - 10.0f + 20.0f, box.max.z);
    ComputeLength();
}

WayPointPath::~WayPointPath()
{
    WayPointList::Release(m_Path);
    m_Path = nullptr;
    m_nRefs.store(0, std::memory_order_relaxed);
}

void WayPointPath::Destroy()
{
    this->~WayPointPath();
    utility::FreeDynamic(this);
}

void WayPointPath::ComputeLength()
{
    m_fLength = 0.0f;
    for (const Node* n = m_Path->Begin(); n->m_Next != m_Path->End(); n = n->m_Next)
        m_fLength += AIDistance(n->m_WayPoint->GetPosition(), n->m_Next->m_WayPoint->GetPosition());
}

void WayPointPath::Restart()
{
    VESK_ASSERT_TEXT(m_Path != nullptr, "m_Path != NULL");
    const WayPoint* first = m_Path->Begin()->m_WayPoint;
    m_WayPoint = first->IsTemp() ? nullptr : first;
    Reset(m_Location, m_Path->End());
    m_bComplete = false;
    PositionsAt(m_Location, m_Path->End(), m_vPosition, m_vTarget);
}

void WayPointPath::Finish()
{
    if (m_bLooped)
        Restart();
    else
        m_bComplete = true;
}

const WayPoint* WayPointPath::GetWayPoint() const
{
    // A copy, because Closest writes its result into the location and this method is const. The
    // current waypoint counts as approached until the time nearest to it has passed, then the next
    // one does; an open path stays with its last.
    PathLocation l = m_Location;
    const Node* head = m_Path->End();
    if (l.m_fLocalTime < Closest(l, head) || (!l.looped && l.current == l.last))
        return l.current->m_WayPoint;
    const Node* next = l.looped && l.current == l.last ? l.first : l.next;
    return next->m_WayPoint;
}

// Works in two stages: first the location is stepped on until its target lies ahead of the
// character, then a steering point is looked for beyond it. Does nothing once the path is
// complete, until Restart or RestartNear clears that.
void WayPointPath::Update(const Vector3& position, const Vector3& facing)
{
    if (m_bComplete)
        return;
    const Node* head = m_Path->End();
    auto finishTest = [&] {
        if (m_bLooped)
            return;
        if (m_Location.finished || AIDistance(position, *m_vFinish) < FinishCriterion())
            Finish();
    };
    PositionsAt(m_Location, head, m_vPosition, m_vTarget);
    for (int32_t steps = 0; !m_bComplete && steps < MAX_UPDATE_STEPS; ++steps)
    {
        const Vector3 tangent = TangentAt(m_Location, head);
        // Negative while the character is still short of the target: with the tangent along +x and
        // the target at x = 12, a character at 10 gives -2 and the walk stops, one at 13 gives 1
        // and it takes another step.
        if (Dot(position - m_vTarget, tangent) < 0.0f)
        {
            // Tested here too, so a character that comes near the finish completes the path even
            // when no step was needed.
            finishTest();
            break;
        }
        Advance(m_Location, head);
        PositionsAt(m_Location, head, m_vPosition, m_vTarget);
        finishTest();
    }

    // The steering point: about 2.5 ahead, then up to 4 ahead the one best in line with the facing.
    Vector3 steer = m_vTarget;
    PathLocation chosen = m_Location;
    if (!m_bLooped && (m_Location.current == m_Location.last || m_Location.finished))
    {
        VESK_ASSERT_TEXT(m_vFinish != nullptr, "m_vFinish != NULL");
        steer = *m_vFinish;
    }
    else
    {
        PathLocation walk = m_Location;
        float d = 0.0f;
        int32_t counter = 0;
        // Steps until the target is at least 2.5 away; chosen trails one step behind walk.
        while ((m_bLooped || !walk.finished) && d < 2.5f && counter < MAX_UPDATE_STEPS)
        {
            chosen = walk;
            Advance(walk, head);
            ++counter;
            Vector3 p, t;
            PositionsAt(walk, head, p, t);
            d = AIDistance(position, t);
            steer = t;
        }
        float best = std::numeric_limits<float>::infinity();
        const float heading = utility::Angle(facing).Get();
        // Shares the counter with the loop above: if that one took ten steps or more, this one
        // does not run. A point nearly in line with the facing is taken at once; otherwise the one
        // with the smallest turn is kept.
        while ((m_bLooped || !walk.finished) && d < 4.0f && counter <= 9)
        {
            chosen = walk;
            Vector3 x, y;
            PositionsAt(walk, head, x, y);
            d = AIDistance(position, y);
            if (d >= 2.5f && d < 4.0f)
            {
                const float v = utility::Angle::Difference(heading, utility::Angle(y - x).Get());
                if (v <= 0.0872664600610733f)
                {
                    steer = y;
                    break;
                }
                if (v < best)
                {
                    best = v;
                    steer = y;
                }
            }
            Advance(walk, head);
            ++counter;
        }
    }
    // Steering for a point further on moves the stored location along with it, so the next Update
    // goes on from there.
    if (!(steer.x == m_vTarget.x && steer.y == m_vTarget.y && steer.z == m_vTarget.z))
    {
        m_Location = chosen;
        PositionsAt(m_Location, head, m_vPosition, m_vTarget);
    }
    Vector3 toSteer = steer - position;
    toSteer.y = 0.0f;
    const float across = Length(toSteer);
    m_vDirection = across > 0.0f ? toSteer * (1.0f / across) : toSteer;
    const WayPoint* current = m_Location.current->m_WayPoint;
    m_WayPoint = current->IsTemp() ? nullptr : current;
    m_fDistance = Length(position - m_vPosition);
    // With no horizontal way left to go there is no direction to normalize, so the facing is kept.
    // Finish completes an open path and restarts a loop.
    if (across <= 0.001f || m_bComplete)
    {
        m_vDirection = facing;
        Finish();
    }
}

// Walks the whole curve once on a copy, from the first waypoint, and keeps the location nearest to
// the position; on a tie the earlier one stays. The first pass matters for a loop, which has no
// end of its own to stop at.
void WayPointPath::RestartNear(const Vector3& position, const Vector3& facing)
{
    VESK_ASSERT_TEXT(m_Path->Begin() != m_Path->End(), "m_WayPoints.begin() != m_WayPoints.end()");
    const Node* head = m_Path->End();
    PathLocation l = m_Location;
    Reset(l, head);
    PathLocation best = l;
    float bestDistance = std::numeric_limits<float>::infinity();
    const WayPoint* startWayPoint = l.current->m_WayPoint;
    bool left = false;
    for (int32_t steps = 0; steps < MAX_UPDATE_STEPS; ++steps)
    {
        Vector3 p, t;
        PositionsAt(l, head, p, t);
        const float d = AIDistance(position, p);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = l;
        }
        if (!l.looped && l.finished)
            break;
        Advance(l, head);
        if (l.looped)
        {
            // The first steps are usually still on the starting waypoint, so coming back to it
            // counts only after it has been left.
            if (l.current->m_WayPoint != startWayPoint)
                left = true;
            else if (left)
                break;
        }
    }
    m_Location = best;
    // Has to come before Update, which returns at once on a complete path.
    m_bComplete = false;
    Update(position, facing);
}

// Writes the present point first, then one for each step. An open path may end early, so the
// caller has to use the returned number; a loop fills all of count.
int32_t WayPointPath::Sample(Vector3* points, int32_t count)
{
    if (points == nullptr || count <= 0)
        return 0;
    const Node* head = m_Path->End();
    PathLocation l = m_Location;
    int32_t written = 0;
    while (written < count)
    {
        Vector3 p, t;
        PositionsAt(l, head, p, t);
        points[written++] = p;
        if (!l.looped && l.finished)
            break;
        Advance(l, head);
    }
    return written;
}

// Curvature from three points one step apart, |r' x r''| / |r'|³ by differences. The step length
// cancels and leaves the factor 4. With points at x = 0, 5, 10 and the middle one 1 to the side,
// the chord is 10, the bend 2 and the cross product 20, so 80 / 1000 = 0.08. A straight or very
// short stretch gives 0.
float WayPointPath::GetCurvature()
{
    const Node* head = m_Path->End();
    Vector3 x0, x1, x2, unused;
    PositionsAt(m_Location, head, x0, x1);
    PathLocation l = m_Location;
    Advance(l, head);
    Advance(l, head);
    PositionsAt(l, head, x2, unused);
    const Vector3 chord = x2 - x0;
    const Vector3 bend = x2 - x1 * 2.0f + x0;
    const Vector3 cross(chord.y * bend.z - chord.z * bend.y, chord.z * bend.x - chord.x * bend.z,
                        chord.x * bend.y - chord.y * bend.x);
    const float numerator = 4.0f * Length(cross);
    const float length = Length(chord);
    const float cube = length * length * length;
    if (numerator < 1e-6f || cube < 1e-6f)
        return 0.0f;
    return numerator / cube;
}

int32_t WayPointPath::ForEachWayPoint(const std::function<void(const Vector3&)>& visit)
{
    for (const Node* n = m_Path->Begin(); n != m_Path->End(); n = n->m_Next)
        visit(n->m_WayPoint->GetPosition());
    return 0;
}

void WayPointPath::DebugDraw(const Vector3& position, float, DebugOutputDevice* device)
{
    if (device == nullptr)
        return;
    const Node* head = m_Path->End();
    PathLocation l = m_Location;
    const Corner k = CornerOf(l, head);
    const float t = Closest(l, head);
    const float u = 1.0f - t;
    // The same curve A, B, B, C that ClosestTime searches, not the one walked, so the text shows
    // how well that search did.
    const Vector3 p = k.a * (u * u * u) + k.b * (3.0f * t * u) + k.c * (t * t * t);
    char text[96];
    std::snprintf(text, sizeof(text), "root = %f. |I - v2| = %f", double(t), double(Length(p - k.b)));
    const float at[3] = {position.x, position.y, position.z};
    device->AddMessage("Path", text, 0xFFFFFFFFu, at);
    // The polyline raised by 5 (closed on a loop), then the sampled points and the waypoint being
    // approached, when a render server draws the overlay (the labels alone otherwise).
    if (g_pRenderSg == nullptr)
        return;
    const Vector3 raise(0.0f, 5.0f, 0.0f);
    for (const Node* n = m_Path->Begin(); n->m_Next != m_Path->End(); n = n->m_Next)
        DebugDraw::Line(n->m_WayPoint->GetPosition() + raise, n->m_Next->m_WayPoint->GetPosition() + raise,
                        0xFF00FF00u);
    if (m_bLooped)
        DebugDraw::Line(m_Path->Back()->m_WayPoint->GetPosition() + raise,
                        m_Path->Begin()->m_WayPoint->GetPosition() + raise, 0xFF00FF00u);
    Vector3 samples[10];
    const int32_t count = Sample(samples, 10);
    for (int32_t i = 0; i < count; ++i)
        DebugDraw::Sphere(samples[i], 0xFF0000FFu, 1.0f);
    if (const WayPoint* approached = GetWayPoint())
        DebugDraw::Sphere(approached->GetPosition(), 0xFF0000FFu, 3.0f);
}

namespace
{
constexpr uint16_t PATH_DATA_VERSION = 0x1000;

// A node as its steps from the first node; the head counts as the one after the last.
uint32_t NodeIndex(const WayPointList& list, const Node* node)
{
    // In a list of three the last node is 2 and the head 3, which is what previous holds while the
    // path is on its first waypoint.
    uint32_t index = 0;
    for (const Node* n = list.Begin(); n != list.End() && n != node; n = n->m_Next)
        ++index;
    return index;
}
} // namespace

bool WayPointPath::Save(ISave* stream, void* context)
{
    VESK_ASSERT_TEXT(m_Path != nullptr, "m_Path != NULL");
    VESK_ASSERT_TEXT(stream != nullptr, "stream");
    if (m_Path == nullptr || stream == nullptr)
        return false;
    // A context that is not null is taken to be an IManager without a check.
    IManager* manager = context != nullptr ? static_cast<IManager*>(context) : IManager::Get();
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, PATH_DATA_VERSION, 0))
        return false;
    {
        // Load reads the same fields in the same order, so a change here needs the same change
        // there.
        utility::SerializerBlock block(pass, PATH_DATA_VERSION, 0);
        pass.Save(m_bComplete);
        pass.Save(m_fLength);
        pass.Save(m_vPosition);
        pass.Save(m_vTarget);
        pass.Save(m_vDirection);
        pass.Save(m_fDistance);
        pass.Save(m_Box);
        pass.Save(m_bLooped);
        pass.CheckSum();
    }
    // The waypoint being approached is never a temporary one (those are not kept there).
    const WayPoint* wp = m_WayPoint != nullptr && m_WayPoint->IsTemp() ? nullptr : m_WayPoint;
    pass.Save(utility::WayPointItem{&wp});
    {
        utility::SerializerBlock block(pass, PATH_DATA_VERSION, 0);
        pass.Save(NodeIndex(*m_Path, m_Location.next));
        pass.Save(NodeIndex(*m_Path, m_Location.current));
        pass.Save(NodeIndex(*m_Path, m_Location.previous));
        pass.Save(m_Location.m_fLocalTime);
        pass.Save(m_Location.finished);
        pass.Save(m_Location.looped);
    }
    pass.CheckPoint('~');
    return !pass.HasError();
}

bool WayPointPath::Load(ILoad* stream, void* context)
{
    // The waypoints are not part of the record. First and last node, start and finish stay as the
    // constructor set them.
    if (stream == nullptr || m_Path == nullptr || m_Path->Count() < 2)
    {
        LogWarning("WARNING: A waypoint path without its waypoints cannot be loaded");
        return false;
    }
    IManager* manager = context != nullptr ? static_cast<IManager*>(context) : IManager::Get();
    utility::SerializerEx pass(stream, PATH_DATA_VERSION, 0, manager);
    // Everything is read aside first: a record that fails leaves the path as it was.
    bool complete = false;
    bool looped = false;
    float length = 0.0f;
    float distance = 0.0f;
    Vector3 position, target, direction;
    Box3 box{};
    {
        utility::SerializerBlock block(pass, PATH_DATA_VERSION, 0);
        pass.Load(complete);
        pass.Load(length);
        pass.Load(position);
        pass.Load(target);
        pass.Load(direction);
        pass.Load(distance);
        pass.Load(box);
        pass.Load(looped);
        pass.CheckSum();
    }
    const WayPoint* wp = nullptr;
    utility::WayPointItem item{&wp};
    pass.Load(item);
    if (!pass.HasError() && wp != nullptr && wp->IsTemp())
    {
        WayPoint::ReleaseTemporary(const_cast<WayPoint*>(wp));
        wp = nullptr;
        pass.SetError("Temporary waypoint on a path");
    }
    uint32_t next = 0, current = 0, previous = 0;
    float localTime = 0.0f;
    bool finished = false;
    bool locationLooped = false;
    {
        utility::SerializerBlock block(pass, PATH_DATA_VERSION, 0);
        pass.Load(next);
        pass.Load(current);
        pass.Load(previous);
        pass.Load(localTime);
        pass.Load(finished);
        pass.Load(locationLooped);
    }
    pass.CheckPoint('~');
    // The curve needs real nodes around the current one; only the one before it may be the head.
    const uint32_t count = m_Path->Count();
    // Written as a negated range so that a NaN time fails too. Previous may equal count, meaning
    // the head. Both looped flags have to agree, since Update goes by m_bLooped and the stepping
    // functions by the location's own flag.
    if (!pass.HasError() && (current >= count || next >= count || previous > count ||
                             !(localTime >= 0.0f && localTime <= 1.0f) || locationLooped != looped))
        pass.SetError("Bad path location");
    if (pass.HasError())
    {
        LogWarning("WARNING: A waypoint path is not loaded: %s", pass.GetErrorText());
        return false;
    }
    m_bComplete = complete;
    m_fLength = length;
    m_vPosition = position;
    m_vTarget = target;
    m_vDirection = direction;
    m_fDistance = distance;
    m_Box = box;
    m_bLooped = looped;
    m_WayPoint = wp;
    m_Location.next = m_Path->Advance(next);
    m_Location.current = m_Path->Advance(current);
    m_Location.previous = m_Path->Advance(previous);
    m_Location.m_fLocalTime = localTime;
    m_Location.finished = finished;
    m_Location.looped = locationLooped;
    // Not in the record; the next Closest works it out for the restored node.
    m_Location.closestTime = -1.0f;
    return true;
}

} // namespace Vesk::kavrel::ai
