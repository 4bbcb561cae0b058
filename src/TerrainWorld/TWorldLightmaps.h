// The world file's small records: environment samples (reflection textures at points, indexed by
// brushes), occluders (meshes that hide what lies behind them from the cull) and the water zones
// of the physics step.
#pragma once

#include <cstdint>

#include "MeshSystem/VmfOccluder.h"
#include "Math/Vector3.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

class Texture;

struct EnvSample
{
    static constexpr uint32_t kInlineNameSize = 64;

    ~EnvSample();

    Texture* Tex = nullptr; // made on first use
    uint32_t ID = 0;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    char* HeapName = nullptr; // only for names that do not fit inline
    char Name[kInlineNameSize] = {};

    const char* GetName() const { return HeapName != nullptr ? HeapName : Name; }
};

struct TWorldOccluder
{
    VmfOccluder Mesh;
    Vector3 Vector{0.0f, 0.0f, 0.0f};
    Box3 Box{};
    QTreeData QTree;
    uint32_t RunValues[2] = {0, 0};
    uint32_t ID = 0;
    uint8_t SwitchedOff = 0; // a portal that switches this occluder points here
};

struct PhysicsWaterZone
{
    Box3 Box{};
    float A = 0.0f, B = 0.0f;
    uint32_t Value = 0;
};

} // namespace Vesk
