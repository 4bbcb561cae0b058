/*
 * Moves an ellipsoid around a circle over the landscape and stamps footprints into the ground.
 * Step cuts the frame time into short pieces, and Walk gathers the nearby triangles for each piece
 * and lets the solver slide the ellipsoid through them. Footstep clips the ground under one foot
 * into decals, one per leaf touched. The footprints own the decals, while the managers in
 * m_Managers hook them into the leaves' decal lists. Since the ground can empty those lists at any
 * time, Step and Footstep both call Prune before anything else touches the footprints.
 */
#include "game/tests/showcase/FigureWalk.h"

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "World/DecalClip.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

const Vector3 FigureWalk::kRadius{Vector3(0.3f, 0.9f, 0.3f) * kDemoScale};

namespace
{

constexpr float kGravity = 9.81f * kDemoScale;
// How far below its feet the gravity pass looks for ground when the figure is not falling: enough
// for the steepest slope of a walking pace.
constexpr float kGroundProbe = 0.1f * kDemoScale;
constexpr float kHigh = 100000.0f * kDemoScale; // the height query starts above every ground

// The managers of the footprints live with the walk; a mesh that deletes its decal lists only
// lets go of them.
void KeepManager(DecalManager*, void*) {}

// Compares the triangle's bounds with the box, axis by axis, so a slanted triangle that misses the
// box may still pass. Touching counts: bounds from 2 to 3 overlap a box from 0 to 2.
bool Overlaps(const Vector3& a, const Vector3& b, const Vector3& c, const float* box)
{
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float lo = std::min({a[unsigned(axis)], b[unsigned(axis)], c[unsigned(axis)]});
        const float hi = std::max({a[unsigned(axis)], b[unsigned(axis)], c[unsigned(axis)]});
        if (hi < box[axis] || lo > box[axis + 3])
            return false;
    }
    return true;
}

} // namespace

FigureWalk::FigureWalk(QuadTreeMesh& ground) : m_Ground(ground)
{
    m_Solver.SetRadius(kRadius);
    // The start is angle 0 of the circle. The height is only a place to query from, until the
    // ground height replaces it below.
    m_Position = Vector3(kCircle, kHigh, 0.0f);
    float height = 0.0f;
    if (!m_Ground.GetHeight(m_Position, height))
    {
        LogWarning("WARNING: Figure walk: no ground under the start (%g, %g); the figure does not walk",
                   double(m_Position.x), double(m_Position.z));
        return;
    }
    m_Position.y = height + kRadius.y;
    m_Heading = Vector3(0.0f, 0.0f, 1.0f);
    m_Ready = true;
}

FigureWalk::~FigureWalk()
{
    if (m_Ready)
        LogPrintf("Landscape: the figure walked %.1f m, %d footprints on the ground",
                  double(m_Walked / kDemoScale), Footprints());
    // The footprints go first, because RemoveDecal works through managers that must still exist.
    // The managers are then unhooked from the leaves before m_Managers frees them, which is why
    // the ground has to outlive the walk.
    while (!m_Footprints.empty())
        RemoveOldest();
    for (std::unique_ptr<DecalManager>& manager : m_Managers)
        if (manager->m_ManagerList != nullptr)
            manager->m_ManagerList->RemoveManager(manager.get());
}

int32_t FigureWalk::LeavesIn(const float* box, const QuadTreeMesh::Node** nodes)
{
    return m_Ground.GetLeavesInBox(box, kMaxLeaves, nodes);
}

void FigureWalk::Step(float dt)
{
    // Written as a negation so that a NaN time is turned away along with zero and negative ones.
    if (!m_Ready || !(dt > 0.0f))
        return;
    Prune();
    // A frame of 0.25 s is walked as 0.1, 0.1 and 0.05, while one of 3 s is cut to 1 s and takes
    // about ten steps.
    dt = std::min(dt, kMaxFrame);
    while (dt > 0.0f)
    {
        const float step = std::min(dt, kMaxStep);
        Walk(step);
        dt -= step;
    }
}

