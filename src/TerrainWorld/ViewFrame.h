// One of the two buffers of the cull: the camera to collect for, the room that holds the eye, the
// visible set and the landscape, vegetation and portal-plane results the renderer draws from.
#pragma once

#include <cstdint>

#include "Landscape/LandScape.h"
#include "TerrainWorld/PlanesStack.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

class VisibleArea;
struct VisPortal;

inline constexpr int32_t MAX_CAMERA_PORTAL_PLANES = 128;
inline constexpr int32_t MAX_CAMERA_PORTAL_SETS = 16;
inline constexpr int32_t MAX_LANDSCAPE_PATCHES = LandScape::MAX_RENDER_LEAFS;
inline constexpr int32_t VIEW_FRAME_CHANNEL_SIZE = 2048;

// The channels of the visible set.
enum : int32_t
{
    TERRVIS_STATIC_CHANNEL = 0,
    TERRVIS_NODE_CHANNEL = 1,
    TERRVIS_STATIC_SHADOW_CHANNEL = 2,
    TERRVIS_EFFECT_CHANNEL = 4,
    TERRVIS_NODE_SHADOW_CHANNEL = 5,
    TERRVIS_OCCLUDER_CHANNEL = 6,
    TERRVIS_AREA_CHANNEL = 7,
    TERRVIS_FLARE_CHANNEL = 8,
    TERRVIS_LIGHT_CHANNEL = 9,
    TERRVIS_PROJECTOR_CHANNEL = 10,
};

struct ViewFrame
{
    // A landscape patch of the landscape collect: its leaf, the node whose box the cull tests,
    // and its path; a patch whose path is LandScape::PATH_SKIP is not drawn.
    using LandscapePatch = LandScape::RenderLeaf;
    struct CameraPortalSet
    {
        TWorldPlane* Planes;
        int32_t NumPlanes;
    };

    ViewFrame() { m_Visible.SetChannelSize(VIEW_FRAME_CHANNEL_SIZE); }
    ViewFrame(const ViewFrame&) = delete;
    ViewFrame& operator=(const ViewFrame&) = delete;

    Camera m_Camera;
    Camera m_ShadowCamera;
    VisibleArea* CameraArea = nullptr;
    VisPortal* EyePortal = nullptr;
    uint8_t m_OutsideView = 0;
    uint8_t m_NoOutsideView = 0;
    uint8_t m_CullResult = 0;
    VisibilityData m_Visible;
    LandscapePatch m_LandscapePatches[MAX_LANDSCAPE_PATCHES];
    int32_t m_NumLandscapePatches = 0;
    uint32_t m_VegetationOut[3] = {0, 0, 0};
    TWorldPlane m_CameraPortalPlanes[MAX_CAMERA_PORTAL_PLANES];
    CameraPortalSet m_CameraPortalSets[MAX_CAMERA_PORTAL_SETS] = {};
    int32_t m_NumCameraPortalSets = 0;
};

// The box of a landscape patch's node, which the cull tests.
inline Box3 PatchBox(const ViewFrame::LandscapePatch& patch)
{
    const float* b = patch.Node->Box;
    return Box3{Vector3(b[0], b[1], b[2]), Vector3(b[3], b[4], b[5])};
}

} // namespace Vesk
