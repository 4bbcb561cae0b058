// The render server: the one owner of the graphics device in the process, reached through
// g_pRenderSg. Its start-up half creates the factory, gathers the adapters, sets the display
// mode and creates, resets and closes the device; its frame half runs the frame and the present
// with the lost-device protocol, keeps the device states it last set so that redundant calls
// never reach the device, and owns the vertex formats, the vertex and index pools, the render
// buffers' allocation and the immediate primitives. It also owns the shared shader programs
// (RenderServer_Shaders), the texture cache (RenderSystem_Textures) and the render targets.
#pragma once

#include "Core/Array.h"
#include "Core/HashList.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"
#include "Core/Types.h"
#include "Platform/Rect.h"
#include "Platform/gpu/Device3D.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/VertexDeclaration.h"
#include "RenderSystem/VertexFormats.h"
#include "RenderSystem/VideoInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class ID3DXBuffer;

namespace Vesk
{

namespace window
{
struct WindowObject;
}

namespace Shader
{
class Effect;
}

class IndexBubble;
class IndexPool;
class ITexturePostProcess;
class OutputDevice;
class RenderableBuffer;
class RenderManager;
class RenderTarget;
class RestorableResource;
class Texture;
class VertexBubble;
class VertexPool;

class RenderServer;
extern RenderServer* g_pRenderSg;

// A stage's sampling in six bytes: filters (255 = the server's default for that filter), then
// the address modes U, V and W. Compared byte by byte.
struct SamplerState
{
    uint8_t magFilter = 255;
    uint8_t minFilter = 255;
    uint8_t mipFilter = 255;
    uint8_t addressU = D3DTADDRESS_WRAP;
    uint8_t addressV = D3DTADDRESS_WRAP;
    uint8_t addressW = D3DTADDRESS_WRAP;

    bool operator==(const SamplerState&) const = default;
};

// The display mode a caller asks for: width, height, format, bits per pixel, depth format and
// refresh, as in a mode record (its quality levels are not read).
using DisplayModeRequest = VideoMode;

class RenderServer : public RefClass
{
public:
    static constexpr uint32_t MAX_SAMPLER_COUNT = 16;
    static constexpr uint32_t MAX_STREAMS = 16;

    // Display flags (the video-flag word).
    static constexpr uint32_t VF_WINDOWED = 0x2;
    static constexpr uint32_t VF_HIGHEST_REFRESH = 0x4;
    static constexpr uint32_t VF_ANY_REFRESH = 0x8;
    static constexpr uint32_t VF_NO_VSYNC = 0x10;
    static constexpr uint32_t VF_MULTISAMPLE2 = 0x20;
    static constexpr uint32_t VF_MULTISAMPLE4 = 0x40;
    static constexpr uint32_t VF_MULTISAMPLE6 = 0x80;
    static constexpr uint32_t VF_KEEP_WINDOW = 0x100;
    static constexpr uint32_t VF_TWO_BACKBUFFERS = 0x200;
    static constexpr uint32_t VF_MODE_QUALITY = 0x400;
    static constexpr uint32_t VF_DISCARD_DEPTH = 0x800;
    static constexpr uint32_t VF_WIDESCREEN = 0x2000;
    static constexpr uint32_t VF_AUTO_RESOLUTION = 0x8000;

    // Server flags.
    static constexpr uint32_t RSF_SWEEPING_TEXTURES = 0x1;
    static constexpr uint32_t RSF_GAMMA_DIRTY = 0x2;
    static constexpr uint32_t RSF_BUFFERS_CREATED = 0x4;
    static constexpr uint32_t RSF_DEFAULTS_BUILT = 0x8;
    static constexpr uint32_t RSF_HW_SHADOW_MAPS = 0x10;
    static constexpr uint32_t RSF_3DC_TEXTURES = 0x40;
    static constexpr uint32_t RSF_EXACT_STATIC_POOLS = 0x100;

