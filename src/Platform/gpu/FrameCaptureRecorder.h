// The device's side of the frame capture: the recorder the device calls while a capture waits or
// runs (IDirect3DDevice9::m_Capture), and the file's record kinds shared with the reader.
//
// The file: an 8-byte magic, a u32 version, a u32 of flags (0), then records until the end
// record. A record is a u8 kind, a u8 count n (at most kMaxWords) of u32 words, the n words, a u64
// size and that many bytes of data. All little-endian. In order: the presentation parameters, the
// resources (their index is their id), then per frame: its start, the contents its resources had
// when the frame first touched them, the calls (the device's state at the frame's start as calls,
// a marker, the frame's own calls up to its Present), the presented picture, its end; last the end
// record with the counts of frames and resources. Contents the CPU and the device have not written
// since an earlier frame stored them refer to that frame's copy.
#pragma once

#include "Platform/gpu/Device3D.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vesk::Gpu
{

inline constexpr char kCaptureMagic[8] = {'V', 'K', 'F', 'R', 'C', 'A', 'P', '\x1A'};
inline constexpr uint32_t kCaptureVersion = 1;
inline constexpr uint32_t kMaxWords = 8;

enum class CaptureOp : uint8_t
{
    End = 0,          // u: frames, resources
    Params = 1,       // u: width, height, back-buffer format, auto depth (0/1), its format
    Resource = 2,     // u: kind, width, height, depth, levels, format, pool, usage; data: tokens/elements
    FrameBegin = 3,   // u: frame
    StartContent = 4, // u: resource, face, level; data: the contents
    StartSame = 8,    // u: resource, face, level, frame: the contents stored by that earlier frame
    CallsBegin = 5,   // the frame's own calls follow the state snapshot
    Picture = 6,      // u: width, height; data: ARGB words
    FrameEnd = 7,
    // Calls. Resources are written as id + 1 (0: none); surfaces as resource, face, level.
    RenderState = 16,  // state, value
    SamplerState,      // sampler, state, value
    StageState,        // stage, state, value
    Transform,         // state; data: 16 floats
    Material,          // data: the material
    ClipPlane,         // index; data: 4 floats
    Viewport,          // x, y, width, height, min z bits, max z bits
    Scissor,           // left, top, right, bottom
    StateBlock,        // data: entries (kind u8, stage u8, state u32, value u32, 4 floats)
    Texture,           // sampler, texture
    Declaration,       // declaration
    VertexShader,      // shader
    PixelShader,       // shader
    Stream,            // stream, buffer, offset, stride
    Indices,           // buffer
    ConstantF,         // stage (0 vertex, 1 pixel), start, count; data: 4 floats each
    ConstantI,         // stage, start, count; data: 4 ints each
    ConstantB,         // stage, start, count; data: an int each
    Draw,              // type, start vertex, primitives
    DrawIndexed,       // type, base vertex, min index, vertices, start index, primitives
    Clear,             // count, flags, colour, z bits, stencil; data: the rectangles
    StretchRect,       // src (3), dst (3), filter, rectangles present (bit 0 source, bit 1 destination); data: them
    RenderTarget,      // index, surface (3)
    DepthStencil,      // surface (3)
    UpdateTexture,     // src, dst
    Gamma,             // data: the ramp
    BeginScene,
    EndScene,
    Present,
    Update,            // resource, face, level, offset low, offset high; data: the bytes written
    LastCall = Update,
};

enum class CaptureKind : uint32_t
{
    Texture = 1,
    CubeTexture,
    VolumeTexture,
    RenderTarget,
    DepthStencil,
    PlainSurface,
    BackBuffer,
    AutoDepth,
    VertexBuffer,
    IndexBuffer,
    Declaration,
    VertexShader,
    PixelShader,
};

// Bytes of one subresource: a level (face) of a texture or a surface (depth surfaces: their depths
// as u32 then their stencil bytes), a volume level, a buffer. 0 where there is none.
uint64_t CaptureSubresourceBytes(CaptureKind kind, uint32_t width, uint32_t height, uint32_t depth,
                                 uint32_t format, uint32_t level);

class FrameRecorder
{
public:
    FrameRecorder(IDirect3DDevice9* device, std::string path, uint32_t frames);
    ~FrameRecorder();
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    bool Recording() const { return m_Recording; }
    // Starts the first frame now (no frame has begun since the last Present).
    void StartNow();

    // Calls with plain values.
    void Call(CaptureOp op, std::initializer_list<uint32_t> words, const void* data = nullptr, uint64_t size = 0);
    void StateBlock(const IDirect3DStateBlock9& block);
    // Calls naming resources.
    void Texture(uint32_t sampler, IDirect3DBaseTexture9* texture);
    void Declaration(IDirect3DVertexDeclaration9* decl);
    void VertexShader(IDirect3DVertexShader9* shader);
    void PixelShader(IDirect3DPixelShader9* shader);
    void Stream(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    void Indices(IDirect3DIndexBuffer9* buffer);
    void RenderTarget(uint32_t index, IDirect3DSurface9* surface);
    void DepthStencil(IDirect3DSurface9* surface);
    void Draw(std::initializer_list<uint32_t> words, bool indexed);
    void Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil);
    void StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                     uint32_t filter);
    void UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst);
    // After a call that writes through the surfaces' waiting accessors (copies, Present): those
    // writes are the device's, replayed, not stored.
    void AfterDeviceWrites();
    void BeforePresent();
    // After Present showed the frame: ends it, and the capture with the last one (the recorder is
    // then deleted: the caller must not use it again).
    static void AfterPresent(IDirect3DDevice9* device, HRESULT result);

    // CPU writes.
    void SurfaceLocked(IDirect3DSurface9* surface, const RECT* rect);
    void SurfaceUnlocked(IDirect3DSurface9* surface);
    void VolumeLocked(IDirect3DVolumeTexture9* texture, uint32_t level);
    void VolumeUnlocked(IDirect3DVolumeTexture9* texture, uint32_t level);
    void BufferLocked(IDirect3DResource9* buffer, uint32_t offset, uint32_t size, uint32_t flags);
    void BufferUnlocked(IDirect3DResource9* buffer);

