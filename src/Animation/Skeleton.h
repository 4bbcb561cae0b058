// Skeletons and their per-instance contexts.
//
// A Skeleton is a bone hierarchy loaded once per skeleton file ("SKEL") and shared by name by
// every mesh skinned to it. Each bone has a rest transform and optionally a position curve and a
// rotation curve: the skeleton's built-in animation. A skeleton may take its curves from a
// reference skeleton, bone by bone by name, so that several skeletons share one animation.
//
// The bones also hold the current pose and the sampling hints: scratch state shared by every
// instance of the skeleton. One instance is posed completely (sampled or blended, then its bone
// matrices taken) before the next instance of the same skeleton is touched.
//
// A SkeletonContext is the per-instance half: one bone matrix per bone (inverse rest matrix times
// the posed matrix), which skinning reads. Matrices use row vectors, translation in row 3.
//
// Bone rotations (rest and animated) are the transposed rotation matrices of their quaternions:
// skeleton files store rotations in the column-vector sense.
#pragma once

#include "Animation/AnimCurve.h"
#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"
#include "Math/Vector4.h"

#include <cstddef>
#include <cstdint>

namespace Vesk
{

class SkeletonContext;
class Mesh;
class RenderableBuffer;

class Skeleton : public RefClass, public ListClass
{
public:
    static constexpr uint32_t kMagic = 0x4C454B53; // "SKEL" as read little-endian
    static constexpr int32_t kMaxBoneName = 32;    // the name field, terminator included

    struct Bone
    {
        Bone* m_Parent = nullptr; // null for a root and in a non-hierarchical skeleton
        int16_t m_ParentID = -1;
        char m_Name[kMaxBoneName] = {};
        float m_BlendWeight = 0.0f; // accumulated by blended sampling in the current pass
        int32_t m_PositionHint = -1;
        int32_t m_RotationHint = -1;
        AnimCurve* m_PositionCurve = nullptr; // CURVE_3_SAMPLE, linear, clamped
        AnimCurve* m_RotationCurve = nullptr; // CURVE_4_SAMPLE, spherical, clamped
        Vector3 m_Position{0.0f, 0.0f, 0.0f}; // current pose
        Quaternion m_Rotation{0.0f, 0.0f, 0.0f, 1.0f};
        Matrix4 m_Matrix = Matrix4::IDENTITY; // current model-space matrix
        Vector3 m_RestPosition{0.0f, 0.0f, 0.0f};
        Quaternion m_RestRotation{0.0f, 0.0f, 0.0f, 1.0f};
        Matrix4 m_InvRestMatrix = Matrix4::IDENTITY;
        Matrix4 m_RestMatrix = Matrix4::IDENTITY; // times the parent's in a hierarchical skeleton
        uint8_t m_Flag = 1;
        uint8_t m_Level = 0; // animation level from the bone-parameter file
        // The bone's own curves, which a reference skeleton's curves stand in for while it is set.
        AnimCurve* m_OwnPositionCurve = nullptr;
        AnimCurve* m_OwnRotationCurve = nullptr;
    };

    Skeleton();
    ~Skeleton() override;

    // The shared skeleton of a file name, loaded on first use (with a reference for the caller).
    // Null, after "WARNING: Failed to load skeleton <%s>", when the file is missing or damaged.
    static Skeleton* LoadSkeleton(const char* name);
    // Reads a configuration file of "skeleton" blocks and loads each one (with "setname" and
    // "setref"); stores at most capacity skeletons and returns how many it stored.
    static int32_t LoadSkeletonSet(const char* path, Skeleton** skeletons, int32_t capacity);
    // The loaded skeleton of that name (ASCII letters folded), or null; adds no reference.
    static Skeleton* FindLoaded(const char* name);

    // Drops one reference; the last one unlinks the skeleton from the list of loaded skeletons and
    // deletes it (-1).
    int32_t Release() override;

    // Parses a "SKEL" body of size bytes. A damaged body is refused with a warning naming
    // fileName and leaves the skeleton empty. A bone count of 0 succeeds and changes nothing.
    bool Load(const uint8_t* body, size_t size, const char* fileName);

    void SetName(const char* name);
    const char* GetName() const { return m_Name.Get(); }
    int32_t FindBone(const char* name) const;
    void SetReferenceSkeleton(Skeleton* reference);
    Skeleton* GetReferenceSkeleton() const { return m_Reference; }
    // Reads the bones' animation levels from a configuration file: the path given, or the
    // skeleton's name with its extension replaced by ".veskvs". False when it does not load.
    bool LoadBoneParameters(const char* path);

    void SetNumBones(int32_t count);
    void SetBone(int32_t index, const char* name, int32_t parentID, const Vector3& position,
                 const Quaternion& rotation);
    void ClearAll();
    bool InitializeContext(SkeletonContext& context);