    // Bubble kinds.
    static constexpr uint32_t BUBBLE_STATIC = 1;
    static constexpr uint32_t BUBBLE_DYNAMIC = 2;
    static constexpr uint32_t BUBBLE_STATIC_GROW = 3;

    // Render-buffer flags.
    static constexpr uint32_t RB_STATIC_VERTICES = 0x1;
    static constexpr uint32_t RB_STATIC_INDICES = 0x2;
    static constexpr uint32_t RB_GROW_VERTICES = 0x4;
    static constexpr uint32_t RB_GROW_INDICES = 0x8;

    // Frame statistics, in the order of GetFrameStatistics.
    enum FrameStatistic : uint32_t
    {
        STAT_PIXEL_SHADERS,
        STAT_VERTEX_SHADERS,
        STAT_TEXTURES,
        STAT_VERTEX_BUFFERS,
        STAT_INDEX_BUFFERS,
        STAT_BATCHES,
        STAT_FACES,
        STAT_VERTICES,
        STAT_COUNT
    };

    static constexpr uint32_t kImmediateVertexSize = 24;

    // Texture-loading options (SetTextureOption, GetTextureOption).
    enum TextureOption : uint32_t
    {
        TO_KEEP_32BIT = 0,     // textures may keep 32-bit formats (off: 16-bit formats)
        TO_KEEP_FORMATS = 1,   // compressed and 32-bit source formats may be kept (off: convert)
        TO_FULL_MIPS = 2,      // full mip chains (on stores 0 into TO_MIP_LEVELS, off 1)
        TO_MIP_LEVELS = 3,     // default mip-level count: 0 a full chain
        TO_MAX_SIZE = 4,       // largest edge in texels, 0 none
        TO_SCALE_LIMIT = 5,    // second size limit while scaling down, 0 none
        TO_COUNT
    };

    // The render window the device presents to.
    explicit RenderServer(window::WindowObject* window);
    ~RenderServer() override;

    // Gives up one reference; the last one deletes the server.
    int32_t Release() override;

    // ---- Start-up and the device ----

    // Creates the factory and gathers the adapters through the filter (null: no filter); a
    // non-negative adapter index below the count of usable adapters selects that one, else the
    // first usable one.
    bool Initialize(VideoFilter* filter, int32_t adapter);
    VideoDriverInfo* GetVideoDriverInfo(uint32_t dwAdapter);
    uint32_t GetAdapterIndex() const { return m_SelectedAdapter; }
    uint32_t GetNumAdapters() const { return m_NumAdapters; }

    bool SetDisplayMode(const DisplayModeRequest* mode, window::WindowObject* window, uint32_t behaviourFlags,
                        uint32_t displayFlags);
    HRESULT SetFullScreen(const DisplayModeRequest* pMode, uint32_t flags);
    HRESULT SetWindowed(const DisplayModeRequest* pMode, uint32_t flags);
    HRESULT InitializeDevice();
    bool ChangeResolution(uint32_t width, uint32_t height, uint32_t flags);
    void SetVSync(bool on);
    bool ResetDevice();
    HRESULT ResetD3DDevice();
    void DeviceClose();
    void ApplyGammaRamp();

    // ---- Frame ----

    void BeginFrame();
    void EndFrame();
    void Present(window::WindowObject* windowOverride);
    const uint32_t* GetFrameStatistics() const { return m_FrameStats; }

    // ---- Device loss ----

    void RegisterRestorableResource(RestorableResource* r);
    void UnregisterRestorableResource(RestorableResource* r);
    bool IsRestorableResourceRegistered(RestorableResource* r) const;
    void ReleaseResources();
    void RestoreResources();
    // The process-wide sweep stamp the release and restore passes hand to the loaded effects.
    static uint32_t GetEffectStamp() { return s_EffectStamp; }

    // ---- Cached device states ----

