// The render queue. Each frame its owner clears a manager, gives it the camera, fog, ambient
// colour and lights, adds model instances and lets it sort and draw. Adding an instance breaks it
// into render groups, one per visible mesh group of the chosen level of detail, and files each
// group into one of six pipelines by the material's blend kind and the effect's flags. The
// pipelines are sorted (by render state, textures, vertex buffer, material or depth) and drawn
// pass by pass, uploading only the per-object constants that changed.
//
// Everything queued points into caller memory (model contexts, matrices, light lists, the
// parameters' pointers), which must stay valid until the frame is drawn.
//
// The queue is built as its own library above the models (vesk_render_queue); the render server
// makes its main manager through the hooks the library registers (RenderServer.h).
#pragma once

#include "Math/Vector4.h"

#include <cstdint>

struct IDirect3DDevice9;

namespace Vesk
{

class Material;
class RenderableBuffer;
class RenderManager;
class SkeletonContext;
class SkinInfo;
class Texture;
class VmfModelContext;

namespace Shader
{
class Effect;
class RenderState;
} // namespace Shader

// One four-float shader constant.
struct ShaderVector
{
    float v[4];
};

// Pipeline bits.
enum : uint32_t
{
    PIPELINE_OPAQUE = 0x01,
    PIPELINE_ALPHATEST = 0x02,
    PIPELINE_BLENDED = 0x04,
    PIPELINE_ADDITIVE = 0x08,  // blend kind 4
    PIPELINE_SPECIAL1 = 0x10,  // the effect asks for the special pipeline
    PIPELINE_SPECIAL2 = 0x20,  // ... of the second kind
    PIPELINE_ALL = 0x3F,
    PIPELINE_ALL_LISTED = 0x37, // the flag word callers use for "all six"
};
inline constexpr int32_t NUM_PIPELINES = 6;

// Flags of ModelRenderParams::Flags (the highest byte is the colour-channel index 0..3).
enum : uint32_t
{
    RENDER_PROJECTOR1 = 0x01,
    RENDER_PROJECTOR2 = 0x02,
    RENDER_NO_DEPTH = 0x04,     // blended groups take the caller's distance
    RENDER_FORCE_BLEND = 0x08,  // every group blended, as blend kind 2
    RENDER_USE_COLOR = 0x10,    // opaque and alpha-tested groups take the instance colour
};

// Neutral tint: 0x80 in a colour channel is 1.0.
inline constexpr uint32_t kNeutralTint = 0xFF808080u;

// Fog as the shaders get it (TFogParameters, then the colour).
struct FogRecord
{
    float Start = 1100.0f;
    float End = 1500.0f;
    float Scale = 1.0f;
    float Value = 1.0f;
    float Color[3] = {0.0f, 0.0f, 0.0f};
    uint32_t PackedColor = 0; // 0x00RRGGBB
};

// One light of a light list.
struct Light
{
    enum : int32_t
    {
        DIRECTIONAL = 0,
        POINT = 1,
    };
    int32_t Type = DIRECTIONAL;
    float Position[3] = {0.0f, 0.0f, 0.0f}; // the direction of a directional light
    float Specular[3] = {0.0f, 0.0f, 0.0f};
    float Intensity = 1.0f;
};

// The lights of the instances added next (the caller's, read only).
struct LightList
{
    static constexpr int32_t MAX_LIGHTS = 8;
    const Light* Lights[MAX_LIGHTS] = {};
    int32_t NumLights = 0;
    const ShaderVector* Colors = nullptr;      // one per light
    const ShaderVector* Attenuation = nullptr; // one per light
    const ShaderVector* Premultiplied = nullptr; // the caller's premultiplied colours, or null
};

// What the caller tells AddModelContext about one instance.
struct ModelRenderParams
{
    uint32_t Flags = 0;
    uint32_t EffectKey = 0;      // effect variant, 0 = none
    uint32_t RenderStateKey = 0; // used when the material has none and no special id is set
    const float* DynamicValues = nullptr;
    Texture* const* DynamicTextures = nullptr;
    float Distance = 0.0f;       // the depth key when none is computed
    uint32_t Tint = kNeutralTint;
    const ShaderVector* AmbientCube = nullptr; // 6 vectors, or null
    const FogRecord* Fog = nullptr;       // null: the manager's
    const uint8_t* Channel = nullptr;     // null: the model context's channel byte
};

// The per-mesh, per-frame transforms and light blocks that the groups of one mesh share.
struct VShaderTransform
{
    // State flags.
    enum : uint32_t
    {
        MADE_WVP = 0x01,          // WorldViewProj (and the asked projector results)
        MADE_WORLDVIEW_T = 0x02,  // WorldView transposed for the constant
        MADE_CAMERAPOS = 0x04,
        MADE_WORLDVIEW = 0x08,    // WorldView untransposed, for the depth key
        MADE_PROJECTOR1 = 0x10,
        MADE_PROJECTOR2 = 0x20,
        MADE_MASK = 0x3F,
    };

