// The software graphics device: a factory object, a device and its reference-counted
// resources, in the shape the renderer calls. Everything draws on the CPU, deterministically:
// the same calls give the same pixels on every machine.
#pragma once

#include "Platform/gpu/GpuTypes.h"
#include "Platform/gpu/PixelFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IDirect3DDevice9;
class IDirect3DSurface9;
namespace Vesk::Gpu
{
struct ShaderProgram;
class FrameRecorder;
class IDrawBackend;
// Draws everything the device keeps waiting in its frame (see IDirect3DSurface9::Bits).
void FinishDeferredDrawing(IDirect3DDevice9* device);
// The same, and brings back into memory what the device's draw back-end drew (DrawBackend.h).
void FinishDeviceWork(IDirect3DDevice9* device);
// Runs job(i) for every i below count on the device's drawing threads and returns when all are
// done. The jobs must not depend on one another, nor touch what the device's waiting draws do.
void RunOnDrawingThreads(IDirect3DDevice9* device, uint32_t count, const std::function<void(uint32_t)>& job);
// Queues a write of `size` bytes from `data` at byte `offset` of the surface's storage behind the
// device's waiting draws, as a copy into it is (see Rasterizer::SubmitUpload): true when queued,
// false when the caller is to write it itself through the waiting accessors (one drawing thread,
// a locked or block-compressed surface, a range past its storage).
bool UploadBehindDraws(IDirect3DDevice9* device, IDirect3DSurface9* surface, const uint8_t* data, uint64_t offset,
                       uint64_t size);
}

// Base of every device object: an intrusive reference count that starts at 1 and deletes
// the object when the last reference is released.
class IUnknown
{
public:
    virtual ~IUnknown() = default;
    virtual uint32_t AddRef();
    virtual uint32_t Release();

protected:
    std::atomic<uint32_t> m_RefCount{1};
};

class IDirect3DResource9 : public IUnknown
{
public:
    IDirect3DResource9(IDirect3DDevice9* device, D3DRESOURCETYPE type, D3DPOOL pool, uint32_t usage);
    ~IDirect3DResource9() override;
    IDirect3DResource9(const IDirect3DResource9&) = delete;
    IDirect3DResource9& operator=(const IDirect3DResource9&) = delete;

    HRESULT GetDevice(IDirect3DDevice9** device);
    D3DRESOURCETYPE GetType() const { return m_Type; }
    D3DPOOL GetPool() const { return m_Pool; }
    uint32_t GetUsage() const { return m_Usage; }

protected:
    IDirect3DDevice9* m_Device;
    D3DRESOURCETYPE m_Type;
    D3DPOOL m_Pool;
    uint32_t m_Usage;

public:
    // Set by the device on the resources it hands out: a default-pool resource blocks Reset
    // while it lives, and every handed-out resource keeps the device alive.
    bool m_Counted = false;
    bool m_HoldsDevice = false;
};

// A 2D image: a texture level, a cube face, a render target, a depth-stencil surface, the
// back buffer or an off-screen plain surface. Depth-stencil surfaces keep their depth as
// unsigned values of the format's precision and a separate stencil byte per pixel.
class IDirect3DSurface9 : public IDirect3DResource9
{
public:
    IDirect3DSurface9(IDirect3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format,
                      D3DPOOL pool, uint32_t usage, IUnknown* container, bool lockable);
    ~IDirect3DSurface9() override;

    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect();