    void SetZEnable(bool on);
    void SetZWrite(bool on);
    void SetLighting(bool on);
    void SetViewport(const D3DVIEWPORT9& viewport);
    // A null matrix is the identity.
    void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    void SetRenderTarget(RenderTarget* target, bool noDepth);
    void SetDepthTarget(RenderTarget* target, bool noDepth);
    void SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
    void SetVertexDeclaration(VertexDeclaration* decl);
    void SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    void SetIndices(IDirect3DIndexBuffer9* buffer);
    void SetPixelShader(IDirect3DPixelShader9* shader);
    void SetVertexShader(IDirect3DVertexShader9* shader);
    // Draw calls, counted in the frame statistics (faces are triangles).
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount);
    void SetTextureFiltering(uint32_t mode, uint32_t maxAnisotropy, uint32_t numStages);
    int32_t FindSamplerStateSet(const SamplerState& state, bool add);
    void ApplySamplerStateSet(uint32_t sampler, int32_t index);
    void ResetStateCache();

    RenderTarget* GetCurrentRenderTarget() const { return m_CurrentRenderTarget; }
    IDirect3DSurface9* GetCurrentDepthSurface() const { return m_CurrentDepthSurface; }
    VertexDeclaration* GetCurrentVertexDeclaration() const { return m_CurrentDecl; }
    IDirect3DIndexBuffer9* GetCurrentIndexBuffer() const { return m_CurrentIndexBuffer; }
    IDirect3DPixelShader9* GetCurrentPixelShader() const { return m_CurrentPixelShader; }
    IDirect3DVertexShader9* GetCurrentVertexShader() const { return m_CurrentVertexShader; }
    IDirect3DBaseTexture9* GetStageTexture(uint32_t stage) const
    {
        return stage < MAX_SAMPLER_COUNT ? m_StageTextures[stage] : nullptr;
    }
    int32_t GetCurrentSamplerStateSet(uint32_t stage) const
    {
        return stage < MAX_SAMPLER_COUNT ? m_CurrentSamplerSet[stage] : -1;
    }
    int32_t GetNumSamplerStateSets() const { return m_SamplerStates.Size(); }
    // A registered set by its identifier (below GetNumSamplerStateSets).
    const SamplerState& GetSamplerStateSet(int32_t index) const { return m_SamplerStates[index]; }
    // Width and height of the current render target, else of the back buffer.
    uint32_t GetTargetWidth() const;
    uint32_t GetTargetHeight() const;

    // ---- Other settings ----

