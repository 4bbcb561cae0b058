// The signature of a skinned mesh: a number made of the mesh's and its skeleton's sizes and of its
// first vertices, by which a skinned decal knows its mesh again after a saved game was loaded.
#include <algorithm>
#include <cstring>

#include "Animation/Skeleton.h"
#include "Core/FloatToInt.h"
#include "MeshSystem/Mesh.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{
constexpr int32_t kSignatureVertices = 100;
constexpr uint32_t kNoSignature = 0xFFFFFFFFu; // the "none" of a saved decal
constexpr uint32_t kNoSignatureStandIn = 99;
constexpr int32_t kSkinRecordBytes = 16; // three f32 weights, then four bone-index bytes
} // namespace

uint32_t TerrainWorld::ComputeSkinSignature(const Mesh& mesh, int32_t index)
{
    TWORLD_REPORT_UNLESS(mesh.m_Skeleton != nullptr, "pm->GetSkeleton()");
    if (mesh.m_Skeleton == nullptr)
        return kNoSignatureStandIn;
    const uint32_t numVertices = uint32_t(mesh.GetNumVertices());
    uint32_t s = ((uint32_t(index) + uint32_t(mesh.m_Skeleton->GetNumBones())) * numVertices + mesh.m_BlendWord) *
                 uint32_t(mesh.GetBonesPerVertex()) * uint32_t(mesh.GetNumFaces());

    const Vector3* positions = mesh.GetKeptPositions();
    const uint8_t* skin = mesh.GetKeptSkin();
    if (positions != nullptr && skin != nullptr)
    {
        const int32_t n = std::min(int32_t(numVertices), kSignatureVertices);
        for (int32_t i = 0; i < n; ++i)
        {
            const uint8_t* record = skin + size_t(i) * kSkinRecordBytes;
            float w[2];
            std::memcpy(w, record, sizeof(w));
            const float b0 = float(record[12]);
            const float b1 = float(record[13]);
            const Vector3& p = positions[i];
            const float v = p.z * w[1] + p.y * p.x + b0 * w[0] + b1;
            // One defined conversion: the sum truncated toward zero, held at the int range's ends
            // (not a number gives 0), and taken as unsigned.
            s = uint32_t(TruncToInt(v + float(s)));
        }
    }
    return s == kNoSignature ? kNoSignatureStandIn : s;
}

} // namespace Vesk
