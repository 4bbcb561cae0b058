// Replay side of the frame capture: the file's reader, which checks every record against the
// file before anything is made from it, and the player of its frames on a device of its own.
#include "Platform/gpu/FrameCapture.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/FrameCaptureRecorder.h"
#include "Platform/gpu/PixelFormat.h"
#include "Platform/gpu/ShaderProgram.h"

#include <algorithm>
#include <array>
#include <map>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Vesk::Gpu
{

namespace
{

// One record as Parse reads it. The struct owns nothing: data points into Impl::bytes, so a stored
// Record is good for as long as that vector keeps its buffer.
struct Record
{
    CaptureOp op;
    uint8_t n;
    // The words past n are zeroed by the reader in Parse, so a read beyond the stored count gives
    // 0 and not the last record's value.
    uint32_t u[kMaxWords];
    const uint8_t* data;
    uint64_t size;
};

// A resource as the file describes it. Its position in Impl::descs is its id. Content records name
// a resource by that id, while calls store id + 1 so that 0 can mean null.
struct Desc
{
    CaptureKind kind;
    uint32_t width = 0, height = 0, depth = 0, levels = 0, format = 0, pool = 0, usage = 0;
    const uint8_t* data = nullptr; // declarations' elements, shaders' tokens
    uint64_t size = 0;
    // Six faces for a cube and one for any other kind, so loops over faces and levels need no
    // special case for resources without faces.
    uint32_t Faces() const { return kind == CaptureKind::CubeTexture ? 6 : 1; }
};

// Bytes for one subresource. Parse fills these with offset 0 and the full size; an Update call
// makes one on the fly that may start further in and be shorter. The data is borrowed from
// Impl::bytes.
struct Content
{
    uint32_t id, face, level;
    uint64_t offset;
    const uint8_t* data;
    uint64_t size;
};

// Counts the mip levels down to 1x1x1 by halving each side, rounding down and stopping at 1. For
// 8x2x1 the sizes are 8x2, 4x1, 2x1 and 1x1, so the result is 4.
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1 || d > 1)
    {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        d = std::max(1u, d / 2);
        ++levels;
    }
    return levels;
}

bool IsTextureKind(CaptureKind k)
{
    return k == CaptureKind::Texture || k == CaptureKind::CubeTexture || k == CaptureKind::VolumeTexture;
}

// Gives the words for CheckCall's error message. The table is indexed by distance from
// RenderState, so its order has to follow the enum's; an op added in the middle of the enum needs
// its name at the same place here.
const char* OpName(CaptureOp op)
{
    static const char* const kNames[] = {
        "render state", "sampler state", "stage state", "transform", "material", "clip plane", "viewport",
        "scissor", "state block", "texture", "declaration", "vertex shader", "pixel shader", "stream",
        "indices", "float constants", "integer constants", "boolean constants", "draw", "indexed draw",
        "clear", "copy", "render target", "depth surface", "texture update", "gamma ramp", "begin scene",
        "end scene", "present", "content update"};
    // The subtraction is unsigned: an op below RenderState wraps to a huge index and falls to the
    // plain "record", as one past the table does.
    const uint32_t i = uint32_t(op) - uint32_t(CaptureOp::RenderState);
    return i < std::size(kNames) ? kNames[i] : "record";
}

} // namespace

// Everything a replay holds. The order is: fill bytes, Parse, Create, then Play as often as
// wanted. After Parse, bytes must not be changed or resized, because descriptions, contents and
// calls point into it.
struct FrameReplay::Impl
{
    std::vector<uint8_t> bytes;
    // The presentation parameters from the first record. CheckResource compares back buffer and
    // automatic depth descriptions with them, and Create makes the device from them.
    uint32_t width = 0, height = 0, format = 0, autoDepth = 0, autoDepthFormat = 0;
    std::vector<Desc> descs;
    struct Frame
    {
        std::vector<Content> start;
        // Play runs this list from its beginning, snapshot included, so that the frame starts from
        // its recorded state and not from what the last played frame left.
        std::vector<Record> calls; // the state snapshot, then the frame's own calls from `own`
        size_t own = 0;
        std::vector<uint32_t> picture;
        FrameCaptureStats stats;
    };
    std::vector<Frame> frames;
    IDirect3D9* factory = nullptr;
    IDirect3DDevice9* device = nullptr;
    // One entry for each description, at the same index, holding a reference that the destructor
    // gives back. An entry stays null when Create stopped before it.
    std::vector<IUnknown*> objects;
    // What a surface the device draws no pixels into was last given by a frame's start, and its
    // write version after: while that stays, the surface holds those bytes still.
    struct Restored
    {
        const uint8_t* data = nullptr;
        uint64_t offset = 0, size = 0, version = 0;
    };
    // Keyed by address. That works because the resources owning these surfaces are held in objects
    // until the destructor, so an address is not reused for another surface meanwhile.
    std::map<const IDirect3DSurface9*, Restored> restored;