void FigureWalk::Walk(float dt)
{
    // Arc length over radius gives the angle. The scale cancels out: 1.4 / 24 is about 0.058
    // radians a second, or some 108 s for a full round.
    m_Angle += kSpeed * dt / kCircle;
    // The tangent of the circle at this angle. It follows the angle alone, even when sliding has
    // pushed the figure off the circle.
    m_Heading = Vector3(-std::sin(m_Angle), 0.0f, std::cos(m_Angle));
    Vector3 velocity = m_Heading * (kSpeed * dt);
    m_Fall += kGravity * dt;
    // From rest, a step of 0.1 s gives a fall speed of 0.981 and a drop of 0.098 plus the probe's
    // 0.1, all before scaling.
    const Vector3 gravity(0.0f, -(m_Fall * dt + kGroundProbe), 0.0f);

    // The ground triangles around the whole motion.
    const Vector3 end = m_Position + velocity + gravity;
    float box[6];
    for (unsigned a = 0; a < 3; ++a)
    {
        // The box holds the ellipsoid at both ends of the motion, with a small margin, so
        // triangles reached on the way are gathered too.
        box[a] = std::min(m_Position[a], end[a]) - kRadius[a] - 0.01f * kDemoScale;
        box[a + 3] = std::max(m_Position[a], end[a]) + kRadius[a] + 0.01f * kDemoScale;
    }
    const QuadTreeMesh::Node* nodes[kMaxLeaves];
    const int32_t numNodes = LeavesIn(box, nodes);
    m_Solver.ClearTriangles();
    bool full = false;
    for (int32_t n = 0; n < numNodes && !full; ++n)
    {
        const QuadTreeMesh::Leaf* leaf = nodes[n]->Leafs[0];
        if (leaf == nullptr)
            continue;
        for (int32_t f = 0; f < leaf->NumFaces && !full; ++f)
        {
            const uint16_t* face = leaf->Faces + size_t(f) * 3;
            const Vector3& p0 = leaf->Positions[face[0]];
            Vector3 p1 = leaf->Positions[face[1]];
            Vector3 p2 = leaf->Positions[face[2]];
            if (!Overlaps(p0, p1, p2, box))
                continue;
            // The ground is a height field: its faces are solid from above, whatever their order.
            if ((p1 - p0).Cross(p2 - p0).y < 0.0f)
                std::swap(p1, p2);
            // A refused triangle ends both loops, and the motion is solved with those already
            // taken.
            full = !m_Solver.AddTriangle(p0, p1, p2, uint32_t(f));
        }
    }
    m_LastTriangles = m_Solver.GetNumTriangles();
    // Converts the whole set at once, so it comes after the last AddTriangle and before the solve.
    m_Solver.ToEllipsoidSpace();
    const Vector3 start = m_Position;
    if (m_Solver.CollideAndSlide(m_Position, velocity, gravity))
        m_Position = m_Position + velocity;
    if (m_Solver.GetLastHitTriangle() >= 0)
        m_Fall = 0.0f; // standing on the ground
    // Measured from the real change of place and only in the horizontal, so a blocked step adds
    // nothing and climbing is not counted.
    const float dx = m_Position.x - start.x, dz = m_Position.z - start.z;
    m_Walked += std::sqrt(dx * dx + dz * dz);
}

// Finds or makes the one manager of a leaf and hooks it into the leaf's decal list. The caller
// must have checked that leaf.Decals is not null. Returns null when the list refuses the manager,
// which stays in m_Managers for a later try.
DecalManager* FigureWalk::ManagerOf(QuadTreeMesh::Leaf& leaf)
{
    DecalManager* manager = nullptr;
    for (std::unique_ptr<DecalManager>& m : m_Managers)
        if (m->m_Owner == &leaf)
            manager = m.get();
    if (manager == nullptr)
    {
        m_Managers.push_back(std::make_unique<DecalManager>());
        manager = m_Managers.back().get();
        manager->m_Owner = &leaf;
        manager->m_OnFree = KeepManager;
    }
    // A leaf whose decal list was emptied takes the manager back.
    if (manager->m_ManagerList == nullptr && !leaf.Decals->AddManager(manager))
        return nullptr;
    return manager;
}