    // Device-side access. The device keeps draws waiting until something needs their pixels:
    // these accessors first finish the draws that write or read the surface.
    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    D3DFORMAT Format() const { return m_Format; }
    uint8_t* Bits()
    {
        FinishWaitingDraws();
        m_WriteVersion.fetch_add(1, std::memory_order_relaxed);
        return m_Bits.data();
    }
    const uint8_t* Bits() const
    {
        FinishWaitingDraws();
        return m_Bits.data();
    }
    int32_t Pitch() const { return m_Pitch; }
    bool IsDepth() const { return m_IsDepth; }
    // The bytes of its whole content as a capture and a replayed frame's start hold it: a depth
    // surface's depths (4 bytes a pixel), then its stencil bytes; any other surface its texels.
    uint64_t ContentBytes() const
    {
        return m_IsDepth ? uint64_t(m_Width) * m_Height * 5
                         : uint64_t(Vesk::Gpu::LevelBytes(m_Format, m_Width, m_Height));
    }
    uint32_t* DepthBits()
    {
        FinishWaitingDraws();
        m_CeilingValid = false; // the caller may change the depths
        m_WriteVersion.fetch_add(1, std::memory_order_relaxed);
        return m_Depth.data();
    }
    uint8_t* StencilBits()
    {
        FinishWaitingDraws();
        m_WriteVersion.fetch_add(1, std::memory_order_relaxed);
        return m_Stencil.data();
    }
    // The same storage without waiting, for the rasteriser and the samplers while they record
    // or carry out draws.
    uint8_t* BitsNoWait() { return m_Bits.data(); }
    const uint8_t* BitsNoWait() const { return m_Bits.data(); }
    uint32_t* DepthBitsNoWait() { return m_Depth.data(); }
    uint8_t* StencilBitsNoWait() { return m_Stencil.data(); }
    // A block-compressed level's texels decoded to A8R8G8B8 (rows of Width() texels), made when
    // first asked for after the level was last written (through Bits() or a lock);
    // null for the other formats. The samplers read it in place of the blocks, which are slow to
    // decode texel by texel. Asked for while the device records draws, never while its workers
    // draw from it.
    const uint8_t* DecodedBits() const;
    uint32_t DepthMax() const { return m_DepthMax; }
    bool IsLocked() const { return m_Locked; }
    // Read-only views that wait like the others but leave the depth ceilings valid, and the count
    // of the accesses that may have written the texels (for the frame capture).
    const uint32_t* DepthBits() const
    {
        FinishWaitingDraws();
        return m_Depth.data();
    }
    const uint8_t* StencilBits() const
    {
        FinishWaitingDraws();
        return m_Stencil.data();
    }
    uint64_t WriteVersion() const { return m_WriteVersion.load(std::memory_order_relaxed); }
    // Counts a write the device carries out later through the storage that does not wait (a copy
    // into the surface queued behind the draws).
    void NoteWrite() { m_WriteVersion.fetch_add(1, std::memory_order_relaxed); }
    IUnknown* Container() const { return m_Container; }
    // Whether something outside the device still holds this implicit surface.
    uint32_t ExternalRefs() const { return m_RefCount.load(); }

    // Set by the rasteriser while draws of its frame wait: kWaitingWrites on its target and
    // depth surface, kWaitingReads on the levels of the textures they sample; kDrawingWrites and
    // kDrawingReads likewise for the frame its workers are drawing.
    // kBackendWrites: the draw back-end holds newer pixels than the memory.
    static constexpr uint8_t kWaitingWrites = 1, kWaitingReads = 2, kDrawingWrites = 4, kDrawingReads = 8,
                             kBackendWrites = 16;
    uint8_t m_Waiting = 0;
    // Depth surfaces: for each 8x8 block (rows of CeilingStride()), a value no depth stored in it
    // exceeds, kept by the rasteriser; not valid once the depths were handed out.
    std::vector<uint32_t> m_DepthCeiling;
    bool m_CeilingValid = true;
    uint32_t CeilingStride() const { return (m_Width + 7) / 8; }

