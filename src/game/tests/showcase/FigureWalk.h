// The demo figure walking over the level's ground: an upright ellipsoid that goes round a wide
// circle at walking pace. Each step its movement slides through the ground's triangles near it
// (the collision leaves around the motion, level 0) with the ellipsoid solver, and a gravity pass
// keeps it on the ground; the ground height below it comes from the landscape's height query.
// At each footstep a footprint is cut out of the ground triangles under the foot and kept in the
// decal list of the leaf it lies on, for the world renderer to draw. The oldest footprints are
// taken off the ground once kMaxFootprints are there; those of a leaf whose decal list is emptied
// or deleted are gone for good.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Landscape/QuadTreeMesh.h"
#include "Math/Vector3.h"
#include "MeshSystem/DecalManager.h"
#include "World/EllipsoidCollisionSolver.h"
#include "game/DemoScale.h"

namespace Vesk::kavrel
{

class FigureWalk
{
public:
    static constexpr float kSpeed = 1.4f * kDemoScale;     // metres per second
    static constexpr float kCircle = 24.0f * kDemoScale;   // radius of the walked circle
    static constexpr float kFootSide = 0.12f * kDemoScale; // a foot's distance from the walk's line
    static constexpr float kFootWidth = 0.12f * kDemoScale, kFootLength = 0.28f * kDemoScale;
    static constexpr float kMaxStep = 0.1f; // longer frames are walked in steps of this
    static constexpr float kMaxFrame = 1.0f; // a longer frame (a pause) walks this long
    static constexpr int32_t kMaxFootprints = 64;
    static constexpr int32_t kMaxLeaves = 16; // leaf nodes gathered for one motion
    // The figure's ellipsoid: its centre stands radius.y above the ground.
    static const Vector3 kRadius;

    // Starts on the ground of the mesh (which must outlive the walk); without ground under the
    // start the figure does not walk (warned).
    explicit FigureWalk(QuadTreeMesh& ground);
    ~FigureWalk();
    FigureWalk(const FigureWalk&) = delete;
    FigureWalk& operator=(const FigureWalk&) = delete;

    bool Ready() const { return m_Ready; }
    // Walks on by the time in seconds (at most kMaxFrame).
    void Step(float dt);
    // A footprint of the left or right foot at the figure's place; false when none lands on the
    // ground (nothing under the foot, or too large a cut).
    bool Footstep(bool left);

    const Vector3& GetPosition() const { return m_Position; } // the ellipsoid's centre
    const Vector3& GetHeading() const { return m_Heading; }
    float Walked() const { return m_Walked; }
    // Footprints on the ground now, and placed since the start.
    int32_t Footprints() const { return int32_t(m_Footprints.size()); }
    int32_t FootprintsPlaced() const { return m_Placed; }
    // The ground triangles the last motion was solved against.
    int32_t LastTriangles() const { return m_LastTriangles; }

    struct Footprint
    {
        Vector3 Foot; // where the foot stood, on the ground
        std::vector<std::unique_ptr<Decal>> Decals; // one per leaf it lies on
    };
    const Footprint* LastFootprint() const { return m_Footprints.empty() ? nullptr : &m_Footprints.back(); }

private:
    // The level-0 leaves whose boxes overlap the box (min x, y, z, max x, y, z).
    int32_t LeavesIn(const float* box, const QuadTreeMesh::Node** nodes);
    void Walk(float dt);
    DecalManager* ManagerOf(QuadTreeMesh::Leaf& leaf);
    void RemoveOldest();
    // Forgets the footprints of the leaves whose decal lists let go of them.
    void Prune();

    QuadTreeMesh& m_Ground;
    EllipsoidCollisionSolver m_Solver;
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Heading{0.0f, 0.0f, 1.0f};
    float m_Angle = 0.0f;
    float m_Fall = 0.0f; // falling speed while off the ground
    float m_Walked = 0.0f;
    int32_t m_LastTriangles = 0;
    bool m_Ready = false;
    bool m_WarnedFootprint = false;
    std::vector<std::unique_ptr<DecalManager>> m_Managers;
    std::deque<Footprint> m_Footprints;
    int32_t m_Placed = 0;
};

} // namespace Vesk::kavrel