    const Matrix4* View = nullptr;
    const Matrix4* Projection = nullptr;
    const Matrix4* ViewProjection = nullptr;
    Matrix4 WorldViewProj;   // transposed
    Matrix4 WorldView;
    Matrix4 WorldViewT; // transposed, for TWorldView
    const Matrix4* InverseWorld = nullptr;
    Matrix4 OwnInverseWorld;
    float CameraPosition[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // object space
    Matrix4 Projector1;
    Matrix4 Projector2;
    Matrix4 Projection2; // TProjection: world x view-projection x texture bias, transposed
    const Matrix4* ProjectorTransform1 = nullptr;
    const Matrix4* ProjectorTransform2 = nullptr;
    const Matrix4* World = nullptr;
    uint32_t StateFlags = 0; // highest byte: the alpha last written into the ambient cube
    const LightList* Lights = nullptr;
    const ShaderVector* LightVectors = nullptr;
    const ShaderVector* LightColors = nullptr;
    const ShaderVector* PremultipliedColors = nullptr;
    const ShaderVector* AmbientCube = nullptr;
    const FogRecord* Fog = nullptr;
    const float* DynamicValues = nullptr;
    Texture* const* DynamicTextures = nullptr;
    bool ProjectionMade = false;
    const Matrix4* ProjectionSource = nullptr;
};

// One queued draw of one mesh group.
struct RenderGroup
{
    uint32_t Color = 0;
    Shader::Effect* Shader = nullptr;
    Shader::RenderState* RenderState = nullptr;
    float Depth = 0.0f;
    // The view-space depth of the group's centre (0 without a view): it orders the groups that
    // every key of the sort mode leaves equal, nearest first, so that the depth test rejects
    // more of what lies behind before it is shaded.
    float ViewDepth = 0.0f;
    Vesk::Material* Material = nullptr;
    uint32_t ObjectFlags = 0; // ModelRenderParams::Flags
    SkeletonContext* SkelContext = nullptr;
    SkinInfo* Skin = nullptr;
    uint16_t MeshGroup = 0;
    RenderableBuffer* Buffer = nullptr;
    const Matrix4* World = nullptr;
    Vesk::VShaderTransform* VShaderTransform = nullptr;
    Shader::RenderState* SavedRenderState = nullptr;
    const uint8_t* Channel = nullptr;
    const uint32_t* Key = nullptr; // the model context's render-state key
};

class RenderManager
{
public:
    static constexpr int32_t MAX_VSHADER_TRANSFORMS = 2048;
    // The sorted list holds 16-bit indices.
    static constexpr int32_t MAX_PIPELINE_GROUPS = 65536;
    static constexpr int32_t PIPELINE_GROWTH = 256;
    static constexpr int32_t MAIN_CONSTANT_VECTORS = 1024;
    static constexpr int32_t SLOT_VECTORS = 512;

    class Pipeline
    {
    public:
        Pipeline() = default;
        ~Pipeline();
        Pipeline(const Pipeline&) = delete;
        Pipeline& operator=(const Pipeline&) = delete;

        void SetSize(int32_t n);
        void Reallocate(int32_t n, bool keepIndices);
        // Builds the index list (the owner's channel filter) and sorts it by the mode's keys.
        void Sort(int32_t mode);
        void Render(IDirect3DDevice9* device);

        // The next free group, grown as needed; null (with a warning) at the list's limit.
        RenderGroup* Append();

        RenderGroup* m_RenderGroups = nullptr;
        uint16_t* m_SortedIndices = nullptr;
        int32_t m_NumGroups = 0;
        int32_t m_NumSorted = 0;
        int32_t m_Capacity = 0;
        RenderManager* m_Owner = nullptr;
        uint32_t m_Bit = 0;
        bool m_Refused = false; // warned about the limit since the last Clear
    };

    explicit RenderManager(bool secondary);
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    void Clear();
    void SetCamera(const Matrix4* view, const Matrix4* projection, const Matrix4* viewProjection);
    void SetFog(float start, float end, float value);
    void SetFogColor(const float* color);
    void CopyFog(const RenderManager& other);
    void SetSpecialRenderStateId(int32_t id);
    void SetUsed() { m_Used = 1; }

    void AddModelContext(VmfModelContext* mc, const ModelRenderParams& params, const Matrix4* inverses,
                         int32_t lod);

    Pipeline* GetPipeline(uint32_t bit);
    bool HasGroups(uint32_t flags) const;
    void SaveRenderStates(uint32_t flags);
    void RestoreRenderStates(uint32_t flags);
    void ApplySpecialRenderState(uint32_t flags, int32_t specialId);
    void ResolveRenderStates(uint32_t flags, int32_t channel);

