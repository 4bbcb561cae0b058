// Path detours: a found waypoint list bent around the first dynamic obstacle that blocks it, and
// small side-steps around the characters standing on its first 500 units.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Object.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_Space.h"
#include "AI/foundation/AI_Utility.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "Collision/Collision.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
using Node = WayPointListNode;
constexpr float EPSILON = 1e-6f;
constexpr uint32_t WALKABLE = 0x3D;
constexpr uint32_t ACTOR_BITS =
    NavigateService::USE_MOVING_ACTORS | NavigateService::USE_STATIC_ACTORS | NavigateService::USE_PLAYERS;

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float DistSq(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool Inside(const Box3& b, const Vector3& p)
{
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
           p.z <= b.max.z;
}

bool InsideObb(const OBB& box, const Vector3& p)
{
    if (!Inside(box.m_Bounds, p))
        return false;
    const Vector3 l = box.m_WorldToBox.TransformPoint(p);
    return std::fabs(2.0f * l.x) <= box.m_Size.x && std::fabs(2.0f * l.y) <= box.m_Size.y &&
           std::fabs(2.0f * l.z) <= box.m_Size.z;
}

// The parameters where start + t * delta enters and leaves the box lo..hi; false when it misses.
// Whether the segment p-q crosses the oriented box (in the box's frame, against its half sizes).
bool SegmentCrossesObb(const Vector3& p, const Vector3& q, const OBB& box)
{
    const Vector3 a = box.m_WorldToBox.TransformPoint(p);
    const Vector3 b = box.m_WorldToBox.TransformPoint(q);
    const Vector3 half = box.m_Size * 0.5f;
    float t0 = 0.0f, t1 = 0.0f;
    return utility::SegmentBoxRange(a, b - a, -half, half, t0, t1);
}

// The world box of a segment against an axis-aligned box, in three dimensions.
bool SegmentCrossesBox(const Vector3& p, const Vector3& d, const Box3& box)
{
    float t0 = 0.0f, t1 = 0.0f;
    return utility::SegmentBoxRange(p, d, box.min, box.max, t0, t1);
}

Vector3 Normalised(const Vector3& v)
{
    const float l = Length(v);
    return l > EPSILON ? v * (1.0f / l) : v;
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Orders one side's corners from the entry point: two by nearness, three so that no leg crosses
// the obstacle when that can be had, four by nearness to the entry along the side.
void OrderCorners(std::vector<Vector3>& points, const Vector3& entry, const OBB& box)
{
    const size_t n = points.size();
    if (n < 2)
        return;
    if (n == 2)
    {
        if (DistSq(points[1], entry) <= DistSq(points[0], entry))
            std::swap(points[0], points[1]);
        return;
    }
    if (n == 3)
    {
        for (size_t i = 0; i < 3; ++i)
            if (!SegmentCrossesObb(entry, points[i], box))
                std::swap(points[i], points[0]);
        size_t order[3] = {0, 2, 1};
        if (SegmentCrossesObb(points[0], points[2], box) || SegmentCrossesObb(points[2], points[1], box))
        {
            order[1] = 1;
            order[2] = 2;
        }
        const std::vector<Vector3> copy = points;
        for (size_t i = 0; i < 3; ++i)
            points[i] = copy[order[i]];
        return;
    }
    // All four corners on one side (the segment passes beside a tilted box): walk them by their
    // nearness to the entry point, so the detour goes round from the near side to the far one.
    std::sort(points.begin(), points.end(),
              [&](const Vector3& a, const Vector3& b) { return DistSq(a, entry) < DistSq(b, entry); });
}

float DetourLength(const Vector3& start, const Vector3& finish, const std::vector<Vector3>& path)
{
    VESK_ASSERT_TEXT(!path.empty(), "path.Size() > 0");
    if (path.empty())
        return std::numeric_limits<float>::infinity();
    float length = NavDistance(start, path.front());
    for (size_t i = 0; i + 1 < path.size(); ++i)
        length += NavDistance(path[i], path[i + 1]);
    return length + NavDistance(path.back(), finish);
}

bool ValidateDetour(NavigateService* nav, const Vector3& start, const Vector3& finish, const Vector3& entry,
                    const Vector3& exit, std::vector<Vector3>& candidate)
{
    bool withEntry = false, withExit = false;
    if (!nav->IsSimpleWay(start, candidate.front(), WALKABLE, nullptr))
    {
        if (!nav->IsSimpleWay(entry, candidate.front(), WALKABLE, nullptr))
            return false;
        withEntry = true;
    }
    if (!nav->IsSimpleWay(finish, candidate.back(), WALKABLE, nullptr))
    {
        if (!nav->IsSimpleWay(exit, candidate.back(), WALKABLE, nullptr))
            return false;
        withExit = true;
    }
    for (size_t i = 0; i + 1 < candidate.size(); ++i)
    {
        if (nav->IsSimpleWay(candidate[i], candidate[i + 1], WALKABLE, nullptr))
            continue;
        const Vector3 m = (candidate[i] + candidate[i + 1]) * 0.5f;
        if (!nav->IsSimpleWay(candidate[i], m, WALKABLE, nullptr) ||
            !nav->IsSimpleWay(m, candidate[i + 1], WALKABLE, nullptr))
            return false;
    }
    if (withEntry)
        candidate.insert(candidate.begin(), entry);
    if (withExit)
        candidate.push_back(exit);
    return true;
}

struct ActorsError
{
    Node* insertBefore;
    Node* segmentStart;
    Node* erase; // null: nothing
    Object* blocker;
};
} // namespace

bool PathManager::GetBoxEntryExit(Vector3& entry, Vector3& exit, const Vector3& p1, const Vector3& p2,
                                  const OBB& box)
{
    const Vector3 d = p2 - p1;
    const float length = Length(d);
    VESK_ASSERT_TEXT(length > EPSILON, "fDirLength > V3D_EPSILON");
    if (!(length > EPSILON))
        return false;
    const Vector3 u = d * (1.0f / length);
    // The box as the collision library sees it: its sizes under its world transform.
    Matrix4 boxToWorld;
    box.m_WorldToBox.GetInverse(boxToWorld);
    CollisionGeomBox geom;
    InitCollisionGeom(&geom);
    geom.Size = box.m_Size;
    const CollisionObject solid{&geom, &boxToWorld, &box.m_WorldToBox, nullptr};
    // A ray from each end towards the other: the first contact of each. A ray that starts inside
    // the box meets it where it leaves, on the far side; an end inside the box is its own entry
    // (or exit), or the detour would begin by walking through the box to its far side.
    const auto contact = [&](const Vector3& from, const Vector3& direction, Vector3& at)
    {
        if (InsideObb(box, from))
        {
            at = from;
            return true;
        }
        const Matrix4 frame = {{{1.0f, 0.0f, direction.x, 0.0f},
                                {0.0f, 1.0f, direction.y, 0.0f},
                                {0.0f, 0.0f, direction.z, 0.0f},
                                {from.x, from.y, from.z, 1.0f}}};
        CollisionGeomRay ray;
        InitCollisionGeom(&ray);
        ray.Length = length;
        ray.Flags = 0;
        const CollisionObject rayObject{&ray, &frame, nullptr, nullptr};
        CollisionContact hit = {};
        // The pair function that the library's dispatch of a ray against a box calls.
        if (CollideRayBox(&rayObject, &solid, 1, &hit) == 0)
            return false;
        at = hit.position;
        return true;
    };
    return contact(p1, u, entry) && contact(p2, -u, exit);
}

bool PathManager::IsBlockedByObstacles(const WayPointList* list)
{
    VESK_ASSERT_TEXT(list != nullptr, "lst != NULL");
    if (list == nullptr || list->Count() < 2)
        return false;
    Space* space = GetComponent<Space>(m_Manager);
    Box3 box = list->GetBoundingBox();
    box.max.y += 20.0f;
    DynamicObstacle* any = nullptr;
    if (space->FindObstaclesInBox(box, &any, 1) == 0)
        return false;
    for (const Node* n = list->Begin(); n->m_Next != list->End(); n = n->m_Next)
        if (space->FindObstaclesOnSegment(n->m_WayPoint->GetPosition(), n->m_Next->m_WayPoint->GetPosition(),
                                          &any, 1) > 0)
            return true;
    return false;
}

bool PathManager::AvoidObstacles(WayPointList* list, uint32_t /*method*/,
                                 const PathConstraints* /*constraints*/)
{
    VESK_ASSERT_TEXT(list != nullptr, "lst != NULL");
    VESK_ASSERT_TEXT(list == nullptr || list->Count() >= 2, "lst->Count() >= 2");
    if (list == nullptr || list->Count() < 2)
        return false;
    NavigateService* nav = GetComponent<NavigateService>(m_Manager);
    for (Node* c = list->Begin(); c->m_Next != list->End(); c = c->m_Next)
    {
        Node* next = c->m_Next;
        const Vector3 A = c->m_WayPoint->GetPosition();
        const Vector3 B = next->m_WayPoint->GetPosition();
        const float L = Length(B - A);
        if (L < 10.0f)
            continue;
        NavigateInfo info;
        if (nav->IsSimpleWay(A, B, NavigateService::USE_DYNAMIC_OBJECTS, &info))
            continue;
        VESK_ASSERT_TEXT((info.dwReason & NavigateService::USE_DYNAMIC_OBJECTS) != 0,
                         "(info.dwReason & NavigateService::USE_DYNAMIC_OBJECTS) != FALSE");
        VESK_ASSERT_TEXT(info.pDynObst != nullptr, "info.pDynObst != NULL");
        if (info.pDynObst == nullptr)
            continue;
        const OBB own = info.pDynObst->m_Box;
        if (InsideObb(own, A) || InsideObb(own, B))
            return false;
        OBB grown = own;
        grown.SetSize(own.m_Size.x + 10.0f, own.m_Size.y + 10.0f, own.m_Size.z + 10.0f);
        Vector3 E, X;
        if (!GetBoxEntryExit(E, X, A, B, grown))
            continue;
        const Vector3 u = (B - A) * (1.0f / L);
        Vector3 corners[8];
        grown.GetCorners(corners);
        std::partial_sort(corners, corners + 4, corners + 8,
                          [](const Vector3& a, const Vector3& b) { return a.y < b.y; });
        std::vector<Vector3> side[2];
        for (int i = 0; i < 4; ++i)
        {
            Vector3 q = corners[i];
            const float a = DistSq(q, A);
            const float b = DistSq(q, B);
            if (a + b > 0.0f)
                q.y = (B.y * b + A.y * a) / (a + b);
            const float crossValue = (q.z - A.z) * u.x - (q.x - A.x) * u.z;
            side[crossValue > 0.0f ? 0 : 1].push_back(q);
        }
        // A side that received no corner is no candidate.
        std::vector<std::vector<Vector3>*> candidates;
        for (int s = 0; s < 2; ++s)
            if (!side[s].empty())
            {
                OrderCorners(side[s], E, own);
                candidates.push_back(&side[s]);
            }
        if (candidates.size() == 2 && DetourLength(A, B, *candidates[1]) < DetourLength(A, B, *candidates[0]))
            std::swap(candidates[0], candidates[1]);
        for (std::vector<Vector3>* candidate : candidates)
        {
            if (!ValidateDetour(nav, A, B, E, X, *candidate))
                continue;
            for (const Vector3& p : *candidate)
                list->Insert(next, WayPoint::CreateTemporary(p));
            return true;
        }
        return false;
    }
    return true;
}

bool PathManager::IsBlockedByActors(const WayPointList* list, const Object* asker)
{
    VESK_ASSERT_TEXT(list != nullptr, "lst != NULL");
    if (list == nullptr || list->Count() < 2)
        return false;
    Space* space = GetComponent<Space>(m_Manager);
    const Box3 box = list->GetBoundingBox();
    Object* npc = nullptr;
    if (space->FindNpcsInBox(box, &npc, 1) == 0)
    {
        bool playerInside = false;
        for (uint32_t i = 0; i < MAX_PLAYERS && !playerInside; ++i)
            if (Player* p = m_Manager->GetPlayer(i))
                playerInside = Inside(box, p->GetPositionRef());
        if (!playerInside)
            return false;
    }
    const Object* leftOut = asker != nullptr && asker->IsNpc() ? asker : nullptr;
    for (const Node* n = list->Begin(); n->m_Next != list->End(); n = n->m_Next)
    {
        const Vector3& a = n->m_WayPoint->GetPosition();
        const Vector3 d = n->m_Next->m_WayPoint->GetPosition() - a;
        const Vector3 s = a + Vector3(0.0f, 2.0f, 0.0f);
        if (space->FindNpcsOnSegment(
                s, d, &npc, 1, [](const Object* o, const void* data) { return o != data; }, leftOut) > 0)
            return true;
        for (uint32_t i = 0; i < MAX_PLAYERS; ++i)
            if (Player* p = m_Manager->GetPlayer(i))
                if (SegmentCrossesBox(s, d, p->GetBox()))
                    return true;
    }
    return false;
}

void PathManager::AvoidActors(WayPointList* list, uint32_t /*method*/, const PathConstraints* constraints)
{
    if (list == nullptr || list->Count() < 2)
        return;
    NavigateService* nav = GetComponent<NavigateService>(m_Manager);
    Object* asker = constraints != nullptr ? constraints->asker : nullptr;
    const Vector3 F0 = list->Begin()->m_WayPoint->GetPosition();
    // One error at a time, looked for again after each change: a side-step may erase a node that
    // a later error would have named, and a node that left the list is never read.
    Node* from = list->Begin()->m_Next;
    while (from != list->End())
    {
        ActorsError error{nullptr, nullptr, nullptr, nullptr};
        Node* resume = nullptr;
        for (Node* c = from; c != list->End(); c = c->m_Next)
        {
            if (DistSq(c->m_WayPoint->GetPosition(), F0) > 250000.0f)
                break;
            Node* p = c->m_Prev;
            NavigateInfo info;
            info.pAsker = asker;
            if (nav->IsSimpleWay(p->m_WayPoint->GetPosition(), c->m_WayPoint->GetPosition(), 0x180, &info) ||
                (info.dwReason & 0x1C0) == 0)
                continue;
            VESK_ASSERT_TEXT(info.obstacleObject != nullptr, "info.obstacleObject != NULL");
            if (info.obstacleObject == nullptr)
                continue;
            if (NavDistance(info.obstacleObject->GetPositionRef(), c->m_WayPoint->GetPosition()) < 13.5f)
            {
                // Standing at c: step round it from p to c's next node, and c goes.
                if (c->m_Next == list->End())
                    continue;
                error = {c->m_Next, p, c, info.obstacleObject};
            }
            else
                error = {c, p, nullptr, info.obstacleObject};
            resume = error.insertBefore;
            break;
        }
        if (error.blocker == nullptr)
            return;
        const Vector3 P = error.insertBefore->m_WayPoint->GetPosition();
        const Vector3 Q = error.segmentStart->m_WayPoint->GetPosition();
        const Vector3 K = error.blocker->GetPositionRef();
        const Vector3 u = Normalised(Q - P);
        const Vector3 s = Normalised(Cross(u, Vector3(0.0f, 1.0f, 0.0f)));
        const Vector3 F = P + u * Dot(K - P, u);
        Vector3 S[2] = {K + s * 9.0f, K - s * 9.0f};
        if (DistSq(S[1], F) < DistSq(S[0], F))
            std::swap(S[0], S[1]);
        const bool farP = Length(P - F) > 31.5f;
        const bool farQ = Length(Q - F) > 31.5f;
        const Vector3 NP = farP ? F - u * 22.5f : P;
        const Vector3 NQ = farQ ? F + u * 22.5f : Q;
        for (const Vector3& side : S)
        {
            NavigateInfo i1, i2;
            i1.pAsker = asker;
            i2.pAsker = asker;
            if (!nav->IsSimpleWay(NP, side, 0x18D, &i1) || !nav->IsSimpleWay(side, NQ, 0x18D, &i2))
                continue;
            // The list reads ..., Q, [NQ], S, [NP], P, ...
            Node* at = error.insertBefore;
            if (farP)
                at = list->Insert(at, WayPoint::CreateTemporary(NP));
            at = list->Insert(at, WayPoint::CreateTemporary(side));
            if (farQ)
                list->Insert(at, WayPoint::CreateTemporary(NQ));
            if (error.erase != nullptr)
                list->Erase(error.erase);
            break;
        }
        // The next search starts past this blocked segment.
        from = resume->m_Next;
        if (from == list->End())
            return;
    }
}

} // namespace Vesk::kavrel::ai
