// What the world file's lights bring beside the lights themselves: the effect that makes a light
// flicker, the listener that moves a light with the brush it hangs on, and the projector lights
// (textures projected through a camera's frustum) that the world renderer draws.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/BufString.h"
#include "Landscape/QuadTreeMesh.h"
#include "RenderSystem/RenderManager.h"
#include "EffectSystem/IEffect.h"
#include "Math/Vector3.h"
#include "TerrainWorld/PlanesStack.h"
#include "TerrainWorld/TWorldLight.h"
#include "TerrainWorld/ViewFrame.h"
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "World/INode.h"

namespace Vesk
{

class MSpace;
class Texture;
class TerrainWorld;
class TWorldModel;
class VisibleArea;

// One step of a light's flicker: the timer runs down by dt and, once below 0, restarts at a random
// time while the colour is scaled by a new random factor (never below 0).
void TWorldStepBlink(TWorldLight& light, TWorldLight::BlinkEffect& b, float dt);

// Varies its light's colour every frame: a timer counts down, and each time it runs out the
// colour is scaled by a new random factor from the light's blink parameters.
class LightBlinkEffect : public IEffect
{
public:
    void Init(TWorldLight* light);
    // The flicker steps with the frame time, which the world's effect pass hands to Simulate
    // (Update only gets the effect clock's absolute time).
    void Simulate(float dt) override;
    void DeleteThis() override {}
    EffectInterface* GetDefinition() override { return nullptr; }

    TWorldLight* GetLight() const { return m_Light; }

private:
    TWorldLight* m_Light = nullptr;
};

// Keeps a light at its place in the frame of the brush it hangs on.
class LightLinkListener : public INodeListener
{
public:
    ~LightLinkListener() override;
    void Link(QuadTree* tree, TWorldLight* light, INode* brush);
    void OnTransformChanged(INode* node);
    void OnNodeNotify(INode* node) override;

    TWorldLight* GetLight() const { return m_Light; }
    const Vector3& GetOffset() const { return m_Offset; }

private:
    QuadTree* m_Tree = nullptr;
    TWorldLight* m_Light = nullptr;
    INode* m_Brush = nullptr;
    Vector3 m_Offset{0.0f, 0.0f, 0.0f};
};

// A projected light: the fields the world file fills; the projected-light pass draws it.
class ProjectorLight : public ListClass
{
public:
    enum : uint32_t
    {
        F_OFF = 0x1,
        F_LIGHTS_LANDSCAPE = 0x4,
        F_STATIC = 0x8,
        F_SHADOW_TRACE = 0x40,
        F_MADE_BY_WORLD = 0x40000000,
    };
    static constexpr uint32_t kNameSize = 24;

    ProjectorLight()
    {
        m_RoomLink.Projector = this;
        for (ExVisArea& e : m_ExVisAreas)
            e.Projector = this;
    }
    ~ProjectorLight() override;
    ProjectorLight(const ProjectorLight&) = delete;
    ProjectorLight& operator=(const ProjectorLight&) = delete;

    // At most 23 characters are kept.
    void SetName(const char* name);
    const char* GetName() const { return m_Name; }
    // The projected texture by name, the previous one released; false when it cannot be made.
    bool SetTexture(const char* name);
    Texture* GetTexture() const { return m_Texture; }
    // The box of the camera's frustum (its corners near and far).
    void UpdateFrustumBox();

    // ---- As a light (TWorldRenderProjectors.cpp) ----
    enum : uint32_t
    {
        F_LIGHTS_NODES = 0x2,
        F_OWN_AREA = 0x8,
        F_CASTS_SHADOWS = 0x40,
        F_FULL_PASS_ONLY = 0x80,
        F_HALF_SHADOW = 0x400,
        F_VIDEO_LOOPS = 0x10000000,
        F_SKIP_NEXT_FRAME = 0x20000000,
    };
    // The texture chosen for the frame, handed to the render manager with each lit object (the
    // second word of a four-word record).
    using FrameTexture = ProjectorFrameTexture;
    // The camera's corners and their box, minus its direction in the light record and the
    // texture matrix (world to projector texture coordinates); false when a corner cannot be
    // placed (all is left as it was).
    bool UpdateFrustum();
    void SetEnabled(bool on);
    // No video factory is built: a name binds nothing (false), none unbinds (true).
    bool BindVideo(const char* name, int32_t option);
    bool PlayVideo(bool loop);
    // The video's frame when one plays, else the static texture.
    Texture* GetCurrentTexture();
    // A blink effect (or none): its base colour and the specular factor are taken from the
    // projector; none gives the colour back.
    void AttachBlink(TWorldLight::BlinkEffect* effect);
    void UpdateBlink(float timeStep);
    void ClearCullStamp(int32_t slot) { m_CullStamps[slot & 3] = 0; }
    // The light record and the lists the render manager reads (RefreshLightRecord fills them
    // from the colour, the direction and the biases).
    void RefreshLightRecord();