    // Also runs after a failed Parse or Create, so the device, the factory and single objects may
    // be null. The order is unbind, release the resources, then the device, then the factory.
    ~Impl()
    {
        if (device)
        {
            // Unbind everything first: bound resources keep the device alive.
            device->SetStreamSource(0, nullptr, 0, 0);
            for (uint32_t i = 0; i < 16; ++i)
                device->SetStreamSource(i, nullptr, 0, 0);
            device->SetIndices(nullptr);
            // Twenty samplers: 0 to 15 are the pixel shader's, and 16 to 19 are mapped to the four
            // vertex texture samplers, which Direct3D numbers from D3DVERTEXTEXTURESAMPLER0.
            for (uint32_t i = 0; i < 20; ++i)
                device->SetTexture(i < 16 ? i : D3DVERTEXTEXTURESAMPLER0 + (i - 16), nullptr);
            device->SetVertexDeclaration(nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            IDirect3DSurface9* back = nullptr;
            IDirect3DSurface9* depth = nullptr;
            device->GetBackBuffer(0, 0, 0, &back);
            device->GetDepthStencilSurface(&depth);
            if (back)
            {
                // Puts the back buffer in place of whatever target the last call bound, so that a
                // replayed target is not still bound at slot 0 when its reference goes.
                // GetBackBuffer added a reference, which is dropped here.
                device->SetRenderTarget(0, back);
                back->Release();
            }
            device->SetDepthStencilSurface(depth);
            if (depth)
                depth->Release();
        }
        for (IUnknown* o : objects)
            if (o)
                o->Release();
        if (device)
            device->Release();
        if (factory)
            factory->Release();
    }

    bool Parse(std::string* error);
    bool CheckResource(const Record& r, std::string* error);
    bool CheckSurface(const uint32_t* u, bool allowNull) const;
    bool CheckObject(uint32_t id1, bool (*kind)(CaptureKind)) const;
    bool CheckCall(const Record& r, FrameCaptureStats& stats, std::string* error) const;
    uint64_t SubBytes(uint32_t id, uint32_t face, uint32_t level) const;
    bool Create(std::string* error);
    // A copy of start contents into a surface, made with the others on the drawing threads.
    struct Piece
    {
        uint8_t* to;
        const uint8_t* from;
        uint64_t size;
    };
    // Writes c, or adds its copies into a surface to `pieces`.
    void Write(const Content& c, std::vector<Piece>& pieces);
    // Makes the copies and empties the list.
    void Copy(std::vector<Piece>& pieces);
    IDirect3DSurface9* SurfaceAt(const uint32_t* u) const;
    bool SameSizes(uint32_t id) const;
    void Execute(const Record& r, HRESULT* present);
    // A frame's start and its calls until `draws` draws (all of them: and its Present).
    bool Play(uint32_t frame, uint32_t draws, std::string* error);
};

// The byte size of one face and level, by the file's description. An id, face or level out of
// range gives 0, which the callers take as "no such subresource".
uint64_t FrameReplay::Impl::SubBytes(uint32_t id, uint32_t face, uint32_t level) const
{
    if (id >= descs.size())
        return 0;
    const Desc& d = descs[id];
    // Declarations and shaders leave levels at 0; the maximum with 1 treats them as having a
    // single level 0.
    if (face >= d.Faces() || level >= std::max(1u, d.levels))
        return 0;
    return CaptureSubresourceBytes(d.kind, d.width, d.height, d.depth, d.format, level);
}

// Checks one resource record and appends its description, whose id is the number of descriptions
// before it. On failure nothing is appended and Parse gives up. The presentation parameters must
// have been read already, since two kinds are compared with them.
bool FrameReplay::Impl::CheckResource(const Record& r, std::string* error)
{
    const size_t id = descs.size();
    auto fail = [&](const char* what)
    {
        *error = "frame capture: resource " + std::to_string(id) + ": " + what;
        return false;
    };
    if (r.n < 1)
        return fail("no kind");
    Desc d{};
    d.kind = CaptureKind(r.u[0]);
    d.data = r.data;
    d.size = r.size;
    switch (d.kind)
    {
    case CaptureKind::Declaration:
        // Elements take 8 bytes each and are stored without their end marker, which Create adds.
        // At most 64 elements, or 512 bytes, are accepted; an empty list passes.
        if (r.n != 1 || r.size % 8 != 0 || r.size / 8 > 64)
            return fail("a broken declaration");
        descs.push_back(d);
        return true;
    case CaptureKind::VertexShader:
    case CaptureKind::PixelShader:
        // Tokens are 4 bytes each, with at least one and at most 4 MiB of them. Whether they form
        // a complete stream is looked at in Create.
        if (r.n != 1 || r.size % 4 != 0 || r.size == 0 || r.size > (uint64_t(1) << 22))
            return fail("a broken shader");
        descs.push_back(d);
        return true;
    default:
        break;
    }
    // The remaining kinds have the kind word and seven fields, and no data: their contents come
    // with the frames.
    if (r.n != 8 || r.size != 0)
        return fail("a broken description");
    d.width = r.u[1];
    d.height = r.u[2];
    d.depth = r.u[3];
    d.levels = r.u[4];
    d.format = r.u[5];
    d.pool = r.u[6];
    d.usage = r.u[7];
    const FormatInfo* info = GetFormatInfo(D3DFORMAT(d.format));
    // Bounds for what has pixels. Buffers are not held to them, since their width is a length in
    // bytes.
    const bool dims = d.width >= 1 && d.height >= 1 && d.width <= 8192 && d.height <= 8192;
    const bool one = d.depth == 1 && d.levels == 1;
    // Pools count up from 0 and the word is unsigned, so one upper bound is enough.
    if (d.pool > D3DPOOL_SCRATCH)
        return fail("an unknown pool");
    switch (d.kind)
    {
    case CaptureKind::Texture:
    case CaptureKind::CubeTexture:
        // The size test stands before FullChain, so the chain is counted just for sizes within
        // bounds. Zero levels, which asks Direct3D for a full chain, is refused: the file must
        // give the real number, which Create compares with what was made. A 256x256 texture may
        // have 1 to 9.
        if (!info || !dims || d.depth != 1 || d.levels < 1 || d.levels > FullChain(d.width, d.height, 1) ||
            (d.kind == CaptureKind::CubeTexture && d.width != d.height))
            return fail("a broken texture");
        break;
    case CaptureKind::VolumeTexture:
        // Volumes have a tighter limit of 2048 a side, and their depth counts towards the chain:
        // 4x4x16 may have 5 levels, where 4x4x1 has 3.
        if (!info || d.width > 2048 || d.height > 2048 || d.depth < 1 || d.depth > 2048 || !dims || d.levels < 1 ||
            d.levels > FullChain(d.width, d.height, d.depth))
            return fail("a broken volume texture");
        break;
    case CaptureKind::RenderTarget:
    case CaptureKind::PlainSurface:
        if (!info || info->depth || !dims || !one)
            return fail("a broken surface");
        break;
    case CaptureKind::DepthStencil:
        if (!info || !info->depth || !dims || !one)
            return fail("a broken depth surface");
        break;
    case CaptureKind::BackBuffer:
        // The replay does not make this surface from its description but takes the device's own,
        // so a description that differs from the parameters could not be honoured.
        if (d.width != width || d.height != height || d.format != format || !one)
            return fail("a back buffer unlike the presentation parameters");
        break;
    case CaptureKind::AutoDepth:
        // Without an automatic depth surface in the parameters the device would have none to hand
        // out, so the kind is refused then.
        if (!autoDepth || d.width != width || d.height != height || d.format != autoDepthFormat || !one)
            return fail("a depth surface unlike the presentation parameters");
        break;
    case CaptureKind::VertexBuffer:
        // The width is the buffer's length in bytes; the height, depth and level count have to be
        // 1.
        if (d.width == 0 || d.height != 1 || !one)
            return fail("a broken vertex buffer");
        break;
    case CaptureKind::IndexBuffer:
        if (d.width == 0 || d.height != 1 || !one || (d.format != D3DFMT_INDEX16 && d.format != D3DFMT_INDEX32))
            return fail("a broken index buffer");
        break;
    default:
        return fail("an unknown kind");
    }
    descs.push_back(d);
    return true;
}

// Checks a surface as calls store it, in three words: id + 1, face and level. {5, 0, 1} is level 1
// of resource 4. Null is {0, 0, 0} exactly; a null id with a face or level is refused. Execute
// uses such words without testing them again, so this has to come first.
bool FrameReplay::Impl::CheckSurface(const uint32_t* u, bool allowNull) const
{
    if (u[0] == 0)
        return allowNull && u[1] == 0 && u[2] == 0;
    const uint32_t id = u[0] - 1;
    if (id >= descs.size())
        return false;
    // Volumes, buffers, declarations and shaders have no surface to hand out and fall to the
    // refusal.
    switch (descs[id].kind)
    {
    case CaptureKind::Texture:
    case CaptureKind::CubeTexture:
    case CaptureKind::RenderTarget:
    case CaptureKind::DepthStencil:
    case CaptureKind::PlainSurface:
    case CaptureKind::BackBuffer:
    case CaptureKind::AutoDepth:
        // A size of 0 means the face or level does not exist.
        return SubBytes(id, u[1], u[2]) != 0;
    default:
        return false;
    }
}

// Checks an object word (id + 1, with 0 for null) against the kind that the call needs. The test
// for 0 comes first, so the subtraction does not wrap. Descriptions are complete by now, because
// Parse refuses resources once a frame has begun.
bool FrameReplay::Impl::CheckObject(uint32_t id1, bool (*kind)(CaptureKind)) const
{
    return id1 == 0 || (id1 - 1 < descs.size() && kind(descs[id1 - 1].kind));
}

// Checks a call's word count, data size and references, and counts it in stats. State numbers,
// registers and draw ranges are not looked at here; they go to the device as they are. A broken
// record sets the error and ends the parse, so its count does not matter.
bool FrameReplay::Impl::CheckCall(const Record& r, FrameCaptureStats& stats, std::string* error) const
{
    bool ok = true;
    // Demands exact counts. It returns the running result so that cases with references can chain
    // further tests and skip them once the shape is wrong.
    auto words = [&](uint8_t n, uint64_t size)
    {
        ok = ok && r.n == n && r.size == size;
        return ok;
    };
    switch (r.op)
    {
    case CaptureOp::RenderState:
        words(2, 0);
        ++stats.stateCalls;
        break;
    case CaptureOp::SamplerState:
    case CaptureOp::StageState:
        words(3, 0);
        ++stats.stateCalls;
        break;
    case CaptureOp::Transform:
        // A matrix: sixteen floats.
        words(1, 64);
        ++stats.stateCalls;
        break;
    case CaptureOp::Material:
        words(0, sizeof(D3DMATERIAL9));
        ++stats.stateCalls;
        break;
    case CaptureOp::ClipPlane:
        words(1, 16);
        ++stats.stateCalls;
        break;
    case CaptureOp::Viewport:
        words(6, 0);
        ++stats.stateCalls;
        break;
    case CaptureOp::Scissor:
        words(4, 0);
        ++stats.stateCalls;
        break;
    case CaptureOp::StateBlock:
        // A whole number of 26-byte entries, which may be none. Execute walks them with the same
        // stride.
        ok = r.n == 0 && r.size % 26 == 0;
        ++stats.stateCalls;
        break;
    case CaptureOp::Texture:
        ok = words(2, 0) && CheckObject(r.u[1], IsTextureKind);
        ++stats.stateCalls;
        break;
    case CaptureOp::Declaration:
        ok = words(1, 0) && CheckObject(r.u[0], [](CaptureKind k) { return k == CaptureKind::Declaration; });
        ++stats.stateCalls;
        break;
    case CaptureOp::VertexShader:
        ok = words(1, 0) && CheckObject(r.u[0], [](CaptureKind k) { return k == CaptureKind::VertexShader; });
        ++stats.stateCalls;
        break;
    case CaptureOp::PixelShader:
        ok = words(1, 0) && CheckObject(r.u[0], [](CaptureKind k) { return k == CaptureKind::PixelShader; });
        ++stats.stateCalls;
        break;
    case CaptureOp::Stream:
        ok = words(4, 0) && CheckObject(r.u[1], [](CaptureKind k) { return k == CaptureKind::VertexBuffer; });
        ++stats.stateCalls;
        break;
    case CaptureOp::Indices:
        ok = words(1, 0) && CheckObject(r.u[0], [](CaptureKind k) { return k == CaptureKind::IndexBuffer; });
        ++stats.stateCalls;
        break;
    case CaptureOp::ConstantF:
    case CaptureOp::ConstantI:
        // The words are the shader stage (0 vertex, 1 pixel), the first register and the register
        // count, with 16 bytes to a register. The count is widened before multiplying: 0x10000000
        // registers would otherwise wrap to a size of 0 and match an empty record.
        ok = r.n == 3 && r.u[0] <= 1 && r.size == uint64_t(r.u[2]) * 16;
        ++stats.stateCalls;
        break;
    case CaptureOp::ConstantB:
        // Booleans take 4 bytes each, not 16.
        ok = r.n == 3 && r.u[0] <= 1 && r.size == uint64_t(r.u[2]) * 4;
        ++stats.stateCalls;
        break;
    case CaptureOp::Draw:
        words(3, 0);
        ++stats.draws;
        // The count word is added when the record has the right shape, and 0 otherwise.
        stats.primitives += ok ? r.u[2] : 0;
        break;
    case CaptureOp::DrawIndexed:
        words(6, 0);
        ++stats.draws;
        stats.primitives += ok ? r.u[5] : 0;
        break;
    case CaptureOp::Clear:
        // A clear with rectangles keeps them; one without (count and no rectangles) keeps none.
        ok = r.n == 5 && (r.size == uint64_t(r.u[0]) * sizeof(RECT) || r.size == 0);
        ++stats.clears;
        break;
    case CaptureOp::StretchRect:
        // The last word says which rectangles are stored: bit 0 the source's, bit 1 the
        // destination's. The data must hold just those, so 3 needs two rectangles, 1 or 2 needs
        // one, and 0 needs none.
        ok = r.n == 8 && r.u[7] <= 3 && r.size == uint64_t(std::popcount(r.u[7])) * sizeof(RECT) &&
             CheckSurface(r.u, true) && CheckSurface(r.u + 3, true);
        ++stats.stretchRects;
        break;
    case CaptureOp::RenderTarget:
        // The first word is the target's slot; the surface's three words follow it.
        ok = r.n == 4 && r.size == 0 && CheckSurface(r.u + 1, true);
        ++stats.renderTargetSwitches;
        break;
    case CaptureOp::DepthStencil:
        ok = r.n == 3 && r.size == 0 && CheckSurface(r.u, true);
        ++stats.stateCalls;
        break;
    case CaptureOp::UpdateTexture:
        ok = words(2, 0) && CheckObject(r.u[0], IsTextureKind) && CheckObject(r.u[1], IsTextureKind);
        break;
    case CaptureOp::Gamma:
        words(0, sizeof(D3DGAMMARAMP));
        ++stats.stateCalls;
        break;
    case CaptureOp::BeginScene:
    case CaptureOp::EndScene:
    case CaptureOp::Present:
        words(0, 0);
        break;
    case CaptureOp::Update:
    {
        // The words are id, face, level and a 64-bit offset in two halves. Here the id is plain,
        // as for start contents, and not id + 1.
        if (r.n != 5)
        {
            ok = false;
            break;
        }
        const uint64_t total = SubBytes(r.u[0], r.u[1], r.u[2]);
        const uint64_t offset = uint64_t(r.u[3]) | (uint64_t(r.u[4]) << 32);
        // Compared by subtraction, since offset + size could overflow. With 1000 bytes in total
        // and an offset of 900, up to 100 bytes pass. An empty update passes too, and Write
        // ignores it.
        ok = total != 0 && offset <= total && r.size <= total - offset;
        break;
    }
    default:
        ok = false;
        break;
    }
    if (!ok)
        *error = std::string("frame capture: a broken ") + OpName(r.op) + " record";
    return ok;
}

// Reads the whole file once. A 16-byte header (magic, version, flags) is followed by records, and
// success comes just from an End record that is the file's last. The records are kept as views
// into bytes, not copied. It stops at the first broken record, leaving what it had read so far, so
// the replay must then be dropped.
bool FrameReplay::Impl::Parse(std::string* error)
{
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    if (bytes.size() < 16 || std::memcmp(p, kCaptureMagic, 8) != 0)
    {
        *error = "not a frame capture file";
        return false;
    }
    uint32_t version, flags;
    // Copied, not read through a cast pointer, because values in the file have no alignment to
    // count on.
    std::memcpy(&version, p + 8, 4);
    std::memcpy(&flags, p + 12, 4);
    if (version != kCaptureVersion || flags != 0)
    {
        *error = "frame capture: unsupported version " + std::to_string(version);
        return false;
    }
    p += 16;
    // Reads one record: an op byte, a word count byte, that many 4-byte words, an 8-byte data
    // size, then the data. On failure p may stand inside a record, so the callers stop there.
    auto next = [&](Record& r)
    {
        if (end - p < 2)
            return false;
        r.op = CaptureOp(p[0]);
        r.n = p[1];
        // The words and the size field must fit before they are read: a record with 3 words needs
        // 2 + 12 + 8 = 22 bytes. The limit on n keeps the words within the record's array.
        if (r.n > kMaxWords || uint64_t(end - p) < 2 + uint64_t(r.n) * 4 + 8)
            return false;
        p += 2;
        for (uint32_t i = 0; i < r.n; ++i, p += 4)
            std::memcpy(&r.u[i], p, 4);
        std::fill(r.u + r.n, r.u + kMaxWords, 0u);
        std::memcpy(&r.size, p, 8);
        p += 8;
        // The size is compared with what is left before p moves; adding an unchecked 64-bit size
        // to the pointer could wrap past the end.
        if (r.size > uint64_t(end - p))
            return false;
        r.data = p;
        p += r.size;
        return true;
    };
    auto cut = [&]()
    {
        *error = "frame capture: the file is cut short or a record runs past its end";
        return false;
    };
    auto broken = [&](const std::string& what)
    {
        *error = "frame capture: " + what;
        return false;
    };
    Record r{};
    if (!next(r))
        return cut();
    // The parameters must be the first record, because back buffer and depth descriptions are
    // checked against them.
    if (r.op != CaptureOp::Params || r.n != 5 || r.size != 0)
        return broken("no presentation parameters");
    width = r.u[0];
    height = r.u[1];
    format = r.u[2];
    autoDepth = r.u[3];
    autoDepthFormat = r.u[4];
    const FormatInfo* bb = GetFormatInfo(D3DFORMAT(format));
    const FormatInfo* depthInfo = GetFormatInfo(D3DFORMAT(autoDepthFormat));
    // The back buffer needs a known format that is neither depth nor block-compressed. The depth
    // format matters just when autoDepth is 1, so any value is let through when it is 0.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !bb || bb->depth || bb->block ||
        autoDepth > 1 || (autoDepth && (!depthInfo || !depthInfo->depth)))
        return broken("unusable presentation parameters");
    // The bytes that frames store themselves. Contents that refer back to an earlier copy are not
    // added, so this stays a measure of data really present in the file.
    uint64_t contentBytes = 0;
    // The last full copy of each subresource's contents: the frame that stored it, its bytes.
    std::map<std::array<uint32_t, 3>, std::pair<uint32_t, const uint8_t*>> stored;
    // The frame being read, or null between frames. It points into frames, which grows just while
    // this is null, so growth cannot leave it dangling.
    Frame* frame = nullptr;
    // Within a frame: its start contents, the state snapshot's calls, its own calls up to its
    // Present, its picture.
    enum Phase
    {
        // The order of the values matters: the checks below compare phases with > and >=.
        Contents,
        Snapshot,
        Own,
        Presented,
        Pictured,
    } phase = Contents;
    for (;;)
    {
        if (!next(r))
            return cut();
        switch (r.op)
        {
        case CaptureOp::Resource:
            // With the resources complete before the first frame, contents and calls can be
            // checked against descs as they are read.
            if (!frames.empty())
                return broken("a resource after the frames");
            if (!CheckResource(r, error))
                return false;
            break;
        case CaptureOp::FrameBegin:
            // Frames are numbered from 0 without gaps, and one must end before the next begins.
            if (frame || r.n != 1 || r.size != 0 || r.u[0] != frames.size())
                return broken("a frame out of order");
            frames.emplace_back();
            frame = &frames.back();
            phase = Contents;
            break;
        case CaptureOp::StartContent:
        {
            if (!frame || phase != Contents || r.n != 3)
                return broken("contents out of place");
            const uint64_t total = SubBytes(r.u[0], r.u[1], r.u[2]);
            // Start contents cover their subresource whole, whereas an Update within the frame may
            // write a part.
            if (total == 0 || r.size != total)
                return broken("contents unlike their resource");
            frame->start.push_back({r.u[0], r.u[1], r.u[2], 0, r.data, r.size});
            contentBytes += r.size;
            // Replaces an older entry, so later frames can refer to the latest full copy alone.
            stored[{r.u[0], r.u[1], r.u[2]}] = {uint32_t(frames.size() - 1), r.data};
            break;
        }
        case CaptureOp::StartSame:
        {
            if (!frame || phase != Contents || r.n != 4 || r.size != 0)
                return broken("contents out of place");
            auto found = stored.find({r.u[0], r.u[1], r.u[2]});
            // The fourth word names the frame whose copy is meant. If frames 0 and 1 both stored
            // the subresource, frame 2 must say 1; saying 0 is refused.
            if (found == stored.end() || found->second.first != r.u[3])
                return broken("contents of an earlier frame that it does not hold");
            // Resolved now to the stored bytes, so playing a frame does not need the earlier one.
            // Sharing the pointer also lets Write see that a surface holds these very bytes
            // already.
            frame->start.push_back({r.u[0], r.u[1], r.u[2], 0, found->second.second, SubBytes(r.u[0], r.u[1], r.u[2])});
            break;
        }
        case CaptureOp::CallsBegin:
            // Accepted once in a frame, and also straight after the contents, in which case the
            // snapshot is empty and own is 0.
            if (!frame || phase > Snapshot || r.n != 0 || r.size != 0)
                return broken("calls out of place");
            phase = Own;
            frame->own = frame->calls.size();
            break;
        case CaptureOp::Picture:
            // Four bytes to a pixel, multiplied in 64 bits. A picture is taken after the frame's
            // Present and before its end.
            if (!frame || phase != Presented || r.n != 2 || r.u[0] != width || r.u[1] != height ||
                r.size != uint64_t(width) * height * 4)
                return broken("a picture unlike the back buffer, or out of place");
            frame->picture.resize(size_t(width) * height);
            std::memcpy(frame->picture.data(), r.data, r.size);
            phase = Pictured;
            break;
        case CaptureOp::FrameEnd:
            if (!frame || phase != Pictured || r.n != 0 || r.size != 0)
                return broken("a frame without its Present and picture");
            frame = nullptr;
            break;
        case CaptureOp::End:
            // The file states its own totals of frames and resources, so a file that lost whole
            // records is noticed.
            if (frame || r.n != 2 || r.size != 0 || r.u[0] != frames.size() || r.u[1] != descs.size())
                return broken("its counts do not match its records");
            if (p != end)
                return broken("bytes after its end");
            if (frames.empty())
                return broken("no frame");
            // Every resource is made on the replay device: their storage is bounded by the
            // contents the file holds, so a small file cannot ask for a large allocation.
            {
                uint64_t storage = 0;
                for (uint32_t id = 0; id < descs.size(); ++id)
                {
                    const Desc& d = descs[id];
                    for (uint32_t face = 0; face < d.Faces(); ++face)
                        for (uint32_t l = 0; l < std::max(1u, d.levels); ++l)
                            storage += SubBytes(id, face, l);
                }
                // A total, not a comparison for each resource: it holds when every subresource had
                // its contents stored at least once, and contents stored again in later frames
                // raise the limit.
                if (storage > contentBytes)
                    return broken("resources larger than the contents it holds");
            }
            return true;
        default:
            if (uint32_t(r.op) < uint32_t(CaptureOp::RenderState) || uint32_t(r.op) > uint32_t(CaptureOp::LastCall))
                return broken("an unknown record");
            // Calls belong before the Present, and a Present belongs to the frame's own calls, so
            // the snapshot cannot present.
            if (!frame || phase >= Presented || (r.op == CaptureOp::Present && phase != Own))
                return broken("a call out of place");
            {
                // Snapshot calls are checked like the others but counted into a throwaway, so the
                // statistics show the frame's own work.
                FrameCaptureStats ignored;
                if (!CheckCall(r, phase == Own ? frame->stats : ignored, error))
                    return false;
            }
            frame->calls.push_back(r);
            // The first call closes the start contents, even when no call of the frame's own has
            // come yet.
            if (phase == Contents)
                phase = Snapshot;
            if (r.op == CaptureOp::Present)
                phase = Presented;
            break;
        }
    }
}