    // Clears the rasteriser left unwritten: per tile of the rasteriser's size (rows of
    // ClearTilesX()), what the tile holds until something draws in it or reads the surface (a
    // 4-byte texel, or a depth and a stencil value). The waiting accessors write them first; the
    // rasteriser writes a tile's before it draws there (the stamp rasteriser only the 8x8 blocks it
    // reaches), and those of the textures a draw samples.
    static constexpr uint8_t kPendingColor = 1, kPendingDepth = 2, kPendingStencil = 4;
    // A tile's 8x8 blocks (bit (y / 8) * 8 + x / 8 within the tile) hold its pending clear only
    // where `blocks` has their bits: the others were written, and drawn on since. One to a cache
    // line: threads drawing neighbouring tiles update theirs block by block.
    struct alignas(64) PendingClear
    {
        uint8_t what = 0; // kPending* bits
        uint8_t stencil = 0;
        uint32_t value = 0;             // the texel, or the depth
        uint64_t blocks = ~uint64_t(0); // the blocks still pending
    };
    std::vector<PendingClear> m_PendingClears; // empty, or one per tile
    bool m_ClearsPending = false;              // some tile has one
    uint32_t ClearTilesX() const;
    // Writes tile `tile`'s pending clear, or every tile's, or one block of a tile's.
    void WritePendingClear(uint32_t tile);
    void WritePendingClears() const;
    void WritePendingBlock(uint32_t tile, uint32_t block);
    // The caller is about to write every texel (kPendingColor), every depth or every stencil value
    // (the `what` bits) through the waiting accessors: the draws that touch the surface are
    // finished first, and the pending clears of those values are dropped instead of written.
    void DropPendingClears(uint8_t what);

private:
    void FinishWaitingDraws() const
    {
        if (m_Waiting)
            Vesk::Gpu::FinishDeviceWork(m_Device);
        if (m_ClearsPending)
            WritePendingClears();
    }

    // Writes a pending clear's values in [x0, x1) x [y0, y1).
    void FillPending(const PendingClear& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    uint32_t m_Width, m_Height;
    D3DFORMAT m_Format;
    int32_t m_Pitch = 0;
    std::vector<uint8_t> m_Bits;
    bool m_IsDepth = false;
    std::vector<uint32_t> m_Depth;
    std::vector<uint8_t> m_Stencil;
    uint32_t m_DepthMax = 0;
    IUnknown* m_Container;
    bool m_Lockable;
    bool m_Locked = false;
    // Bumped by every access that may write the texels, depths or stencil values (the waiting
    // accessors and the lock; the rasteriser writes through the others only into render targets
    // and depth surfaces, never a block format); the decoded copy keeps the one it was made from.
    std::atomic<uint64_t> m_WriteVersion{0};
    bool m_BlockFormat = false;
    mutable std::mutex m_DecodeLock;
    mutable std::vector<uint32_t> m_Decoded;
    mutable std::atomic<uint64_t> m_DecodedVersion{~uint64_t(0)};
};

class IDirect3DBaseTexture9 : public IDirect3DResource9
{
public:
    using IDirect3DResource9::IDirect3DResource9;
    uint32_t GetLevelCount() const { return m_Levels; }
    D3DFORMAT Format() const { return m_Format; }
    // Surface of a level (face 0..5 for cube maps); null when out of range.
    virtual IDirect3DSurface9* Level(uint32_t face, uint32_t level) const = 0;
    virtual uint32_t FaceCount() const { return 1; }
    void GenerateMipSubLevels();

    // Set by the rasteriser while draws of its frames that sample the texture wait or are drawn
    // (the surface's kWaitingReads and kDrawingReads).
    uint8_t m_Waiting = 0;

protected:
    uint32_t m_Levels = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    IDirect3DTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels,
                      uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DTexture9() override;

    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc);
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);
    IDirect3DSurface9* Level(uint32_t face, uint32_t level) const override;

private:
    std::vector<IDirect3DSurface9*> m_Surfaces;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
    IDirect3DCubeTexture9(IDirect3DDevice9* device, uint32_t edge, uint32_t levels, uint32_t usage,
                          D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DCubeTexture9() override;

    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, IDirect3DSurface9** surface);
    HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect,
                     uint32_t flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, uint32_t level);
    IDirect3DSurface9* Level(uint32_t face, uint32_t level) const override;
    uint32_t FaceCount() const override { return 6; }

private:
    std::vector<IDirect3DSurface9*> m_Surfaces; // face-major
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9
{
public:
    IDirect3DVolumeTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t depth,
                            uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DVolumeTexture9() override;

    HRESULT GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc);
    HRESULT LockBox(uint32_t level, D3DLOCKED_BOX* locked, uint32_t flags);
    HRESULT UnlockBox(uint32_t level);
    IDirect3DSurface9* Level(uint32_t, uint32_t) const override { return nullptr; }

    struct VolumeLevel
    {
        uint32_t width, height, depth;
        int32_t rowPitch, slicePitch;
        std::vector<uint8_t> bits;
        bool locked = false;
    };
    const VolumeLevel* Volume(uint32_t level) const
    {
        return level < m_Volumes.size() ? &m_Volumes[level] : nullptr;
    }