    void SortPipelines(uint32_t flags, int32_t mode);
    // The scene's usual sort: the opaque, alpha-tested, additive and special pipelines by their
    // state (mode 10), the blended one back to front (mode 2).
    void SortScenePipelines();
    void Render(uint32_t flags);
    void UpdateProjectorTransforms(bool second, const Matrix4* matrix, int32_t channel, uint32_t flags);
    // The selected pipelines in bit order; their number.
    int32_t CollectPipelines(uint32_t flags, Pipeline** out);

    // Shader-constant area: n vectors at the write position (a slot is opened when they do not
    // fit); the caller writes at most n.
    ShaderVector* ReserveConstants(int32_t n);
    void CreateShaderConstantsSlot();
    void MergeShaderSlots();

    int32_t GetNumModelContexts() const { return m_NumModelContexts; }
    int32_t GetNumVShaderTransforms() const { return m_NumVShaderTransforms; }
    int32_t GetConstantAreaSize() const { return m_ConstantSize; }
    int32_t GetNumSlots() const { return m_NumSlots; }
    int32_t GetSpecialRenderStateId() const { return m_SpecialId; }
    bool WasUsed() const { return m_Used != 0; }
    const FogRecord& GetFog() const { return m_Fog; }

    // Set directly by the callers.
    ShaderVector m_AmbientColor{{0.0f, 0.0f, 0.0f, 1.0f}};
    uint32_t m_AmbientPacked = 0xFF000000u;
    const Matrix4* ProjectorTransform1 = nullptr;
    const Matrix4* ProjectorTransform2 = nullptr;
    const Vector3* m_CameraPosition = nullptr;
    const LightList* m_LightList = nullptr;
    FogRecord m_Fog;
    uint8_t m_FogSwitch = 1;
    uint8_t m_DestBlendSwitch = 0;
    uint8_t m_AlphaWrite = 1;
    uint8_t m_ChannelFilter = 255;
    // Set: an object is queued only with a render state its effect has for the key asked for,
    // never the effect's default (passes that add onto the frame, which a plain state would
    // paint over).
    uint8_t m_KeyedStatesOnly = 0;
    float m_AnimTime = 0.0f;
    float m_AnimTime2 = 0.001f;
    uint32_t m_FrameStamp = 0xFFFFFFFFu;

    const Matrix4* camView = nullptr;
    const Matrix4* camProjection = nullptr;
    const Matrix4* camViewProjection = nullptr;

private:
    friend class Pipeline;
    struct Slot
    {
        ShaderVector* Data = nullptr;
        Slot* Next = nullptr;
    };

    void FreeSlots();
    uint32_t InstanceColor(uint32_t tint);
    void WriteLightColors(const LightList* lights, uint32_t tint, const ShaderVector*& colors);
    ShaderVector* SpecularScratch() { return m_Specular; }

    Pipeline m_Pipelines[NUM_PIPELINES];
    VShaderTransform* m_VShaderTransforms = nullptr;
    int32_t m_NumVShaderTransforms = 0;
    int32_t m_NumModelContexts = 0;
    Shader::Effect* m_DefShader = nullptr;
    int32_t m_SpecialId = -1;
    uint8_t m_Used = 0;
    Matrix4 m_ViewProjection;

    // Shader-constant area.
    ShaderVector* m_Constants = nullptr;
    int32_t m_ConstantSize = MAIN_CONSTANT_VECTORS;
    ShaderVector* m_WritePos = nullptr;
    int32_t m_ConstantsUsed = 0;
    int32_t m_ConstantsCapacity = 0;
    Slot* m_Slots = nullptr;
    int32_t m_NumSlots = 0;

    ShaderVector m_Specular[LightList::MAX_LIGHTS];

    // AddModelContext caches.
    uint32_t m_LastTint = 0;
    uint32_t m_LastTintAmbient = 0;
    uint32_t m_LastColor = 0;
    bool m_ColorCached = false;
    uint32_t m_LastLightTint = 0;
    const LightList* m_LastLights = nullptr;
    const ShaderVector* m_LastLightColorsSource = nullptr;
    const ShaderVector* m_LastTinted = nullptr;
    Shader::Effect* m_CachedMaterialEffect = nullptr;
    Shader::Effect* m_CachedEffect = nullptr;
    Shader::RenderState* m_CachedRenderState = nullptr;
    int32_t m_LastLod = -1;
    uint32_t m_LastEffectKey = 0;
    uint32_t m_LastRenderStateKey = 0;
    // The manager's premultiplied colours of a list since AddModelContext last took it.
    const LightList* m_PremultipliedList = nullptr;
    const ShaderVector* m_PremultipliedBlock = nullptr;
    bool m_TransformsRefused = false;
};

// The key comparison of a sort mode (2 to 10), for sorting an index list elsewhere.
bool RenderGroupLess(const RenderGroup& a, const RenderGroup& b, int32_t mode);

// Creation hooks the render server uses for its main manager; installed by the queue's library.
void InstallRenderManagerHooks();

} // namespace Vesk
