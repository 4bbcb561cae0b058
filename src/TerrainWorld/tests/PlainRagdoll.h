// A ragdoll that answers every operation the base leaves to the concrete ragdolls with nothing,
// for the tests, benchmarks and fuzz targets of the base.
#pragma once

#include "TerrainWorld/NodeRagdollController.h"

namespace Vesk::test
{

class PlainRagdoll : public NodeRagdollController
{
public:
    void SyncSkeleton(bool) override {}
    void BlendSkeleton(const Matrix4*, const Matrix4*, const Matrix4*, float) override {}
    bool Initialize(const RagdollSetup&) override { return true; }
    bool GetMeshTransform(int32_t, const Vector3&, Matrix4&) override { return false; }
    const void* GetSavedState() override { return nullptr; }
    int32_t GetNumInterpolated() const override { return 0; }
    void SaveInterpolated(RagdollInterpolationSnapshot*) override {}
    void LoadInterpolated(const RagdollInterpolationSnapshot*) override {}
    void PreStep() override {}
    void Step(float) override {}
};

} // namespace Vesk::test