// Makes the device from the parsed parameters, then the resources in id order. It may stop halfway
// with an error; what was made by then is released by the destructor.
bool FrameReplay::Impl::Create(std::string* error)
{
    InstallShaderMachine();
    factory = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFORMAT(format);
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = int32_t(autoDepth);
    pp.AutoDepthStencilFormat = D3DFORMAT(autoDepthFormat);
    if (!factory || factory->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device) != D3D_OK)
    {
        *error = "frame capture: the replay device could not be made";
        return false;
    }
    // Sized and nulled before anything is made, so that after a failure the destructor finds null
    // for the rest.
    objects.assign(descs.size(), nullptr);
    for (size_t id = 0; id < descs.size(); ++id)
    {
        const Desc& d = descs[id];
        const D3DFORMAT f = D3DFORMAT(d.format);
        const D3DPOOL pool = D3DPOOL(d.pool);
        // Starts as a failure, so a case that leaves without making anything is reported below.
        HRESULT hr = D3DERR_INVALIDCALL;
        uint32_t levels = 1;
        switch (d.kind)
        {
        case CaptureKind::Texture:
        {
            IDirect3DTexture9* t = nullptr;
            hr = device->CreateTexture(d.width, d.height, d.levels, d.usage, f, pool, &t, nullptr);
            objects[id] = t;
            // The count the device really made. It is compared with the description below, since
            // contents are addressed by the file's levels.
            levels = t ? t->GetLevelCount() : 0;
            break;
        }
        case CaptureKind::CubeTexture:
        {
            IDirect3DCubeTexture9* t = nullptr;
            hr = device->CreateCubeTexture(d.width, d.levels, d.usage, f, pool, &t, nullptr);
            objects[id] = t;
            levels = t ? t->GetLevelCount() : 0;
            break;
        }
        case CaptureKind::VolumeTexture:
        {
            IDirect3DVolumeTexture9* t = nullptr;
            hr = device->CreateVolumeTexture(d.width, d.height, d.depth, d.levels, d.usage, f, pool, &t, nullptr);
            objects[id] = t;
            levels = t ? t->GetLevelCount() : 0;
            break;
        }
        case CaptureKind::RenderTarget:
        {
            IDirect3DSurface9* s = nullptr;
            // Made lockable and without multisampling. The call takes neither pool nor usage, so
            // the description's are not passed.
            hr = device->CreateRenderTarget(d.width, d.height, f, D3DMULTISAMPLE_NONE, 0, 1, &s, nullptr);
            objects[id] = s;
            break;
        }
        case CaptureKind::DepthStencil:
        {
            IDirect3DSurface9* s = nullptr;
            hr = device->CreateDepthStencilSurface(d.width, d.height, f, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
            objects[id] = s;
            break;
        }
        case CaptureKind::PlainSurface:
        {
            IDirect3DSurface9* s = nullptr;
            hr = device->CreateOffscreenPlainSurface(d.width, d.height, f, pool, &s, nullptr);
            objects[id] = s;
            break;
        }
        case CaptureKind::BackBuffer:
        {
            IDirect3DSurface9* s = nullptr;
            // The device's own surface, with a reference added by the call. The entry in objects
            // is therefore released like one that was created.
            hr = device->GetBackBuffer(0, 0, 0, &s);
            objects[id] = s;
            break;
        }
        case CaptureKind::AutoDepth:
        {
            IDirect3DSurface9* s = nullptr;
            hr = device->GetDepthStencilSurface(&s);
            objects[id] = s;
            break;
        }
        case CaptureKind::VertexBuffer:
        {
            IDirect3DVertexBuffer9* b = nullptr;
            hr = device->CreateVertexBuffer(d.width, d.usage, 0, pool, &b, nullptr);
            objects[id] = b;
            break;
        }
        case CaptureKind::IndexBuffer:
        {
            IDirect3DIndexBuffer9* b = nullptr;
            hr = device->CreateIndexBuffer(d.width, d.usage, f, pool, &b, nullptr);
            objects[id] = b;
            break;
        }
        case CaptureKind::Declaration:
        {
            // One element more than the file holds, for the end marker that
            // CreateVertexDeclaration reads up to. An empty declaration becomes just the marker.
            std::vector<D3DVERTEXELEMENT9> elements(size_t(d.size / 8) + 1);
            if (d.size)
                std::memcpy(elements.data(), d.data, d.size);
            elements.back() = D3DDECL_END;
            IDirect3DVertexDeclaration9* decl = nullptr;
            hr = device->CreateVertexDeclaration(elements.data(), &decl);
            objects[id] = decl;
            break;
        }
        case CaptureKind::VertexShader:
        case CaptureKind::PixelShader:
        {
            std::vector<uint32_t> tokens(size_t(d.size / 4));
            // Copied into a vector for alignment; CheckResource has made sure that there is at
            // least one token.
            std::memcpy(tokens.data(), d.data, d.size);
            // The stream must end exactly where the file says: the device reads up to its end token.
            if (ShaderTokenCount(tokens.data(), tokens.size()) != tokens.size())
                break;
            if (d.kind == CaptureKind::VertexShader)
            {
                IDirect3DVertexShader9* s = nullptr;
                hr = device->CreateVertexShader(tokens.data(), &s);
                objects[id] = s;
            }
            else
            {
                IDirect3DPixelShader9* s = nullptr;
                hr = device->CreatePixelShader(tokens.data(), &s);
                objects[id] = s;
            }
            break;
        }
        }
        // A success code alone is not enough: the object must exist, a texture must have the level
        // count described, and the sizes must agree, since Write places bytes by the file's
        // numbers.
        if (hr != D3D_OK || !objects[id] || (IsTextureKind(d.kind) && levels != d.levels) ||
            !SameSizes(uint32_t(id)))
        {
            *error = "frame capture: resource " + std::to_string(id) + " could not be made on the replay device";
            return false;
        }
    }
    return true;
}

