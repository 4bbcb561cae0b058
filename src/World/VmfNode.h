// The scene node that shows a model: an INode with an embedded model instance, a light second
// hierarchy of tag nodes (model nodes hung on a mesh or a bone of another model node, updated
// and drawn with it), the values the world's culling and lighting read, and collision of other
// objects against the model's collision shapes.
//
// Attach codes: -1 the node itself; -2 (tag nodes) the parent tag node's world matrix; -3 (tag
// nodes) not moved by the parent; 0 .. meshes - 1 a mesh; 0x1000000 + bone a bone of the first
// skeleton; (context << 24) + (bone << 16) + 0x5343 a bone of a skeleton context.
#pragma once

#include <cstdint>

#include "Collision/Collision.h"
#include "MeshSystem/SkeletonCollision.h"
#include "MeshSystem/VmfModelContext.h"
#include "Visibility/BoxTransform.h"
#include "World/INode.h"

namespace Vesk
{

struct CollisionGeomMesh;
class Mesh;
class SkeletonContext;

inline constexpr int32_t VMF_ATTACH_SELF = -1;
inline constexpr int32_t VMF_ATTACH_PARENT_TAG = -2;
inline constexpr int32_t VMF_ATTACH_NONE = -3;
inline constexpr int32_t VMF_ATTACH_BONE = 0x1000000;
inline constexpr uint32_t VMF_ATTACH_CONTEXT_MARK = 0x5343;

class VmfNode : public INode
{
public:
    enum : uint32_t
    {
        VMFNODE_SAMPLE_LIGHT = 2,
        VMFNODE_VIEW_DISTANCE = 0x10,
        VMFNODE_LOD_DISTANCE = 0x20,
        VMFNODE_DRAW_TAG_NODES = 0x100,
        VMFNODE_MODEL_COLLISION = 0x400,
        VMFNODE_AUTO_DRAW_TAG_NODES = 0x1000,
    };
    enum : uint8_t
    {
        VMF_RECORD_VERSION = 100,
    };

    VmfNode();
    ~VmfNode() override;

    bool IsClassID(uint32_t id) const override { return id == NODE_CLASSID_VMF || INode::IsClassID(id); }
    void TransformChanged(uint32_t flags) override;
    int32_t FindAttachPoint(const char* name) override;
    void GetAttachTransform(int32_t code, Matrix4& out) override;
    Box3* UpdateBox(const Matrix4* matrix) override;
    void Reset() override;
    bool Save(ISave* save) override;
    bool Load(ILoad* load) override;
    void PrepareSave() override;
    void RestoreLinks() override;
    virtual void OnAttachTag() {}
    virtual void OnDetachTag() {}
    // The contacts of another object against the model's collision meshes; their count. Each
    // contact keeps its face index; the face's surface description goes to surfaces[i] when
    // given (a face word cannot hold a pointer in this build).
    virtual int32_t CollideModel(const CollisionObject* other, int32_t max, CollisionContact* contacts,
                                 void** surfaces = nullptr);
    virtual void NotifyWorld(int32_t value) { (void)value; }

    bool LoadModel(const char* name, uint32_t flags);
    void SetLocalBox(const Box3* box);
    void UpdateTagNodes();
    void UpdateTagNodesOnly();
    // Hangs a free model node on this one; refused for an invalid code or without a model.
    bool AttachTagNode(int32_t code, VmfNode* node);
    bool IsValidTagCode(int32_t code) const;
    void DetachTagNode();
    void SetCastShadow(bool on);
    void SetViewDistance(float d);
    void SetLodDistance(float d);
    void SetDrawTagNodes(bool on) { SetFlag(VMFNODE_DRAW_TAG_NODES, on); }
    void SetAutoDrawTagNodes(bool on) { SetFlag(VMFNODE_AUTO_DRAW_TAG_NODES, on); }
    void SetModelCollision(bool on) { SetFlag(VMFNODE_MODEL_COLLISION, on); }
    void InvalidateTagNodes();
    void StepLightColor(float factor);
    bool IsDrawnThisFrame() const;
    // The surface description of a collision face (from the render mesh it was built from, or
    // from the model's surface table), or null; faces and ids out of range are refused.
    void* GetSurface(const CollisionGeomMesh* mesh, const Mesh* renderMesh, uint32_t faceIndex) const;