    Light m_LightRecord;              // kind 0: a projector
    ShaderVector m_LightColor{{1.0f, 1.0f, 1.0f, 1.0f}};
    ShaderVector m_LightZero{{0.0f, 0.0f, 0.0f, 0.0f}};
    ShaderVector m_LightParams{{0.000015f, 1.0f, 0.0f, 0.0f}}; // depth bias, slope bias, distances²
    ShaderVector m_SpecularColor{{1.0f, 1.0f, 1.0f, 1.0f}};
    LightList m_LightList;            // colour: the projector's colour
    LightList m_NodeLightList;        // colour: its specular colour
    FrameTexture m_FrameTexture;
    Vector3 m_Corners[8] = {};
    Box3 m_FrustumBox{};              // around the corners
    Matrix4 m_TextureMatrix = Matrix4::IDENTITY;
    float m_SpecularLevel = 1.0f;
    float m_BlinkSpecularFactor = 0.0f;
    uint32_t m_CullStamps[4] = {};
    uint32_t m_ReceiverStamp = 0;

    char m_Name[kNameSize] = {};
    uint32_t m_Flags = 0;
    Vector3 m_Color{1.0f, 1.0f, 1.0f};
    float m_ColorAlpha = 1.0f;
    Vector3 m_NormalizedColor{0.0f, 0.0f, 0.0f};
    float m_ColorAlphaCopy = 1.0f;
    float m_Intensity = 1.0f;
    Vector3 m_Parameter{0.0f, 0.0f, 0.0f};
    float m_ShadowDepthBias = 0.000015f;
    float m_ShadowSlopeBias = 1.0f;
    Texture* m_Texture = nullptr;
    float m_ViewDistanceSq = 0.0f;
    float m_SecondDistanceSq = 0.0f;
    Camera m_Camera;
    uint32_t m_ID = 0;
    int32_t m_SwitchCount = 0;
    TWorldLight::BlinkEffect* m_Blink = nullptr;
    VisibleArea* m_Room = nullptr;
    QTreeData m_QTreeData;
    uint32_t m_PlacementStamp = 0;
    uint32_t m_RunValue = 0;
    mspace m_Space = nullptr;
    Box3 m_Box{};
    // The video asked for by name and the last video command; this system plays no videos, so
    // the bound video stays none.
    char m_VideoName[64] = {};
    int32_t m_VideoCommand = -1;
    // The projector's link in its room's projector list.
    struct RoomLink : ListStruct
    {
        ProjectorLight* Projector = nullptr;
    } m_RoomLink;
    // The rooms it shines into besides its own, each listing it through its link.
    static constexpr int32_t MAX_EX_VISAREAS = 3;
    struct ExVisArea : RoomLink
    {
        VisibleArea* Area = nullptr;
    } m_ExVisAreas[MAX_EX_VISAREAS];
    int32_t m_NumExVisAreas = 0;
    // The world models and landscape patches it lights, collected for a placement stamp.
    static constexpr int32_t MAX_RECEIVERS = 384;
    static constexpr int32_t MAX_LAND_PATCHES = 6;
    std::vector<TWorldModel*> m_Recievers;
    const QuadTreeMesh::Node* m_LandPatches[MAX_LAND_PATCHES] = {};
    int32_t m_NumLandPatches = 0;
};

inline constexpr uint32_t TV_MASK_PROJECTOR = 0x800;

// A change to a projector (SetProjectorParams) or the fields to read (GetProjectorParams): the
// mask names the groups. The first eight are the projector camera's.
struct WorldProjectorParams
{
    enum : uint32_t
    {
        PRJ_POSITION = 0x1,
        PRJ_DIRECTION = 0x2,
        PRJ_ASPECT = 0x4,
        PRJ_FOV = 0x8,
        PRJ_ROTATION = 0x10,
        PRJ_NEAR = 0x20,
        PRJ_RANGE = 0x40,
        PRJ_PERSPECTIVE = 0x80,
        PRJ_CAMERA = 0xFF,
        PRJ_TEXTURE = 0x100,
        PRJ_COLOR = 0x200,
        PRJ_OFF = 0x400,
        PRJ_ON = 0x800,
        PRJ_VIDEO = 0x1000,
        PRJ_BLINK = 0x2000,
    };
    // Video commands: bind by name, play once, play looped, stop, stop and rewind, seek (seconds).
    enum : int32_t
    {
        VIDEO_BIND = 0,
        VIDEO_PLAY = 1,
        VIDEO_LOOP = 2,
        VIDEO_STOP = 3,
        VIDEO_REWIND = 4,
        VIDEO_SEEK = 5,
    };
    uint32_t Mask = 0;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 Direction{0.0f, 0.0f, 1.0f};
    float Aspect = 1.0f;
    float Rotation = 0.0f;
    float Fov = 45.0f; // degrees
    float Near = 0.1f;
    float Range = 1.0f; // the far plane
    uint32_t Perspective = 1; // 1 perspective, anything else orthographic
    Texture* ProjectedTexture = nullptr;
    TWorldFloat4 Color{1.0f, 1.0f, 1.0f, 1.0f}; // or the blink parameters p1 to p4
    const char* VideoName = nullptr;
    float VideoTime = 0.0f;
    int32_t VideoCommand = VIDEO_BIND;
    // Read back for VIDEO_BIND: the bound video, none while no video plays.
    const void* Video = nullptr;
};

} // namespace Vesk