// Compares what the device made with the description, face by face and level by level.
// Declarations and shaders have no storage and pass.
bool FrameReplay::Impl::SameSizes(uint32_t id) const
{
    // Contents are written into what was made by the sizes the file gave: every subresource made
    // must have exactly the bytes the file's description gives it.
    const Desc& d = descs[id];
    IUnknown* o = objects[id];
    for (uint32_t face = 0; face < d.Faces(); ++face)
        for (uint32_t l = 0; l < std::max(1u, d.levels); ++l)
        {
            const uint64_t expected = SubBytes(id, face, l);
            uint64_t made = 0;
            // SurfaceAt takes the words as calls store them, hence id + 1. The later branches are
            // tried when it finds no surface.
            const uint32_t where[3] = {id + 1, face, l};
            if (const IDirect3DSurface9* s = SurfaceAt(where))
                made = s->ContentBytes();
            else if (auto* v = dynamic_cast<const IDirect3DVolumeTexture9*>(o))
                made = v->Volume(l) ? v->Volume(l)->bits.size() : 0;
            else if (auto* vb = dynamic_cast<const IDirect3DVertexBuffer9*>(o))
                made = vb->Length();
            else if (auto* ib = dynamic_cast<const IDirect3DIndexBuffer9*>(o))
                made = ib->Length();
            else
                continue; // declarations and shaders hold no contents
            if (made != expected)
                return false;
        }
    return true;
}

