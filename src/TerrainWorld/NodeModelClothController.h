// Cloth that a world model carries: a spring cloth on the second work slot whose motion, after
// every step, moves the bones of the model's skeleton through a bone cloth transformer. Beside it
// the model node holds a NodeModelClothCollisionController, which answers the node's ray queries
// with the cloth's current triangles.
//
// Ray tests read the triangles between steps (the step lock) and count hits within the query's
// range only. The bone matrices are written under a spin word that readers of the skeleton
// context's matrices take too (GetBoneLock).
#pragma once

#include <cstdint>

#include "TerrainWorld/BoneClothTransformer.h"
#include "TerrainWorld/NodeSpringClothController.h"
#include "World/INodeController.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

class INode;

class NodeModelClothController : public NodeSpringClothController
{
public:
    NodeModelClothController();
    ~NodeModelClothController() override;

    int32_t GetClothClassID() const override { return CLOTH_CLASSID_WORLD; }
    void* GetClothData() override { return static_cast<ICustomTrace*>(this); }
    void PreStep(float dt) override;
    void Step(float dt) override;
    // The bones from the cloth, then the base's post-step.
    void PostStep(float dt) override;

    // The template is copied; the cloth file is loaded through the cache; the node must be a
    // model node with a skeleton, whose bones the transformer binds. False otherwise.
    bool Initialize(INode* node, const char* fileName, const PhysicsTemplateParams* params);

    // The nearest triangle of the array that the ray meets within maxDistance (world units from
    // the origin), with the triangle's own normal. Without a hit: false, the hit point the cloth's
    // origin and the normal zero.
    bool TraceRay(const Vector3& origin, const Vector3& direction, float maxDistance, Vector3* hit,
                  Vector3* normal) override;
    // Any triangle met within the length.
    bool TestRay(const Vector3& origin, const Vector3& direction, float length);

    BoneClothTransformer& GetTransformer() { return m_Transformer; }
    // The debug drawing: a red wire box of half extents 3 at every bone of the transformer's
    // skeleton; nothing while the cloth is disabled.
    void DebugDraw() override;
    // How many boxes it draws (0 while disabled or unbound), and where box i stands: the bone's rest
    // matrix times its current bone matrix, in the cloth's frame.
    int32_t GetNumBoneBoxes() const;
    Matrix4 GetBoneBox(int32_t bone) const;
    volatile int32_t* GetBoneLock() { return &m_BoneLock; }

private:
    // The nearest hit's local parameter and triangle, or false; firstOnly stops at the first.
    bool FindHit(const Vector3& origin, const Vector3& direction, float maxDistance, bool firstOnly,
                 Vector3& local, Vector3& n);

    PhysicsTemplateParams m_TemplateCopy{};
    BoneClothTransformer m_Transformer;
    volatile int32_t m_BoneLock = 0;
};

// The collision controller of a node with model cloth: its segment queries go to the cloth.
class NodeModelClothCollisionController : public INodeCollisionController
{
public:
    explicit NodeModelClothCollisionController(NodeModelClothController* cloth);

    bool TestSegment(const Vector3& from, const Vector3& to, float radius) override;
    // The hit point of the nearest triangle within the segment; the bone is -1.
    bool TraceSegment(const Vector3& from, const Vector3& to, float radius, NodeTraceResult& result) override;
    bool TraceSegmentAll(const Vector3& from, const Vector3& to, float radius,
                         NodeTraceResult& result) override;
    bool TestVolume(const Box3& box) override
    {
        (void)box;
        return false;
    }
    bool TestPoint(const Vector3& point, const Matrix4& matrix, NodeTraceResult& out) override
    {
        (void)point;
        (void)matrix;
        (void)out;
        return false;
    }
    int32_t GetAttachCode(int32_t shape) override
    {
        (void)shape;
        return -1;
    }
    bool GetBoneMatrix(int32_t shape, Matrix4& out) override
    {
        (void)shape;
        (void)out;
        return false;
    }

    NodeModelClothController* GetCloth() const { return m_Cloth; }

private:
    NodeModelClothController* m_Cloth;
};

} // namespace Vesk