    void SetGamma(float gamma);
    float GetGamma() const { return m_Gamma; }
    void SetBrightness(float brightness);
    void SetAspectMode(uint32_t mode);
    uint32_t GetAspectMode() const { return m_AspectMode; }
    D3DFORMAT GetBackBufferFormat() const { return m_BackBufferFormat; }
    uint32_t GetBonesPaletteSize() const { return m_BonesPaletteSize; }
    void SetBonesPaletteSize(uint32_t size) { m_BonesPaletteSize = size; }
    void AddPostProcessFilter(uint32_t filterId, ITexturePostProcess* filter);
    ITexturePostProcess* FindPostProcessFilter(uint32_t filterId);
    void InitPostProcessFilters();
    void ClearPostProcessFilters();
    void AddRenderTarget(RenderTarget* rt);
    // Takes a target out of the list of targets found by id (nothing when it is not listed).
    void RemoveRenderTarget(RenderTarget* rt);
    RenderTarget* FindRenderTarget(uint32_t id);
    bool SaveScreenshot(const char* strFilename);
    void SetExactStaticPoolSize(bool exact);

    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    IDirect3D9* GetD3D() const { return m_opD3D; }
    const D3DCAPS9& GetDeviceCaps() const { return m_Caps; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_PresentParams; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint32_t GetVideoFlags() const { return m_VideoFlags; }
    uint32_t GetFlags() const { return m_Flags; }
    uint32_t GetMultiSample() const { return m_MultiSample; }
    // The largest multisample count of 2, 4 and 6 up to `wanted` that the selected adapter takes
    // for the back buffer (windowed: of the desktop's format), 0 when it takes none; it logs
    // nothing. A start-up without the user's own choice asks for this, so that its default asks
    // only what the device has.
    uint32_t BestMultiSample(uint32_t wanted, bool windowed) const;
    uint32_t GetBackBufferCount() const { return m_BackBufferCount; }
    const VideoMode* GetSelectedMode() const { return m_SelectedMode; }
    RenderManager* GetRenderManager() const { return m_RenderManager; }
    // How the main render manager is made and deleted. The render queue sits above the models
    // and registers these when it is linked; without them the server makes no manager.
    struct RenderManagerHooks
    {
        RenderManager* (*Create)(bool secondary) = nullptr;
        void (*Destroy)(RenderManager* manager) = nullptr;
    };
    static void SetRenderManagerHooks(const RenderManagerHooks& hooks);
    Shader::Effect* GetDefaultEffect() const { return m_DefaultShdr; }

    // A name with a root identifier ("vs:Default.vsh") as the path it stands for; the name as it
    // is while no root server exists. The folder of a root path, null without one.
    static void ResolveName(const char* name, BufString<32, 0>& out);
    static const char* FindRootPath(const char* pathID);

    // ---- Shader programs ----

    // The shared program for the path ("vs:Default.vsh") and key (null: the default key), with
    // one more reference for the caller; null when it cannot be loaded or compiled (pixel
    // programs also on a device below pixel shader 1.1).
    PixelShader* GetPixelShader(const char* strPixelShader, const PixelShaderKey* key = nullptr);
    VertexShader* GetVertexShader(const char* strVertexShder, const VertexShaderKey* key = nullptr);
    // Called by the last Release of a listed program: unlinks and deletes it.
    void ReleasePixelShader(PixelShader* p);
    void ReleaseVertexShader(VertexShader* v);
    // Deletes every listed program, brothers included.
    void RemoveAllShaders();
    // New unlisted programs. fatal: failures are errors (else warnings). The HLSL forms hand the
    // compiled code to the caller when asked (else it is released).
    PixelShader* CreateAsmPShader(const char* path, bool fatal);
    VertexShader* CreateAsmVShader(const char* path, bool fatal);
    PixelShader* CreateHLSLPShader(const char* path, PixelShaderKey key, bool fatal, ID3DXBuffer** code = nullptr);
    VertexShader* CreateHLSLVShader(const char* path, const VertexShaderKey& key, bool fatal,
                                    ID3DXBuffer** code = nullptr);
    const ShaderHashTable<PixelShader>& GetPixelShaderTable() const { return m_PixelShaders; }
    const ShaderHashTable<VertexShader>& GetVertexShaderTable() const { return m_VertexShaders; }
    // The cache file of a program ("<shadercache>Cache\<name>.#<key>"); false when no cache file
    // is kept for it (no "shadercache" root, or a path without a usable file name).
    static bool GetShaderCachePath(const char* resolvedPath, const PixelShaderKey& key, std::string& out);
    static bool GetShaderCachePath(const char* resolvedPath, const VertexShaderKey& key, std::string& out);
    VertexShader* GetDefaultVertexShader() const { return m_HeldVertexShader; }

    // ---- Textures ----

    // The cached texture of the path, with one more reference, or the texture loaded with the
    // options in angle brackets ("textures:sky.dds<cube=true,mips=full>"); null when it cannot be
    // loaded.
    Texture* CreateTexture(const char* strName);
    void SetTextureOption(uint32_t kind, uint32_t value);
    void GetTextureOption(uint32_t kind, uint32_t* value) const;
    // Takes a texture out of its bucket (not while the server sweeps its leaks).
    void RemoveTexture(Texture* t);
    // Every cached texture that is not held gets a reference and the held flag, until
    // ReleaseHeldTextures gives those references back.
    void HoldAllTextures();
    void ReleaseHeldTextures();
    void PrintTextureList(OutputDevice* out);
    // The cached texture of a resolved path, without a reference; null when none.
    Texture* FindTexture(const char* resolvedPath);
    // The same for the resolved path given in two parts (a root's folder and the rest) with its
    // name hash; exact tells whether the texture's name is spelled as given, letter case included.
    Texture* FindTexture(const char* folder, uint32_t folderLength, const char* rest, uint32_t restLength,
                         uint32_t hash, bool* exact);

    // ---- Vertex formats, pools and buffers ----

    void CreateVertexFormats();
    // The format's record, or null for an id that is no format.
    VertexDeclaration* GetVertexFormat(uint32_t format);
    bool CreateVertexBuffers();
    VertexPool* CreateVertexPool(uint32_t size, uint32_t id);
    // size in bytes (size / 2 indices)
    IndexPool* CreateIndexPool(uint32_t size, uint32_t id);
    VertexPool* FindStaticVertexPool(uint32_t id);
    IndexPool* FindStaticIndexPool(uint32_t id);
    void DeleteStaticVertexIndexPools();
    void DeleteResourceBuffers();
    VertexBubble* NewVertexBubble(uint32_t kind, uint32_t vertexSize, uint32_t numVerts);
    IndexBubble* NewIndexBubble(uint32_t kind, uint32_t numIndicies);
    RenderableBuffer* NewRenderBuffer(uint32_t flags, uint32_t format, uint32_t numVerts,
                                      int32_t numIndicies);
    // Gives each buffer of the array its own bubbles.
    bool NewRenderBufferEx(uint32_t flags, uint32_t format, uint32_t numVerts, int32_t numIndicies,
                           RenderableBuffer* rArr, uint32_t numBuffers);
    // Makes each buffer of the array a window onto the shared bubbles.
    bool NewRenderBufferEx(uint32_t flags, uint32_t format, VertexBubble* sharableVertexBuffer,
                           IndexBubble* sharableIndexBuffer, uint32_t startVertex, uint32_t startIndex,
                           uint32_t numVerts, int32_t numIndicies, RenderableBuffer* rArr,
                           uint32_t numBuffers);
    RenderableBuffer* GetQuadBuffer() const { return m_QuadRender; }
    VertexPool* GetDynamicVertexPool() const { return m_DynamicVertexPool; }
    IndexPool* GetDynamicIndexPool() const { return m_DynamicIndexPool; }
    ListStructContainer& GetStaticVertexPools() { return m_StaticVertexPools; }
    ListStructContainer& GetStaticIndexPools() { return m_StaticIndexPools; }

    // Immediate primitives: coloured vertices of format 2 straight from the dynamic ring.
    void* BeginPrimitive(D3DPRIMITIVETYPE type, uint32_t numVerts, bool keepShaders);
    // The written vertex, or null without an open primitive or past the reserved count.
    void* AddVertex(float x, float y, float z, D3DCOLOR color, float u, float v);
    // -1 draws the vertices added.
    void EndPrimitive(int32_t numVerts);
    void DrawWireBox(const float box[6], D3DCOLOR color);

    // While not -1, static bubble requests go only to the static pool with this id.
    uint32_t m_CurrentStaticPoolId = VESK_INVALID;

private:
    static RenderManager* CreateRenderManager(bool secondary);
    static void DestroyRenderManager(RenderManager* manager);
    // A listed shader program's hold on the server, and its release (which never deletes the
    // server: during its destruction nothing is counted any more).
    void AddShaderReference() { ++m_nRefCount; }
    void DropShaderReference()
    {
        if (m_nRefCount > 0)
            --m_nRefCount;
    }
    template <class Kind> typename Kind::Shader* GetShader(ShaderHashTable<typename Kind::Shader>& table,
                                                           const char* path, const typename Kind::Key& key);
    template <class Kind> typename Kind::Shader* CreateAsmShader(const char* path, bool fatal);
    template <class Kind>
    typename Kind::Shader* CreateHLSLShader(const char* path, const typename Kind::Key& key, bool fatal,
                                            ID3DXBuffer** outCode);
    template <class Kind>
    typename Kind::Shader* LoadCachedShader(const char* cachePath, const char* resolvedPath);
    template <class Kind> void ReleaseShader(ShaderHashTable<typename Kind::Shader>& table,
                                             typename Kind::Shader* p);
    template <class Kind> void RemoveShaders(ShaderHashTable<typename Kind::Shader>& table);
    template <class Kind> HRESULT CreateDeviceShader(const uint32_t* code, typename Kind::D3D** out);
    // Reports and deletes every texture still cached (the destructor's sweep).
    void SweepTextureLeaks();
    // Adds a texture that joins the cache to the index, or takes one that leaves it out.
    void IndexTexture(Texture* t);
    void UnindexTexture(Texture* t);
    uint32_t TextureSlotOf(uint32_t hash) const { return (hash * 0x9E3779B1u) >> m_TextureIndexShift; }
    // The target a file names, as this device compiles it; upgraded: ps_2_0 became ps_2_a.
    std::string PixelProfile(const char* version, bool* upgraded);
    std::string VertexProfile(const char* version) const;

    struct StreamSource
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t stride = 0;
    };

