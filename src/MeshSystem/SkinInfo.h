// Skinning information: the split of a skinned mesh into groups that each use at most S bones,
// S being the render server's bone-palette size (the shaders' BONES_PALETTE_SIZE). Each group is
// one attribute with its own list of skeleton bones; each vertex carries the palette slots of its
// bones in its palette word. Built once with the mesh's buffers: read from the model file when
// it was made for this palette, else split by the platform layer's mesh functions, else by the
// own partition. At draw time SetBonePalette uploads one group's bone matrices.
#pragma once

#include "MeshSystem/Mesh.h"

#include <cstddef>
#include <cstdint>

class IDirect3DDevice9;

namespace Vesk
{

class Skeleton;
class SkeletonContext;

class SkinInfo
{
public:
    static constexpr int32_t MAX_NUM_ATTRIBUTES = 16;
    static constexpr int32_t MAX_BONES_PALETTE = 256;
    static constexpr int32_t MAX_JOINTS = 1024;

    struct Attribute
    {
        int32_t NumBones = 0;
        const uint16_t* BoneIds = nullptr; // into m_BoneRemapID
    };

    SkinInfo();
    ~SkinInfo();
    SkinInfo(const SkinInfo&) = delete;
    SkinInfo& operator=(const SkinInfo&) = delete;

    // Reads precomputed attributes: i32 id count n, i32 attribute count k, n u16 bone ids, k i32
    // bone counts, within size bytes. Refused (false, with a warning) when the data is short,
    // k is above 16, the counts do not add up to n or exceed the palette, an id is not a bone of
    // the mesh's skeleton, or the mesh has no skeleton.
    bool Load(const uint8_t* data, size_t size, Mesh* mesh);
    // Checks loaded attributes against the mesh's groups and the vertices' palette slots: one
    // attribute per group, every slot of a group's vertex within its attribute. False (warned)
    // otherwise.
    bool CheckAgainstGroups(const MeshInfo& info) const;
    // Splits by the platform layer's indexed blended meshes.
    bool CreateUsingD3DX(Mesh* mesh, const MeshInfo& input, MeshInfo& output, int32_t paletteSize);
    // Splits by the own partition of each group's faces.
    bool Create(Mesh* mesh, const MeshInfo& input, MeshInfo& output, int32_t paletteSize);

    // Uploads the bone matrices of an attribute, 3 registers per bone (the first three columns of
    // each bone matrix), from the register on.
    void SetBonePalette(uint32_t firstRegister, int32_t attribute, IDirect3DDevice9* device,
                        const SkeletonContext& context) const;
    // The 12 floats per bone of an attribute as SetBonePalette uploads them; returns the bones.
    int32_t BuildPalette(int32_t attribute, const SkeletonContext& context, float* out) const;

    int32_t GetNumAttributes() const { return m_NumAttributes; }
    const Attribute& GetAttribute(int32_t i) const { return m_Attributes[i]; }
    int32_t GetPaletteSize() const { return m_PaletteSize; }
    Mesh* GetMesh() const { return m_Mesh; }

private:
    bool SetAttributes(const uint16_t* ids, int32_t numIds, const int32_t* counts, int32_t numAttributes);

    uint16_t* m_BoneRemapID = nullptr;
    Attribute m_Attributes[MAX_NUM_ATTRIBUTES];
    int32_t m_NumAttributes = 0;
    Mesh* m_Mesh = nullptr;
    Skeleton* m_Skeleton = nullptr;
    int32_t m_PaletteSize = 0;
};

// The shared temporary palette (256 bones x 12 floats), counted by its users.
float* SkinInfo_GetTempPaletteArray();
void SkinInfo_ReleaseTempPaletteArray(float* tempArray);

} // namespace Vesk
