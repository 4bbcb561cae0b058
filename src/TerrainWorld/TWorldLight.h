// A point light of the world file (and the sun's record): colours, position and reach, its
// quad-tree entry and room, shadow-map values, the light switches that hold it and its blinking.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/SpaceAllocator.h"
#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/TWorldAreaProxy.h"
#include "TerrainWorld/TWorldRenderScene.h"
#include "Visibility/QuadTree.h"

namespace Vesk
{

class MSpace;
class Texture;
class TWorldModel;

class TWorldLight
{
public:
    enum : uint32_t
    {
        F_ENABLED = 0x1,
        F_CASTSHADOWS = 0x2,
        F_DOUBLE_INTENSITY = 0x4,
        F_PLACE_BY_POSITION = 0x10,
        F_BOX_OFFSETS = 0x20,
        F_BLINK_EFFECT_FLAG = 0x40,
        F_BLINKS = 0x10000,
        F_ON_BRUSH = 0x20000,
        F_VIEW_DISTANCE = 0x20000000,
        // The shadow set-up's reading of the flags: a light placed by position belongs to its own
        // room only; the terrain is lit too; the cube faces 0..5 that render; set-up to redo.
        F_OWN_AREA_ONLY = F_PLACE_BY_POSITION,
        F_LIGHTS_TERRAIN = 0x80,
        F_FACE0 = 0x400,
        F_FACES = 0xFC00,
        F_SETUP_DIRTY = 0x10000000,
    };
    static constexpr int32_t MAX_EXTRA_AREAS = 16;
    enum : int32_t
    {
        KIND_NONE = 0,
        KIND_POINT = 1,
    };

    // The flicker of a light: timer, parameters p1 to p4, the colour it flickers around and the
    // scale from that colour to the normalised colour.
    struct BlinkEffect
    {
        float Timer = 0.0f;
        float P[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        Vector3 BaseColor{0.0f, 0.0f, 0.0f};
        float ColorScale = 0.0f;
        // New parameters p1 to p4; the next step draws a new colour.
        void Restart(const TWorldFloat4& p)
        {
            Timer = 0.0f;
            P[0] = p.x;
            P[1] = p.y;
            P[2] = p.z;
            P[3] = p.w;
        }
    };

    TWorldLight()
    {
        m_AreaProxy.Light = this;
        for (TLightAreaProxy& p : m_ExtraAreas)
            p.Light = this;
    }
    TWorldLight(const TWorldLight&) = delete;
    TWorldLight& operator=(const TWorldLight&) = delete;

    int32_t m_Kind = KIND_NONE;
    TWorldFloat4 m_Diffuse{0.0f, 0.0f, 0.0f, 0.0f};
    TWorldFloat4 m_Specular{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    float m_Brightness = 0.0f;
    float m_InvRadius = 0.0f;
    float m_Intensity = 0.0f;
    float m_ViewDistanceSq = 0.0f;
    float m_Radius = 0.0f;
    uint32_t m_ID = 0;
    uint32_t m_ValueA = 0;
    uint32_t m_Flags = 0;
    QTreeData m_QTreeData;
    Box3 m_Box{};
    int32_t m_SwitchCount = 0;
    float m_ValueB = 0.0f;
    float m_ShadowSlopeBias = 2.0f;
    float m_ShadowDepthBias = 0.000015f;
    float m_ShadowParam = 0.0009f;
    mspace m_Space = nullptr;
    TLightAreaProxy m_AreaProxy;
    float m_ShadowRange = 0.0f;
    uint32_t m_LinkedBrushID = 0;
    Vector3 m_NormalizedColor{0.0f, 0.0f, 0.0f};
    float m_DiffuseAlpha = 0.0f;
    float m_ValueC = 1.0f;
    BlinkEffect* m_Blink = nullptr;
    TWorldRenderLight m_Render; // the world renderer's

    // The shadow set-up (UpdateShadowLight): the brushes that may throw the light's shadow, each
    // with the cube faces it falls into, and the further rooms the light's box reaches.
    struct ShadowCaster
    {
        TWorldModel* Brush = nullptr;
        uint32_t FaceMask = 0;
    };
    std::vector<ShadowCaster> m_Casters;
    TLightAreaProxy m_ExtraAreas[MAX_EXTRA_AREAS];
    int32_t m_NumExtraAreas = 0;
    uint32_t m_ShadowLogs = 0; // "ShadowLight ... intersects" lines written for the light
};

// A projector's texture of the frame as the render manager reads it with each lit object: the
// second of four words.
struct ProjectorFrameTexture
{
    uint32_t First = 0;
    Texture* Current = nullptr;
    uint32_t Third = 0;
    uint32_t Fourth = 0;
};

// A light switch of a brush: its reach, the lights or projector lights it switches (up to three)
// and whether it is on.
struct TWorldLightSwitch
{
    float Radius = 0.0f;
    uint32_t LightIDs[3] = {0, 0, 0};
    void* Lights[3] = {nullptr, nullptr, nullptr}; // TWorldLight, or a ProjectorLight where marked
    uint8_t ProjectorMarks[3] = {0, 0, 0};
    uint8_t On = 1;
    Vector3 Vector{0.0f, 0.0f, 0.0f};
};

} // namespace Vesk