bool FigureWalk::Footstep(bool left)
{
    if (!m_Ready)
        return false;
    // Has to run before ManagerOf can hook an emptied manager in again. After that its list is no
    // longer null, and Prune could not tell that its old decals were let go.
    Prune();
    // The heading turned a quarter in the horizontal plane: walking along +z gives +x, so the
    // right foot lands at +x and the left at -x.
    const Vector3 side(m_Heading.z, 0.0f, -m_Heading.x);
    Vector3 foot = m_Position + side * (left ? -kFootSide : kFootSide);
    float height = 0.0f;
    if (!m_Ground.GetHeight(Vector3(foot.x, kHigh, foot.z), height))
        return false;
    foot.y = height;

    // A footprint pressed straight down into the ground.
    DecalClip::SetProjection(Vector3(0.0f, 1.0f, 0.0f), nullptr, 1.0f / kFootWidth, 1.0f / kFootLength);
    // DecalClip keeps the projection and origin between calls, so both must be set before the
    // first ClipTriangle.
    DecalClip::SetOrigin(foot);
    // Before scaling this is half the foot length plus a margin, 0.14 + 0.01 = 0.15. It is taken
    // on both axes so that the box covers the print whichever way it is turned.
    const float reach = 0.5f * std::max(kFootWidth, kFootLength) + 0.01f * kDemoScale;
    const float box[6] = {foot.x - reach, foot.y - 1.0f * kDemoScale, foot.z - reach,
                          foot.x + reach, foot.y + 1.0f * kDemoScale, foot.z + reach};
    const QuadTreeMesh::Node* nodes[kMaxLeaves];
    const int32_t numNodes = LeavesIn(box, nodes);

    Footprint print;
    print.Foot = foot;
    for (int32_t n = 0; n < numNodes; ++n)
    {
        QuadTreeMesh::Leaf* leaf = nodes[n]->Leafs[0];
        if (leaf == nullptr || leaf->Decals == nullptr)
            continue;
        auto decal = std::make_unique<Decal>();
        decal->EnsureGeometry(Decal::kInlineVertices - 1, Decal::kInlineVertices - 1, nullptr);
        float* vertices = static_cast<float*>(decal->VertexPtr);
        int32_t numVerts = 0, numFaces = 0;
        bool fits = true;
        for (int32_t f = 0; f < leaf->NumFaces && fits; ++f)
        {
            const uint16_t* face = leaf->Faces + size_t(f) * 3;
            const Vector3& p0 = leaf->Positions[face[0]];
            const Vector3& p1 = leaf->Positions[face[1]];
            const Vector3& p2 = leaf->Positions[face[2]];
            if (!Overlaps(p0, p1, p2, box))
                continue;
            int32_t count = 0;
            const DecalClip::Vertex* poly = DecalClip::ClipTriangle(p0, p1, p2, count);
            // Fewer than three corners leave no area to draw.
            if (count < 3)
                continue;
            // Checked before anything is written, so the buffers never go past kInlineVertices -
            // 1, the size asked of EnsureGeometry. A polygon of count corners adds count - 2
            // faces.
            if (numVerts + count >= Decal::kInlineVertices || numFaces + count - 2 >= Decal::kInlineVertices)
            {
                fits = false;
                break;
            }
            for (int32_t i = 0; i < count; ++i)
            {
                float* v = vertices + size_t(numVerts + i) * 5;
                v[0] = poly[i].x;
                v[1] = poly[i].y;
                v[2] = poly[i].z;
                v[3] = poly[i].u;
                v[4] = poly[i].v;
            }
            // The polygon as a fan.
            for (int32_t i = 0; i + 2 < count; ++i)
            {
                // Indices are offset by the vertices already stored: five corners after four
                // earlier vertices give 4 5 6, 4 6 7 and 4 7 8.
                uint16_t* t = decal->IndexPtr + size_t(numFaces) * 3;
                t[0] = uint16_t(numVerts);
                t[1] = uint16_t(numVerts + 1 + i);
                t[2] = uint16_t(numVerts + 2 + i);
                ++numFaces;
            }
            numVerts += count;
        }
        if (!fits)
        {
            if (!m_WarnedFootprint)
                LogWarning("WARNING: Figure walk: a footprint cuts more than %d ground vertices; left out",
                           Decal::kInlineVertices - 1);
            m_WarnedFootprint = true;
            // Decals already placed on earlier leaves are taken off their managers before print
            // frees them, so no part of the footprint stays behind.
            for (std::unique_ptr<Decal>& d : print.Decals)
                d->Manager->RemoveDecal(d.get());
            return false;
        }
        if (numFaces == 0)
            continue;
        decal->NumVertices = numVerts;
        decal->NumFaces = numFaces;
        DecalManager* manager = ManagerOf(*leaf);
        // A refusal drops this leaf's piece only; the other leaves still get theirs.
        if (manager == nullptr || !manager->AddDecal(decal.get()))
            continue;
        // The manager was given the raw pointer. Moving the unique_ptr leaves the decal at the
        // same address, so that pointer stays good.
        print.Decals.push_back(std::move(decal));
    }
    if (print.Decals.empty())
        return false;
    m_Footprints.push_back(std::move(print));
    ++m_Placed;
    // Trimmed after the push, so the count is at most kMaxFootprints on return and the new print
    // is never the one removed. m_Placed keeps counting.
    if (int32_t(m_Footprints.size()) > kMaxFootprints)
        RemoveOldest();
    return true;
}

void FigureWalk::Prune()
{
    bool gone = false;
    // A null m_ManagerList marks a manager whose leaf let go of it. Its decals are deleted here,
    // and the pass below recognises them by their null Manager.
    for (std::unique_ptr<DecalManager>& manager : m_Managers)
        if (manager->m_ManagerList == nullptr)
        {
            manager->DeleteDecals();
            gone = true;
        }
    if (!gone)
        return;
    for (auto print = m_Footprints.begin(); print != m_Footprints.end();)
    {
        // A footprint across two leaves keeps the piece on the leaf that still has its list, and
        // goes only when no piece is left.
        std::erase_if(print->Decals, [](const std::unique_ptr<Decal>& d) { return d->Manager == nullptr; });
        print = print->Decals.empty() ? m_Footprints.erase(print) : print + 1;
    }
}

void FigureWalk::RemoveOldest()
{
    // Needs at least one footprint, which both callers make sure of. Each decal leaves its manager
    // before pop_front frees it.
    for (std::unique_ptr<Decal>& decal : m_Footprints.front().Decals)
        if (decal->Manager != nullptr)
            decal->Manager->RemoveDecal(decal.get());
    m_Footprints.pop_front();
}

} // namespace Vesk::kavrel