    void ResetStreamCaches();
    void SetBilinearFiltering();
    uint32_t DefaultFilter(uint8_t value, uint32_t which) const;
    static uint32_t AdvanceEffectStamp();
    void SetDeviceRenderTarget(IDirect3DSurface9* surface);
    void SetDeviceDepthSurface(IDirect3DSurface9* surface);
    HRESULT CreateDeviceWithFallbacks();
    HRESULT FetchDeviceSurfaces();
    void ReleaseDeviceSurfaces();
    bool FindFullScreenMode(const DisplayModeRequest& mode, uint32_t flags);
    bool CheckMultisample(D3DFORMAT backBufferFormat, bool windowed);
    bool CreateQuad();
    bool GiveVertexBubble(RenderableBuffer& buffer, uint32_t flags, uint32_t numVerts);
    bool GiveIndexBubble(RenderableBuffer& buffer, uint32_t flags, int32_t numIndicies);
    VertexDeclaration* FindRenderBufferFormat(uint32_t format, const char* warning);
    void NotifyRootServer(uint32_t message);

    window::WindowObject* m_hWnd;
    uint32_t m_NumAdapters = 0;
    uint32_t m_SelectedAdapter = VESK_INVALID;
    VideoDriverInfo** m_VideoInfo = nullptr;
    RECT m_ClientRect = {0, 0, 0, 0};
    RenderTarget* m_CurrentRenderTarget = nullptr;
    IDirect3DSurface9* m_CurrentDepthSurface = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    IDirect3D9* m_opD3D = nullptr;
    bool m_bZEnable = false;
    bool m_bZWrite = false;
    uint32_t m_StaticVertexBufferSize = 1536000;
    uint32_t m_StaticIndexBufferSize = 576000;
    IDirect3DBaseTexture9* m_StageTextures[MAX_SAMPLER_COUNT] = {};
    IDirect3DSurface9* m_pBackBufferSurface = nullptr;
    IDirect3DSurface9* m_pDepthBufferSurface = nullptr;
    Array<RestorableResource*> m_RestorableResources{16};
    VertexDeclaration m_VertexFormats[VERTEXFMT_COUNT];
    ListStructContainer m_StaticVertexPools;
    ListStructContainer m_StaticIndexPools;
    bool m_bLighting = false;
    uint32_t m_DynamicVertexBufferSize = 1024000;
    uint32_t m_DynamicIndexBufferSize = 192000;
    IndexPool* m_DynamicIndexPool = nullptr;
    VertexPool* m_DynamicVertexPool = nullptr;
    IndexBubble* m_IndexBubble = nullptr;
    VertexBubble* m_VertexBubble = nullptr;
    VertexDeclaration* m_CurrentDecl = nullptr;
    StreamSource m_StreamSources[MAX_STREAMS];
    Shader::Effect* m_DefaultShdr = nullptr;
    int32_t m_DefaultShdrRefs = 0;
    IDirect3DPixelShader9* m_CurrentPixelShader = nullptr;
    IDirect3DVertexShader9* m_CurrentVertexShader = nullptr;
    IDirect3DIndexBuffer9* m_CurrentIndexBuffer = nullptr;
    // Immediate primitives.
    VertexDeclaration* m_PrimDecl = nullptr;
    uint32_t m_PrimNumVerts = 0;
    uint32_t m_PrimMaxVerts = 0;
    D3DPRIMITIVETYPE m_PrimType = D3DPT_LINELIST;
    uint8_t* m_PrimVertices = nullptr;
    // The default vertex shader, kept for the server's lifetime.
    VertexShader* m_HeldVertexShader = nullptr;
    uint32_t m_VideoFlags = 0;
    uint32_t m_BehaviourFlags = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    D3DFORMAT m_BackBufferFormat = D3DFMT_UNKNOWN;
    D3DCAPS9 m_Caps = {};
    uint32_t m_AspectMode = 0;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    D3DPRESENT_PARAMETERS m_PresentParams = {};
    D3DVIEWPORT9 m_Viewport = {};
    uint16_t m_LastMaxAnisotropy = 1;
    HashList<Texture, 16> m_Textures;
    // The cached textures by their whole name hash, beside the buckets that keep their order: open
    // addressing with linear probing over a power of two of slots, at most half of them in use, so
    // that a lookup reads the one texture it finds.
    struct TextureSlot
    {
        uint32_t hash = 0;
        uint32_t length = 0;
        Texture* texture = nullptr;
    };
    std::vector<TextureSlot> m_TextureIndex;
    uint32_t m_TextureIndexUsed = 0;
    uint32_t m_TextureIndexShift = 32;
    // How the texture cache's last names resolved, kept while the root paths stay the same: the
    // text up to the first colon as it was spelled, where the rest of the name starts, the root's
    // folder and its name hash. Each resolution has a serial number of its own (from 1).
    struct TextureRoot
    {
        uint32_t stamp = 0;
        uint32_t keyLength = 0;
        char key[16] = {};
        uint64_t serial = 0;
        uint32_t restAt = 0;
        const char* folder = "";
        uint32_t folderLength = 0;
        uint32_t folderHash = 0;
    };
    TextureRoot m_TextureRoots[4];
    uint64_t m_TextureRootSerial = 0;
    uint32_t m_NextTextureRoot = 0;
    // How a name whose first colon is at `colon` resolves.
    const TextureRoot& ResolveTextureRoot(const char* name, uint32_t colon);
    // Texture options: kinds 0 and 1 stored inverted.
    uint8_t m_TextureForce16Bit = 0;
    uint8_t m_TextureConvert = 0;
    uint16_t m_TextureMipLevels = 1;
    uint32_t m_TextureMaxSize = 0;
    uint16_t m_TextureScaleLimit = 0;
    ShaderHashTable<PixelShader> m_PixelShaders;
    ShaderHashTable<VertexShader> m_VertexShaders;
    uint32_t m_Flags = 0;
    uint32_t m_BonesPaletteSize = 24;
    RenderableBuffer* m_QuadRender = nullptr;
    uint32_t m_FrameStats[STAT_COUNT] = {};
    ListClassContainer m_PostProcessFilters;
    RenderManager* m_RenderManager = nullptr;
    float m_Gamma = 1.0f;
    float m_Brightness = 0.0f;
    Array<SamplerState> m_SamplerStates{8};
    int32_t m_CurrentSamplerSet[MAX_SAMPLER_COUNT];
    uint8_t m_DefaultFilters[3] = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
    D3DMATRIX m_Identity;
    ListStructContainer m_RenderTargets;
    // The mode record chosen for full screen (none when windowed).
    const VideoMode* m_SelectedMode = nullptr;
    uint32_t m_MultiSample = 0;
    uint32_t m_BackBufferCount = 1;

    static uint32_t s_EffectStamp;
};

} // namespace Vesk