    bool HasModel() const { return m_Model.GetModel() != nullptr; }
    VmfModelContext& GetModel() { return m_Model; }
    const char* GetModelName() const;
    VmfNode* GetParentTagNode() const { return m_ParentTagNode; }
    VmfNode* GetFirstTagNode() const { return m_TagNodeStart; }
    VmfNode* GetNextTagNode() const { return m_NextTagNode; }
    int32_t GetTagAttachPoint() const { return m_TagAttachPoint; }
    uint32_t GetVmfFlags() const { return m_VmfNodeFlags; }
    // The frame stamp the world's renderer stores when it draws the node.
    void SetDrawFrame(uint32_t frame) { m_Model.m_DrawnFrame = int32_t(frame); }

    VmfModelContext m_Model;
    Box3 m_LocalBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    bool m_UpdateModel = true;
    bool m_ReservedFlag = false;
    uint32_t m_VmfOwnerWord = 0;
    uint8_t m_CastShadow = 0;
    float m_ShadowLength = 50.0f;
    float m_ViewDistanceSq = 0.0f;
    float m_LodDistanceSq = 0.0f;
    uint8_t m_VmfOwnerByte = 0;
    uint32_t m_LightColor = 0xFF808080u;
    uint32_t m_TargetLightColor = 0xFF808080u;
    uint32_t m_VmfNodeFlags = VMFNODE_SAMPLE_LIGHT;
    VmfNode* m_TagNodeStart = nullptr;
    VmfNode* m_TagNodeEnd = nullptr;
    VmfNode* m_NextTagNode = nullptr;
    VmfNode* m_PrevTagNode = nullptr;
    VmfNode* m_ParentTagNode = nullptr;
    int32_t m_TagAttachPoint = -1;

protected:
    uint32_t m_LoadParentTagId = 0;

private:
    void SetFlag(uint32_t flag, bool on) { m_VmfNodeFlags = on ? (m_VmfNodeFlags | flag) : (m_VmfNodeFlags & ~flag); }
    void ResetVmfFields();
    void UpdateTagList(bool updateOwn);
    void FreeTagNodes();
};

// Merges contacts of one object pair closer than the threshold; the kept count.
int32_t MergeContacts(CollisionContact* contacts, int32_t n, float threshold);

// The collision controller of a skinned model node: queries against the skeleton's per-bone
// collision shapes, and bones as attach codes.
class NodeSkeletonCollision : public INodeCollisionController
{
public:
    NodeSkeletonCollision() = default;

    bool Init(VmfModelContext* context, int32_t skelContextIndex);
    bool TestSegment(const Vector3& from, const Vector3& to, float radius) override;
    bool TraceSegment(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result) override;
    bool TraceSegmentAll(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result) override;
    bool TestVolume(const Box3& box) override;
    bool TestPoint(const Vector3& point, const Matrix4& matrix, NodeTraceResult& out) override;
    int32_t GetAttachCode(int32_t shape) override;
    bool GetBoneMatrix(int32_t shape, Matrix4& out) override;

private:
    // Points the collision set at this node's skeleton context and world matrix.
    bool Bind() const;
    // A ray query in the mode; a radius above 0 also catches shapes the segment passes within it.
    bool Segment(const Vector3& from, const Vector3& to, float radius, uint32_t mode,
                 SkeletonCollision::HitInfo& hit) const;

public:

    VmfModelContext* m_Model = nullptr;
    SkeletonContext* m_SkelContext = nullptr;
    const SkeletonCollision* m_Collision = nullptr;
    int32_t m_SkeletonIndex = -1;
};

} // namespace Vesk