// Finds the surface that three checked words name. Null comes back for a null id and for objects
// that are not surfaces, on which SameSizes and Write go on to volumes and buffers. The callers do
// not release the result.
IDirect3DSurface9* FrameReplay::Impl::SurfaceAt(const uint32_t* u) const
{
    if (u[0] == 0)
        return nullptr;
    IUnknown* o = objects[u[0] - 1];
    if (auto* t = dynamic_cast<IDirect3DBaseTexture9*>(o))
        return t->Level(u[1], u[2]);
    return dynamic_cast<IDirect3DSurface9*>(o);
}

// Splits the copies up so that one large texture is shared between threads: 600 KiB become chunks
// of 256, 256 and 88 KiB. The chunks have no order among themselves, so no two pieces in the list
// may overlap.
void FrameReplay::Impl::Copy(std::vector<Piece>& pieces)
{
    // Chunks of 256 KiB, each copy's in its own.
    constexpr uint64_t kChunk = uint64_t(1) << 18;
    std::vector<Piece> chunks;
    for (const Piece& p : pieces)
        for (uint64_t at = 0; at < p.size; at += kChunk)
            chunks.push_back({p.to + at, p.from + at, std::min(kChunk, p.size - at)});
    // The chunks are a local read by reference from the threads, so this relies on the call coming
    // back after the last copy is done.
    RunOnDrawingThreads(device, uint32_t(chunks.size()),
                        [&](uint32_t i) { std::memcpy(chunks[i].to, chunks[i].from, chunks[i].size); });
    pieces.clear();
}