private:
    std::vector<VolumeLevel> m_Volumes;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9
{
public:
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage, D3DPOOL pool);
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    uint32_t Length() const { return uint32_t(m_Data.size()); }
    const uint8_t* Data() const { return m_Data.data(); }
    bool IsLocked() const { return m_Locked; }
    // Moves with every lock that may write (a copy elsewhere is old once it moved).
    uint64_t WriteVersion() const { return m_Version; }

private:
    std::vector<uint8_t> m_Data;
    bool m_Locked = false;
    uint64_t m_Version = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9
{
public:
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool);
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    uint32_t Length() const { return uint32_t(m_Data.size()); }
    D3DFORMAT Format() const { return m_Format; }
    const uint8_t* Data() const { return m_Data.data(); }
    bool IsLocked() const { return m_Locked; }
    // Moves with every lock that may write.
    uint64_t WriteVersion() const { return m_Version; }

private:
    std::vector<uint8_t> m_Data;
    D3DFORMAT m_Format;
    bool m_Locked = false;
    uint64_t m_Version = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown
{
public:
    explicit IDirect3DVertexDeclaration9(std::vector<D3DVERTEXELEMENT9> elements)
        : m_Elements(std::move(elements))
    {
    }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_Elements; }

private:
    std::vector<D3DVERTEXELEMENT9> m_Elements; // without the end marker
};

// Shader programs keep their token stream; the programmable stages run them through the
// device's shader-machine interface.
class IDirect3DVertexShader9 : public IUnknown
{
public:
    explicit IDirect3DVertexShader9(std::vector<uint32_t> tokens) : m_Tokens(std::move(tokens)) {}
    const std::vector<uint32_t>& Tokens() const { return m_Tokens; }
    void* m_Program = nullptr; // the decoded program (m_Decoded), for the shader machine
    std::shared_ptr<const Vesk::Gpu::ShaderProgram> m_Decoded;

private:
    std::vector<uint32_t> m_Tokens;
};

class IDirect3DPixelShader9 : public IUnknown
{
public:
    explicit IDirect3DPixelShader9(std::vector<uint32_t> tokens) : m_Tokens(std::move(tokens)) {}
    const std::vector<uint32_t>& Tokens() const { return m_Tokens; }
    void* m_Program = nullptr;
    std::shared_ptr<const Vesk::Gpu::ShaderProgram> m_Decoded;

private:
    std::vector<uint32_t> m_Tokens;
};

// Occlusion query: counts the pixels that passed the depth and stencil tests between
// Issue(BEGIN) and Issue(END). GetData has the count once every draw it counts is done: at once
// on the rasteriser; a draw back-end's part may come later (S_FALSE until then), unless
// D3DGETDATA_FLUSH waits for it.
class IDirect3DQuery9 : public IUnknown
{
public:
    explicit IDirect3DQuery9(IDirect3DDevice9* device);
    ~IDirect3DQuery9() override;
    D3DQUERYTYPE GetType() const { return D3DQUERYTYPE_OCCLUSION; }
    uint32_t GetDataSize() const { return 4; }
    HRESULT Issue(uint32_t flags);
    HRESULT GetData(void* data, uint32_t size, uint32_t flags);

    // Device side.
    bool m_Active = false;
    uint64_t m_Count = 0;
    bool m_HasResult = false;
    bool m_Waiting = false; // draws that count for it wait in the device's frame

private:
    IDirect3DDevice9* m_Device;
};

struct DeviceStates;

// A recorded set of render, sampler and texture-stage states and shader constants.
class IDirect3DStateBlock9 : public IUnknown
{
public:
    explicit IDirect3DStateBlock9(IDirect3DDevice9* device);
    ~IDirect3DStateBlock9() override;
    HRESULT Apply();