private:
    struct Sub
    {
        uint32_t face, level;
        IDirect3DSurface9* surface; // null for volume levels and buffers
        uint64_t version;           // the surface's write version the frame last saw
        int64_t storedFrame = -1;   // the frame whose start contents hold a full copy
        uint64_t storedVersion = 0; // the write version of that copy
        bool dirty = false;         // written by the CPU since that copy
    };
    struct Resource
    {
        CaptureKind kind;
        IUnknown* object; // holds a reference while the capture runs
        uint32_t touchedFrame = 0; // frame + 1 of the last frame that stored its contents
        bool deviceWrites = false; // a target or depth surface: draws change it unseen
        std::vector<Sub> subs;
    };
    struct SurfaceRef
    {
        uint32_t id1, face, level; // id + 1
    };
    struct Lock
    {
        const void* object;
        SurfaceRef ref;
        uint64_t offset, size; // the bytes the lock hands out
        uint32_t flags;
    };

    uint32_t Register(IUnknown* object); // id + 1 (0 for null)
    SurfaceRef Surface(IDirect3DSurface9* surface);
    void Touch(uint32_t id1);
    void StoreContents(std::vector<uint8_t>& out, CaptureOp op, uint32_t id, Sub& sub, uint64_t offset,
                       uint64_t size);
    void CheckCpuWrites();
    void BeginFrame();
    void SnapshotStates();
    std::vector<uint8_t> FileBytes() const;
    static void Put(std::vector<uint8_t>& out, CaptureOp op, std::initializer_list<uint32_t> words,
                    const void* data, uint64_t size);

    IDirect3DDevice9* m_Device;
    std::string m_Path;
    uint32_t m_Frames;
    bool m_Recording = false;
    uint32_t m_Frame = 0; // frames begun
    std::vector<Resource> m_Resources;
    std::unordered_map<const void*, uint32_t> m_Ids; // object -> id + 1
    std::vector<uint32_t> m_Touched;                 // ids the current frame stored
    std::vector<Lock> m_Locks;
    struct FrameBytes
    {
        std::vector<uint8_t> start, calls;
    };
    std::vector<FrameBytes> m_Done;
    FrameBytes m_Current;
};

} // namespace Vesk::Gpu