namespace
{

// Draws and clears write a render target's pixels without moving its write version; every other
// write (a lock, a copy into it, a frame's start) moves it.
bool Versioned(const IDirect3DSurface9& s)
{
    // Depth surfaces, default pool surfaces and render targets do not qualify. For them an
    // unchanged version would not prove unchanged pixels, so Write gives them their contents
    // afresh at each start.
    return !s.IsDepth() && s.GetPool() != D3DPOOL_DEFAULT && !(s.GetUsage() & D3DUSAGE_RENDERTARGET);
}

// Whether a content writes every value of its surface: its texels, or its depths and stencil bytes.
bool WritesWhole(const IDirect3DSurface9& s, uint64_t offset, uint64_t size)
{
    return offset == 0 && size >= s.ContentBytes();
}

} // namespace

// Puts contents in place by what the resource is: a surface, a volume level or a buffer. Surface
// bytes that cannot be uploaded behind the draws are just queued in pieces, so the caller must
// make those copies before anything reads the surface. Volumes and buffers are written at once.
void FrameReplay::Impl::Write(const Content& c, std::vector<Piece>& pieces)
{
    if (c.size == 0)
        return;
    IUnknown* o = objects[c.id];
    const uint32_t where[3] = {c.id + 1, c.face, c.level};
    if (IDirect3DSurface9* s = SurfaceAt(where))
    {
        const bool versioned = Versioned(*s);
        if (versioned)
        {
            // Left as it is when nothing wrote it since these bytes were.
            const auto last = restored.find(s);
            // Compares the source's address, not its bytes. This works because the file's bytes do
            // not move, and contents that refer back to an earlier frame share its pointer. A
            // changed version means something else wrote the surface since.
            if (last != restored.end() && last->second.data == c.data && last->second.offset == c.offset &&
                last->second.size == c.size && last->second.version == s->WriteVersion())
                return;
        }
        // The pixels go behind the last frame's draws, which may still be drawing there or
        // reading them.
        if (UploadBehindDraws(device, s, c.data, c.offset, c.size))
        {
            if (versioned)
                restored[s] = {c.data, c.offset, c.size, s->WriteVersion()};
            return;
        }
        if (s->IsDepth())
        {
            // The depths (4 bytes each), then the stencil bytes.
            const uint64_t n = uint64_t(s->Width()) * s->Height();
            const uint64_t depthBytes = n * 4;
            const uint64_t first = c.offset, last = c.offset + c.size;
            // What the content writes whole is not cleared first.
            s->DropPendingClears(uint8_t((first == 0 && last >= depthBytes ? IDirect3DSurface9::kPendingDepth : 0) |
                                         (first <= depthBytes && last >= depthBytes + n
                                              ? IDirect3DSurface9::kPendingStencil
                                              : 0)));
            if (first < depthBytes)
                pieces.push_back({reinterpret_cast<uint8_t*>(s->DepthBits()) + first, c.data,
                                  std::min(last, depthBytes) - first});
            if (last > depthBytes)
            {
                const uint64_t from = std::max(first, depthBytes);
                pieces.push_back({s->StencilBits() + (from - depthBytes), c.data + (from - first), last - from});
            }
        }
        else
        {
            if (c.offset == 0 && c.size >= LevelBytes(s->Format(), s->Width(), s->Height()))
                s->DropPendingClears(IDirect3DSurface9::kPendingColor); // written whole: not cleared first
            pieces.push_back({s->Bits() + c.offset, c.data, c.size});
            // The version is noted before the queued copy is made. That copy goes through a plain
            // pointer and does not move the version, so the note still fits afterwards.
            if (versioned)
                restored[s] = {c.data, c.offset, c.size, s->WriteVersion()};
        }
        return;
    }
    if (auto* v = dynamic_cast<IDirect3DVolumeTexture9*>(o))
    {
        // The accessor gives a const level, but its bytes are to be written here.
        auto* level = const_cast<IDirect3DVolumeTexture9::VolumeLevel*>(v->Volume(c.level));
        // Nothing but a lock writes a volume: one that holds these bytes already (read beside
        // the draws that sample it) is left as it is, and those draws drawing.
        if (std::memcmp(level->bits.data() + c.offset, c.data, c.size) == 0)
            return;
        // Deferred draws may still sample the old texels, so they are finished before the bytes
        // change.
        if (v->m_Waiting)
            FinishDeferredDrawing(device);
        std::memcpy(level->bits.data() + c.offset, c.data, c.size);
        return;
    }
    void* p = nullptr;
    // An offset and size of 0 lock the whole buffer, and the content's offset is added to the
    // pointer. Without a discard flag the bytes around the content keep their values.
    if (auto* vb = dynamic_cast<IDirect3DVertexBuffer9*>(o); vb && vb->Lock(0, 0, &p, 0) == D3D_OK)
    {
        std::memcpy(static_cast<uint8_t*>(p) + c.offset, c.data, c.size);
        vb->Unlock();
    }
    else if (auto* ib = dynamic_cast<IDirect3DIndexBuffer9*>(o); ib && ib->Lock(0, 0, &p, 0) == D3D_OK)
    {
        std::memcpy(static_cast<uint8_t*>(p) + c.offset, c.data, c.size);
        ib->Unlock();
    }
}