    struct Entry
    {
        uint8_t kind; // 0 render, 1 texture stage, 2 sampler, 3 vs constant, 4 ps constant
        uint8_t stage;
        uint32_t state;
        uint32_t value;
        std::array<float, 4> constant;
    };
    std::vector<Entry> m_Entries;

private:
    IDirect3DDevice9* m_Device;
};

namespace Vesk::Gpu
{
class Rasterizer;
struct DrawContext;
struct DrawScratch;

// How draws are carried out: the fast paths (blocks of pixels, the widest vectors the machine
// has), the same on the narrowest vectors (what a machine without the wider ones runs), or
// every pixel through the general pipeline one at a time. All give the same pixels; the
// slower ones are kept for tests that compare them.
enum class DrawPath : uint8_t
{
    Fast,
    Narrow,
    Scalar,
};

// The programmable stages: the shader machine registers itself here and runs the device's
// vertex and pixel programs. Without one, a draw with a shader set draws nothing.
class IShaderMachine
{
public:
    virtual ~IShaderMachine() = default;
    // Whether the pair can be drawn (either may be null: that stage is fixed function).
    virtual bool Prepare(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps) = 0;
};
void SetShaderMachine(IShaderMachine* machine);
IShaderMachine* GetShaderMachine();
// Installs the software shader machine (idempotent); the engine calls it before creating a
// device so that the caps report shader models 3.0.
void InstallShaderMachine();

// The frame shown by Present: kept in memory (headless) and handed to the window layer's
// presenter when one is installed.
using PresentHook = void (*)(const uint32_t* argb, uint32_t width, uint32_t height, void* user);
void SetPresentHook(PresentHook hook, void* user);

// Where the device's warnings go (standard error until the engine installs its log).
using LogHook = void (*)(const char* line);
void SetLogHook(LogHook hook);
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace Vesk::Gpu

// Device state the draws read. Kept in one record so that state blocks and Reset can copy it.
struct DeviceStates
{
    std::array<uint32_t, D3D_RENDERSTATE_COUNT> render{};
    std::array<std::array<uint32_t, D3D_TEXTURESTAGESTATE_COUNT>, 8> stage{};
    // Samplers 0..15 of pixel programs and the fixed stages, then the four vertex samplers
    // (D3DVERTEXTEXTURESAMPLER0..3) at 16..19.
    std::array<std::array<uint32_t, D3D_SAMPLERSTATE_COUNT>, 20> sampler{};
    D3DMATRIX world{}, view{}, projection{};
    std::array<D3DMATRIX, 8> textureTransform{};
    D3DMATERIAL9 material{};
    std::array<std::array<float, 4>, 6> clipPlanes{};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    std::vector<std::array<float, 4>> vsConstants, psConstants;
    std::array<std::array<int32_t, 4>, 16> vsInts{}, psInts{};
    std::array<bool, 16> vsBools{}, psBools{};
};

class IDirect3DDevice9 : public IUnknown
{
public:
    IDirect3DDevice9(const D3DPRESENT_PARAMETERS& params, uint32_t behaviour);
    ~IDirect3DDevice9() override;
    IDirect3DDevice9(const IDirect3DDevice9&) = delete;
    IDirect3DDevice9& operator=(const IDirect3DDevice9&) = delete;

