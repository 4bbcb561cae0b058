// Hides objects that lie behind large occluders. Each frame the world's cull step gives it the
// camera and the occluder meshes of the visible models; the system keeps the occluders that look
// big enough on screen, sorts them by size, drops those hidden behind bigger ones, and turns each
// of the others into planes: one per silhouette edge through the eye, plus its front faces.
#pragma once

#include <cstdint>

#include "Math/Vector4.h"
#include "Visibility/Camera.h"

namespace Vesk
{

class VmfOccluder;

class OcclusionSystem
{
public:
    struct Occluder
    {
        const VmfOccluder* Mesh;
        const Matrix4* Matrix;  // null for a mesh in world space (or once the planes are moved there)
        const Box3* Box;        // world box
        const Matrix4* Inverse; // null: computed into InverseMatrix
        Matrix4 InverseMatrix;
        Vector3 Eye; // the eye in the occluder's space
        float Size;  // screen size
        int32_t FirstPlane;
        uint32_t Owner;
        uint16_t NumPlanes;
        uint16_t Hidden;
    };

    OcclusionSystem();
    ~OcclusionSystem();
    OcclusionSystem(const OcclusionSystem&) = delete;
    OcclusionSystem& operator=(const OcclusionSystem&) = delete;

    void BeginOccludersList(Camera* camera);
    // The occluder's index, or -1 when it is too small on screen.
    int32_t AddOccluder(const VmfOccluder* mesh, const Matrix4* matrix, const Box3* box, const Matrix4* inverse,
                        uint32_t owner);
    // Sorts, drops the hidden ones, prepares the planes; the occluders in the list.
    int32_t EndOccludersList();
    void TransformPlanesToWorld();

    bool IsBoxOccluded(const Box3& box) const;
    bool IsSphereOccluded(const Vector3& centre, float radius, const Box3& box, int32_t unsupported) const;

    void SetMinSize(float size) { m_MinSize = size; }
    void SetSkipOwner(uint32_t owner) { m_SkipOwner = owner; }
    int32_t GetNumOccluders() const { return m_NumOccluders; }
    const Occluder& GetOccluder(int32_t i) const { return m_Occluders[i]; }
    const CameraPlane* GetPlanes() const { return m_Planes; }
    int32_t GetNumPlanes() const { return m_NumPlanes; }

private:
    bool BoxInside(const Occluder& o, const Box3& box) const;
    void Prepare(Occluder& o);
    void ReservePlanes(int32_t count);

    int32_t m_NumOccluders = 0;
    int32_t m_MaxOccluders = 64;
    uint16_t* m_Order = nullptr;
    int32_t m_OrderCapacity = 64;
    Camera* m_Camera = nullptr;
    int32_t m_NumFrontFaces = 0;
    const void** m_FrontFaces = nullptr;
    int32_t m_FrontFaceCapacity = 64;
    uint8_t* m_EdgeFlags = nullptr;
    int32_t m_EdgeFlagCapacity = 64;
    CameraPlane* m_Planes = nullptr;
    int32_t m_PlaneCapacity = 128;
    int32_t m_NumPlanes = 0;
    Occluder* m_Occluders = nullptr;
    float m_MinSize = 0.15f;
    Matrix4 m_ViewProj;
    uint32_t m_SkipOwner = 0xFFFFFFFFu;
};

} // namespace Vesk