    int32_t GetNumBones() const { return m_NumBones; }
    Bone* GetBone(int32_t index) { return index >= 0 && index < m_NumBones ? &m_Bones[index] : nullptr; }
    const Bone* GetBone(int32_t index) const
    {
        return index >= 0 && index < m_NumBones ? &m_Bones[index] : nullptr;
    }
    int32_t GetNumAnimations() const { return m_NumAnimations; }
    bool IsHierarchical() const { return m_Hierarchical != 0; }
    bool AreParametersLoaded() const { return m_ParametersLoaded != 0; }
    // Curves of the bones in the order AnimateWithHints takes hints: position before rotation.
    int32_t CountCurves() const;

    int32_t m_NumBones = 0;

private:
    friend class SkeletonContext;
    // A new curve of the skeleton's array, or null (reported) when all are in use.
    AnimCurve* NextCurve();
    // The bone's current matrix from its current rotation and position (and its parent's).
    void BuildCurrentMatrix(Bone& bone) const;

    BufString<32, 0> m_Name;
    Bone* m_Bones = nullptr;
    Skeleton* m_Reference = nullptr;
    AnimCurve* m_Curves = nullptr;
    int32_t m_NumAnimations = 0;
    uint8_t m_Hierarchical = 0;
    uint8_t m_ParametersLoaded = 0;
};

class SkeletonContext
{
public:
    SkeletonContext() = default;
    ~SkeletonContext() { ReleaseContext(); }
    SkeletonContext(const SkeletonContext&) = delete;
    SkeletonContext& operator=(const SkeletonContext&) = delete;

    // Binds the context to a skeleton: one identity matrix per bone. False when the matrices
    // cannot be had. The context holds no reference on the skeleton.
    bool Initialize(Skeleton* pSkeleton);
    void ReleaseContext();

    // Samples the skeleton's curves at time t into the bones and the bone matrices.
    void Animate(float time);
    // The same with one 16-bit key hint per present curve, position before rotation, in bone
    // order (CountCurves entries); each is passed in and replaced by the index returned.
    void AnimateWithHints(float time, uint16_t* hints);
    // Mixes the curves sampled at time t, with weight w, into the current pose.
    void AnimateBlended(float time, float weight);
    void ResetBlend();
    // The bone matrices from the current pose.
    void UpdateFromCurrentPose();
    // The same after only the given bones' poses changed since the last update: those bones and
    // the bones below them are built again, the others keep their matrices (parents come before
    // their children, so one pass from the first changed bone finds them all). Indices outside
    // the posed bones are left out.
    void UpdateFromCurrentPose(const int32_t* changed, int32_t count);
    // Builds the model matrix of one bone and of the bones above it from their current poses, so
    // that its frame can be read before the whole pass (which builds the same matrices again and
    // the skinning matrices with them). An index outside the posed bones builds nothing.
    void BuildBoneAndAncestors(int32_t index);

    // Software skinning of one group of the context's mesh into its render buffer (format 1:
    // position, normal, coordinates), from the mesh's vertices and packed skinning. Nothing is
    // written for a mesh without weights, another format or a group the mesh lacks.
    void SkinMeshGroup(RenderableBuffer* rb, int32_t groupIndex);

    Matrix4* m_BonesTM = nullptr;
    Skeleton* m_Skeleton = nullptr;
    Mesh* m_MeshRef = nullptr;

    int32_t GetNumMatrices() const { return m_NumMatrices; }

private:
    friend class Skeleton;
    // Samples the curves into the bones; hints may be null.
    void Sample(float time, uint16_t* hints);
    // The bones the context has matrices for.
    int32_t NumPosedBones() const;

    int32_t m_NumMatrices = 0;
};

// The weights of one skinned vertex as the mesh keeps them: three weights, four bone indices.
struct SkinWeights
{
    float Weight[3];
    uint8_t Bone[4];
};

// The skinned vertex that software skinning writes: position, normal, texture coordinates.
struct SkinnedVertex
{
    float Position[3];
    float Normal[3];
    float TexCoord[2];
};

// Skins count vertices by the bone matrices: for each of the first bonesPerVertex weights (at
// most three) above 0, position += w (p x M) and normal += w (n x the 3x3 part of M); the normal
// written is the weighted sum times 5.5. A weight naming a bone at or past numBones is left out.
// The same from strided sources; weights are 16-byte records (three weights, four bone bytes).
void SkinVerticesStrided(const Matrix4* bones, int32_t numBones, int32_t bonesPerVertex,
                         const uint8_t* positions, int32_t positionStride, const uint8_t* normals,
                         int32_t normalStride, const uint8_t* texCoords, int32_t texStride,
                         const uint8_t* weights, int32_t count, SkinnedVertex* out);
void SkinVertices(const Matrix4* bones, int32_t numBones, int32_t bonesPerVertex, const Vector3* positions,
                  const Vector3* normals, const float* texCoords, const SkinWeights* weights, int32_t count,
                  SkinnedVertex* out);

} // namespace Vesk