    // Frame, reset and queries.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const RECT* src, const RECT* dst, void* window, const void* dirty);
    HRESULT TestCooperativeLevel() const;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT EvictManagedResources();
    uint32_t GetAvailableTextureMem() const;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) const;
    HRESULT GetFrontBufferData(uint32_t swapChain, IDirect3DSurface9* dest);
    HRESULT SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp);
    void GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp) const;

    // States.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) const;
    HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t value);
    HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t* value) const;
    HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t* value) const;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT SetClipPlane(uint32_t index, const float* plane);
    HRESULT GetClipPlane(uint32_t index, float* plane) const;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT BeginStateBlock();
    HRESULT EndStateBlock(IDirect3DStateBlock9** block);

    // Binding, drawing and copies.
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset,
                            uint32_t stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    HRESULT SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                 uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount);
    HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                  uint32_t stencil);
    HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                        const RECT* dstRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(uint32_t index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst);

    // Resource creation.
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* shared);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* shared);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl);
    HRESULT CreateVertexShader(const uint32_t* tokens, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const uint32_t* tokens, IDirect3DPixelShader9** shader);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* shared);
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared);
    HRESULT CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DVolumeTexture9** texture, void* shared);
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                               uint32_t quality, int32_t lockable, IDirect3DSurface9** surface, void* shared);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE ms, uint32_t quality, int32_t discard,
                                      IDirect3DSurface9** surface, void* shared);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared);
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);

    // Test and window hooks: put the device into the lost state (as a minimised or resized
    // window does) and let it be reset again.
    void ForceDeviceLost();
    void ForceDeviceNotReset();
    // Sets the number of threads that draw tiles (0: one per core); the pixels do not change.
    void SetRasterThreads(unsigned threads);
    // Test hook: the way draws are carried out (the pixels do not change).
    void SetDrawPath(Vesk::Gpu::DrawPath path);
    // The pixels shaded (a pixel program or the texture stages run on them) since the device was
    // made or its drawing threads last set, once everything waiting is drawn.
    uint64_t ShadedPixels();
    // Test hook: the frames of draws that waited for other frames being drawn before they began,
    // since the drawing threads were last set, once everything waiting is drawn.
    uint64_t FramesThatWaited();
    // Draws through `backend` from now on (null: the software rasteriser again), after the
    // rasteriser's waiting draws are done and what the old back-end drew is read back.
    void SetDrawBackend(std::unique_ptr<Vesk::Gpu::IDrawBackend> backend);
    Vesk::Gpu::IDrawBackend* DrawBackend() const { return m_Backend.get(); }
    // The window the device shows its frames in (a window layer handle; null for none).
    void* DeviceWindow() const { return m_Params.hDeviceWindow; }
    // The frame that the last Present showed, as ARGB words (read from the draw back-end when it
    // showed the frame itself).
    const std::vector<uint32_t>& PresentedFrame() const;
    uint32_t PresentedWidth() const { return m_PresentedWidth; }
    uint32_t PresentedHeight() const { return m_PresentedHeight; }

    // Resource bookkeeping (called by resources).
    void AddDefaultPoolResource() { ++m_DefaultPoolResources; }
    void RemoveDefaultPoolResource() { --m_DefaultPoolResources; }
    uint32_t DefaultPoolResources() const { return m_DefaultPoolResources.load(); }
    void OnQueryIssued(IDirect3DQuery9* query, uint32_t flags);
    // Whether the ended query's count is all there (a draw back-end's part of it added).
    bool OnQueryRead(IDirect3DQuery9* query, bool flush);
    void OnQueryReleased(IDirect3DQuery9* query);

    // The frame capture (FrameCapture.h): the recorder while a capture waits or runs, else null;
    // whether a frame has begun since the last Present; the last capture's writing error.
    Vesk::Gpu::FrameRecorder* m_Capture = nullptr;
    bool m_FrameBegun = false;
    std::string m_CaptureError;

