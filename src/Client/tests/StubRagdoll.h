// A ragdoll of fixed answers for the characters' tests: where its root is, whether it sleeps, what
// pushed it.
#pragma once

#include <vector>

#include "World/INodeRagdollController.h"

namespace Vesk::test
{

// Answers the ragdoll interface from public fields that a test sets directly, and records the
// forces applied to it for the test to read back. Nothing is simulated: a force changes neither
// the velocities, which stay zero, nor the position, which moves only through SetRoot.
class StubRagdoll : public INodeRagdollController
{
public:
    Vector3& GetLinearVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    Vector3& GetAngularVelocity(Vector3& out) const override { return out = Vector3(0.0f, 0.0f, 0.0f); }
    void Enable(bool on) override { disabled = !on; }
    bool IsDisabled() const override { return disabled; }
    void AddForce(const Vector3& f) override { forces.push_back(f); }
    // Both force calls append to forces, but only this one appends to points, so the two lists
    // need not line up: AddForce followed by AddForceAtPoint leaves two forces and one point.
    void AddForceAtPoint(const Vector3& f, const Vector3& p) override
    {
        forces.push_back(f);
        points.push_back(p);
    }
    void SyncSkeleton(bool) override {}
    void BlendSkeleton(const Matrix4*, const Matrix4*, const Matrix4*, float) override {}
    bool Initialize(const RagdollSetup&) override { return true; }
    bool IsLoadState() const override { return false; }
    bool IsInWater() const override { return inWater; }
    bool GetMeshTransform(int32_t, const Vector3&, Matrix4&) override { return false; }
    const void* GetSavedState() override { return nullptr; }
    int32_t GetNumInterpolated() const override { return 0; }
    void SaveInterpolated(RagdollInterpolationSnapshot*) override {}
    void LoadInterpolated(const RagdollInterpolationSnapshot*) override {}
    // Points into the stub, so a later change to reference shows through a pointer already handed
    // out.
    const Vector3* GetReferencePosition() const override { return hasReference ? &reference : nullptr; }
    void SetRoot(const Vector3& p) { m_RagdollPosition = p; }

    bool disabled = false;
    bool inWater = false;
    bool hasReference = false;
    Vector3 reference{0.0f, 0.0f, 0.0f};
    std::vector<Vector3> forces;
    std::vector<Vector3> points;
};

} // namespace Vesk::test