// Turns one record into its device call. References and sizes were checked by CheckCall and are
// not checked again. The device's results are dropped, so a refused call does not stop the frame;
// just Present's result is passed out.
void FrameReplay::Impl::Execute(const Record& r, HRESULT* present)
{
    const uint32_t* u = r.u;
    // Takes the id + 1 form, with 0 giving null, which unbinds in the calls that use it.
    auto object = [&](uint32_t id1) -> IUnknown* { return id1 ? objects[id1 - 1] : nullptr; };
    // Copies floats out of the unaligned file bytes. The vector has at least one element, so its
    // pointer is usable even for a count of 0.
    auto floats = [&](size_t count)
    {
        std::vector<float> v(std::max<size_t>(count, 1));
        if (count)
            std::memcpy(v.data(), r.data, count * 4);
        return v;
    };
    IDirect3DDevice9* d = device;
    switch (r.op)
    {
    case CaptureOp::RenderState:
        d->SetRenderState(D3DRENDERSTATETYPE(u[0]), u[1]);
        break;
    case CaptureOp::SamplerState:
        d->SetSamplerState(u[0], D3DSAMPLERSTATETYPE(u[1]), u[2]);
        break;
    case CaptureOp::StageState:
        d->SetTextureStageState(u[0], D3DTEXTURESTAGESTATETYPE(u[1]), u[2]);
        break;
    case CaptureOp::Transform:
    {
        D3DMATRIX m;
        std::memcpy(&m, r.data, sizeof(m));
        d->SetTransform(D3DTRANSFORMSTATETYPE(u[0]), &m);
        break;
    }
    case CaptureOp::Material:
    {
        D3DMATERIAL9 m;
        std::memcpy(&m, r.data, sizeof(m));
        d->SetMaterial(&m);
        break;
    }
    case CaptureOp::ClipPlane:
        d->SetClipPlane(u[0], floats(4).data());
        break;
    case CaptureOp::Viewport:
    {
        // The depth range is stored as the bits of two floats, so it is reinterpreted and not
        // converted.
        const D3DVIEWPORT9 vp{u[0], u[1], u[2], u[3], std::bit_cast<float>(u[4]), std::bit_cast<float>(u[5])};
        d->SetViewport(&vp);
        break;
    }
    case CaptureOp::Scissor:
    {
        const RECT rc{int32_t(u[0]), int32_t(u[1]), int32_t(u[2]), int32_t(u[3])};
        d->SetScissorRect(&rc);
        break;
    }
    case CaptureOp::StateBlock:
        // The states the block set, one call each (the device checks every one).
        for (uint64_t at = 0; at + 26 <= r.size; at += 26)
        {
            // An entry is a type byte, a stage byte, a 4-byte state, a 4-byte value and four
            // floats: 1 + 1 + 4 + 4 + 16 = 26 bytes. Each type uses just some of these fields; for
            // shader constants the state is the register and the floats its value.
            const uint8_t* e = r.data + at;
            uint32_t state, value;
            float c[4];
            std::memcpy(&state, e + 2, 4);
            std::memcpy(&value, e + 6, 4);
            std::memcpy(c, e + 10, 16);
            const uint32_t stage = e[1];
            switch (e[0])
            {
            case 0:
                d->SetRenderState(D3DRENDERSTATETYPE(state), value);
                break;
            case 1:
                d->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value);
                break;
            case 2:
                // Stages from 16 on are vertex samplers: 17 becomes D3DVERTEXTEXTURESAMPLER0 + 1.
                // Sampler state and texture records do not pass through this mapping; their number
                // goes to the device as stored.
                d->SetSamplerState(stage < 16 ? stage : D3DVERTEXTEXTURESAMPLER0 + (stage - 16),
                                   D3DSAMPLERSTATETYPE(state), value);
                break;
            case 3:
                d->SetVertexShaderConstantF(state, c, 1);
                break;
            case 4:
                d->SetPixelShaderConstantF(state, c, 1);
                break;
            default:
                break;
            }
        }
        break;
    case CaptureOp::Texture:
        d->SetTexture(u[0], static_cast<IDirect3DBaseTexture9*>(dynamic_cast<IDirect3DBaseTexture9*>(object(u[1]))));
        break;
    case CaptureOp::Declaration:
        d->SetVertexDeclaration(dynamic_cast<IDirect3DVertexDeclaration9*>(object(u[0])));
        break;
    case CaptureOp::VertexShader:
        d->SetVertexShader(dynamic_cast<IDirect3DVertexShader9*>(object(u[0])));
        break;
    case CaptureOp::PixelShader:
        d->SetPixelShader(dynamic_cast<IDirect3DPixelShader9*>(object(u[0])));
        break;
    case CaptureOp::Stream:
        d->SetStreamSource(u[0], dynamic_cast<IDirect3DVertexBuffer9*>(object(u[1])), u[2], u[3]);
        break;
    case CaptureOp::Indices:
        d->SetIndices(dynamic_cast<IDirect3DIndexBuffer9*>(object(u[0])));
        break;
    case CaptureOp::ConstantF:
    {
        const std::vector<float> v = floats(size_t(u[2]) * 4);
        if (u[0] == 0)
            d->SetVertexShaderConstantF(u[1], v.data(), u[2]);
        else
            d->SetPixelShaderConstantF(u[1], v.data(), u[2]);
        break;
    }
    case CaptureOp::ConstantI:
    case CaptureOp::ConstantB:
    {
        // Sized by the data and not by the register count, because an integer register has four
        // values and a boolean one.
        std::vector<int32_t> v(std::max<size_t>(size_t(r.size / 4), 1));
        if (r.size)
            std::memcpy(v.data(), r.data, r.size);
        const bool ints = r.op == CaptureOp::ConstantI;
        if (u[0] == 0)
            ints ? d->SetVertexShaderConstantI(u[1], v.data(), u[2]) : d->SetVertexShaderConstantB(u[1], v.data(), u[2]);
        else
            ints ? d->SetPixelShaderConstantI(u[1], v.data(), u[2]) : d->SetPixelShaderConstantB(u[1], v.data(), u[2]);
        break;
    }
    case CaptureOp::Draw:
        d->DrawPrimitive(D3DPRIMITIVETYPE(u[0]), u[1], u[2]);
        break;
    case CaptureOp::DrawIndexed:
        // The base vertex is the one signed argument, so its word is turned back into a possibly
        // negative number.
        d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(u[0]), int32_t(u[1]), u[2], u[3], u[4], u[5]);
        break;
    case CaptureOp::Clear:
    {
        std::vector<RECT> rects(size_t(r.size / sizeof(RECT)));
        if (r.size)
            std::memcpy(rects.data(), r.data, r.size);
        // The stored count is passed even when no rectangles were kept, with a null pointer beside
        // it, just as the call was recorded.
        d->Clear(u[0], r.size ? rects.data() : nullptr, u[1], u[2], std::bit_cast<float>(u[3]), u[4]);
        break;
    }
    case CaptureOp::StretchRect:
    {
        RECT rects[2]{};
        if (r.size)
            std::memcpy(rects, r.data, r.size);
        const RECT* src = (u[7] & 1) ? &rects[0] : nullptr;
        // Stored rectangles are packed. With both flags the destination's is the second; with the
        // destination's flag alone it is the first.
        const RECT* dst = (u[7] & 2) ? &rects[(u[7] & 1) ? 1 : 0] : nullptr;
        d->StretchRect(SurfaceAt(u), src, SurfaceAt(u + 3), dst, D3DTEXTUREFILTERTYPE(u[6]));
        break;
    }
    case CaptureOp::RenderTarget:
        d->SetRenderTarget(u[0], SurfaceAt(u + 1));
        break;
    case CaptureOp::DepthStencil:
        d->SetDepthStencilSurface(SurfaceAt(u));
        break;
    case CaptureOp::UpdateTexture:
        d->UpdateTexture(dynamic_cast<IDirect3DBaseTexture9*>(object(u[0])),
                         dynamic_cast<IDirect3DBaseTexture9*>(object(u[1])));
        break;
    case CaptureOp::Gamma:
    {
        D3DGAMMARAMP ramp;
        std::memcpy(&ramp, r.data, sizeof(ramp));
        d->SetGammaRamp(0, 0, &ramp);
        break;
    }
    case CaptureOp::BeginScene:
        d->BeginScene();
        break;
    case CaptureOp::EndScene:
        d->EndScene();
        break;
    case CaptureOp::Present:
        *present = d->Present(nullptr, nullptr, nullptr, nullptr);
        break;
    case CaptureOp::Update:
    {
        // Made at once on this thread, since the next call may already draw from the surface.
        // Start contents are instead gathered in Play and shared between threads.
        std::vector<Piece> pieces;
        Write({u[0], u[1], u[2], uint64_t(u[3]) | (uint64_t(u[4]) << 32), r.data, r.size}, pieces);
        for (const Piece& p : pieces)
            std::memcpy(p.to, p.from, p.size);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------

FrameReplay::FrameReplay() : m_Impl(std::make_unique<Impl>()) {}
FrameReplay::~FrameReplay() = default;

// Loads a capture from memory. The bytes are copied, so the caller may free its own afterwards.
// Null means failure, with the reason in error when one was given.
std::unique_ptr<FrameReplay> FrameReplay::LoadBytes(const uint8_t* data, size_t size, std::string* error)
{
    std::string ignored;
    // Parse and Create write their message without a null test, so they get a local string when
    // the caller wants none.
    std::string& message = error ? *error : ignored;
    std::unique_ptr<FrameReplay> replay(new FrameReplay());
    replay->m_Impl->bytes.assign(data, data + size);
    if (!replay->m_Impl->Parse(&message) || !replay->m_Impl->Create(&message))
        return nullptr;
    return replay;
}

// Loads a capture from disk by the same steps as LoadBytes, but moves the bytes in instead of
// copying them and names the path in its messages.
std::unique_ptr<FrameReplay> FrameReplay::Load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        if (error)
            *error = "cannot open the frame capture file " + path;
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        if (error)
            *error = "cannot read the frame capture file " + path;
        return nullptr;
    }
    std::unique_ptr<FrameReplay> replay(new FrameReplay());
    replay->m_Impl->bytes = std::move(bytes);
    std::string ignored;
    std::string& message = error ? *error : ignored;
    if (!replay->m_Impl->Parse(&message) || !replay->m_Impl->Create(&message))
    {
        message = path + ": " + message;
        return nullptr;
    }
    return replay;
}