private:
    friend class Vesk::Gpu::FrameRecorder;
    friend void Vesk::Gpu::FinishDeferredDrawing(IDirect3DDevice9* device);
    friend void Vesk::Gpu::FinishDeviceWork(IDirect3DDevice9* device);
    friend void Vesk::Gpu::RunOnDrawingThreads(IDirect3DDevice9* device, uint32_t count,
                                               const std::function<void(uint32_t)>& job);
    friend bool Vesk::Gpu::UploadBehindDraws(IDirect3DDevice9* device, IDirect3DSurface9* surface,
                                             const uint8_t* data, uint64_t offset, uint64_t size);
    void ResetStates();
    bool CreateImplicitSurfaces();
    void ReleaseImplicitSurfaces();
    void RecordState(uint8_t kind, uint8_t stage, uint32_t state, uint32_t value,
                     const float* constant = nullptr);
    HRESULT ApplyStateBlock(const IDirect3DStateBlock9& block);
    // The work of Present, StretchRect and UpdateTexture once their arguments are checked.
    HRESULT Show(void* window);
    HRESULT Copy(IDirect3DSurface9* src, const RECT& s, IDirect3DSurface9* dst, const RECT& d,
                 D3DTEXTUREFILTERTYPE filter);
    HRESULT CopyLevels(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst);
    struct ShaderDraw;
    HRESULT Draw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const uint32_t* indices, uint32_t indexCount,
                 int32_t baseVertex, uint32_t firstVertex);
    void ReleaseBindings();

    friend class IDirect3DStateBlock9;

    D3DPRESENT_PARAMETERS m_Params{};
    uint32_t m_Behaviour;
    DeviceStates m_States;
    D3DGAMMARAMP m_Gamma{};

    IDirect3DSurface9* m_BackBuffer = nullptr;
    IDirect3DSurface9* m_AutoDepth = nullptr;
    IDirect3DSurface9* m_RenderTarget = nullptr;
    IDirect3DSurface9* m_DepthStencil = nullptr;
    std::array<IDirect3DBaseTexture9*, 20> m_Textures{}; // 16..19: the vertex samplers
    struct Stream
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    };
    std::array<Stream, 16> m_Streams{};
    IDirect3DIndexBuffer9* m_Indices = nullptr;
    IDirect3DVertexDeclaration9* m_Declaration = nullptr;
    IDirect3DVertexShader9* m_VertexShader = nullptr;
    IDirect3DPixelShader9* m_PixelShader = nullptr;

    std::atomic<uint32_t> m_DefaultPoolResources{0};
    // 0 operational, 1 lost, 2 lost and ready to be reset. The window's state moves it: a
    // minimised window loses the device, and a restored or resized one asks for a reset.
    mutable int m_LostState = 0;
    mutable bool m_LostByWindow = false;
    mutable int32_t m_WindowW = -1, m_WindowH = -1;
    void FollowWindow() const;
    // A draw back-end that lost its context loses the device, which can be reset at once.
    mutable bool m_LostByBackend = false;
    void FollowBackend() const;
    bool m_InScene = false;
    IDirect3DStateBlock9* m_Recording = nullptr;
    std::vector<IDirect3DQuery9*> m_ActiveQueries;
    bool m_WarnedNoShaders = false;

    mutable std::vector<uint32_t> m_Presented;
    uint32_t m_PresentedWidth = 0, m_PresentedHeight = 0;
    mutable bool m_ShownByBackend = false; // the last frame is on the back-end's side only
    mutable bool m_PresentQueued = false;  // the last frame is copied into m_Presented behind its draws
    std::unique_ptr<Vesk::Gpu::Rasterizer> m_Raster;
    // A draw keeps the constants and plan of the last vertex program while this generation stays
    // the same (it moves with the integer and boolean constants and a reset of them all); float
    // constants set since are the range [first, end), copied alone.
    uint64_t m_VsConstantsGeneration = 0;
    uint32_t m_VsFloatsFirst = ~0u, m_VsFloatsEnd = 0;
    void VsFloatsChanged(uint32_t first, uint32_t end)
    {
        m_VsFloatsFirst = std::min(m_VsFloatsFirst, first);
        m_VsFloatsEnd = std::max(m_VsFloatsEnd, end);
    }
    std::unique_ptr<Vesk::Gpu::DrawScratch> m_Scratch; // what one draw leaves for the next
    std::unique_ptr<Vesk::Gpu::IDrawBackend> m_Backend; // null: the rasteriser draws
};

// The factory object: adapters, display modes, format checks and device creation.
class IDirect3D9 : public IUnknown
{
public:
    uint32_t GetAdapterCount() const;
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* id) const;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) const;
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) const;
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) const;
    HRESULT CheckDeviceType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            int32_t windowed) const;
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT display, uint32_t usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT format) const;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT target,
                                   D3DFORMAT depth) const;
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, int32_t windowed,
                                       D3DMULTISAMPLE_TYPE ms, uint32_t* quality) const;
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, void* window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
};

IDirect3D9* Direct3DCreate9(uint32_t sdkVersion);

namespace Vesk::Gpu
{
// What the device really does (shared by the factory and the device).
void FillCaps(D3DCAPS9* caps);
} // namespace Vesk::Gpu
