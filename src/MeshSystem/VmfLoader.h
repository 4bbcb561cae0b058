// The model file reader. A model file (".vmf") is one "VMF1" chunk (header and model chunks) and
// an optional configuration tail ("VDVS") with the skins. The whole file is read into one block
// of the load buffer and walked in place; the reader lives for one load.
//
// Every count, size and index of the file is checked against the chunk that holds it: a reader
// that would run past its chunk fails that node or chunk.
#pragma once

#include "MeshSystem/Mesh.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class DataChunk;
class VmfModelRef;

namespace VmfTag
{
constexpr uint32_t Make(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
inline constexpr uint32_t VMF1 = Make("VMF1");
inline constexpr uint32_t VDVS = Make("VDVS");
} // namespace VmfTag

class VmfLoader
{
public:
    static constexpr uint32_t kVersion = 203;

    VmfLoader() = default;
    VmfLoader(const VmfLoader&) = delete;
    VmfLoader& operator=(const VmfLoader&) = delete;

    // Reads the file into the load buffer and the model, then its configuration tail.
    bool LoadFile(const char* name, VmfModelRef* mdl, uint32_t flags);
    // The same from a file image in memory (name used in messages, may be null).
    bool LoadImage(const uint8_t* data, size_t size, const char* name, VmfModelRef* mdl, uint32_t flags);
    // Reads the header and the model chunks of a "VMF1" chunk into an empty model.
    bool Load(DataChunk& chunk, VmfModelRef* mdl, uint32_t flags);

private:
    bool ReadBaseLod(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadNode(DataChunk& chunk, VmfModelRef* mdl, Mesh* mesh);
    bool ReadMesh(DataChunk& chunk, VmfModelRef* mdl, Mesh* mesh);
    bool ReadHelper(DataChunk& chunk, Mesh* mesh);
    bool ReadNodeHeader(DataChunk& chunk, Mesh* mesh, uint32_t maxName);
    bool ReadVertexSkin(DataChunk& chunk, Mesh* mesh);
    bool ReadBonePalette(DataChunk& chunk, Mesh* mesh);
    bool ReadMeshGroups(DataChunk& chunk, Mesh* mesh);
    bool ReadAnimation(DataChunk& chunk, Mesh* mesh);
    bool ReadLinkedAnimation(DataChunk& chunk, Mesh* mesh, bool& brought);
    bool ReadBBoxAnim(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadSkeletonCollision(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadCollisionInfo(DataChunk& chunk, VmfModelRef* mdl, int32_t set);
    bool ReadCollisionShape(DataChunk& chunk, VmfModelRef* mdl, int32_t set, int32_t shape);
    bool ReadCollisionSets(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadCollisionMaterials(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadOccluders(DataChunk& chunk, VmfModelRef* mdl);
    bool ReadOccluder(DataChunk& chunk, VmfModelRef* mdl, int32_t index);
    void FreeWeights();

    uint32_t m_Version = 0;
    const char* m_FileName = "chunk";
    uint32_t m_LoadFlags = 0;
    MeshInfo m_MeshInfo;
    bool m_ReadNodes = false;
};

} // namespace Vesk