uint32_t FrameReplay::FrameCount() const
{
    return uint32_t(m_Impl->frames.size());
}

uint32_t FrameReplay::Width() const
{
    return m_Impl->width;
}

uint32_t FrameReplay::Height() const
{
    return m_Impl->height;
}

// The replay keeps its reference, and its destructor releases it; a caller that needs the device
// for longer must add its own.
IDirect3DDevice9* FrameReplay::Device()
{
    return m_Impl->device;
}

bool FrameReplay::PlayFrame(uint32_t frame, std::string* error)
{
    // The largest count stands for "no limit": the countdown in Play does not reach 0 before the
    // frame runs out of draws.
    return m_Impl->Play(frame, ~uint32_t(0), error);
}

bool FrameReplay::PlayFrameUntilDraw(uint32_t frame, uint32_t draws, std::string* error)
{
    return m_Impl->Play(frame, draws, error);
}

// Writes the start contents, then runs the snapshot and the frame's own calls. As the contents
// were resolved while parsing, no earlier frame has to be played first.
bool FrameReplay::Impl::Play(uint32_t frame, uint32_t draws, std::string* error)
{
    if (frame >= frames.size())
    {
        if (error)
            *error = "frame capture: no frame " + std::to_string(frame) + " (the capture holds " +
                     std::to_string(frames.size()) + ")";
        return false;
    }
    const Frame& f = frames[frame];
    // The contents of targets and depth surfaces are written behind the last frame's draws; the
    // others' copies go to the drawing threads, those into one surface in the order they come.
    // What a draw back-end drew into a target or depth surface that the start writes whole is not
    // read back first (the first write through the waiting accessors reads back all it drew).
    if (IDrawBackend* backend = device->DrawBackend())
        for (const Content& c : f.start)
        {
            const uint32_t where[3] = {c.id + 1, c.face, c.level};
            if (IDirect3DSurface9* s = SurfaceAt(where); s && !Versioned(*s) && WritesWhole(*s, c.offset, c.size))
                backend->Discard(s);
        }
    std::vector<Piece> pieces;
    std::vector<std::array<uint32_t, 3>> written;
    for (const Content& c : f.start)
    {
        const std::array<uint32_t, 3> where = {c.id, c.face, c.level};
        // A second content for the same subresource would overlap the first in the list, where the
        // order of copies is open. The list is emptied first: for A, B, A the copies to A and B
        // are made, and then the second one to A.
        if (std::find(written.begin(), written.end(), where) != written.end())
        {
            Copy(pieces);
            written.clear();
        }
        written.push_back(where);
        Write(c, pieces);
    }
    Copy(pieces);
    // Stays a failure until the Present has run. Parse lets no frame through without one.
    HRESULT present = E_FAIL;
    for (const Record& r : f.calls)
    {
        // The countdown moves just on draws. With 0 it stops before the first draw; with 2, two
        // draws are made along with the states and clears up to the third. A frame with fewer
        // draws plays to its end, Present included.
        if ((r.op == CaptureOp::Draw || r.op == CaptureOp::DrawIndexed) && draws-- == 0)
        {
            // Drawn before anything reads the surfaces or the next start writes them.
            FinishDeviceWork(device);
            // Stopped early, so nothing is presented; PresentedFrame does not show this partial
            // frame, and the targets have to be read instead.
            return true;
        }
        Execute(r, &present);
    }
    if (present != D3D_OK)
    {
        if (error)
            *error = "frame capture: the replayed frame's Present failed";
        return false;
    }
    return true;
}

const std::vector<uint32_t>& FrameReplay::PresentedFrame() const
{
    return m_Impl->device->PresentedFrame();
}

const std::vector<uint32_t>& FrameReplay::RecordedFrame(uint32_t frame) const
{
    // Something lasting to refer to when the frame number is out of range, since the function
    // returns a reference.
    static const std::vector<uint32_t> kNone;
    return frame < m_Impl->frames.size() ? m_Impl->frames[frame].picture : kNone;
}

FrameCaptureStats FrameReplay::Stats(uint32_t frame) const
{
    // A frame out of range gives empty statistics, not an error.
    return frame < m_Impl->frames.size() ? m_Impl->frames[frame].stats : FrameCaptureStats{};
}

} // namespace Vesk::Gpu
