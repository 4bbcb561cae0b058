// Recording side of the frame capture: what the device's calls and the CPU's writes leave in the
// recorder while a capture runs, and the file written when its last frame ends.
#include "Platform/gpu/FrameCapture.h"
#include "Platform/gpu/FrameCaptureRecorder.h"
#include "Platform/gpu/PixelFormat.h"

#include <resvault/AtomicFile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

// Turns the device's calls into a stream of records that can be played back. While a frame is
// recorded, each resource is stored once at its first use (Touch) in the frame's start part, and
// calls and later CPU writes go in order into its calls part. BeginFrame opens a frame with a
// snapshot of the device state, and AfterPresent closes it, then starts the next or writes the
// file and ends the capture. Write versions and dirty marks tell CPU writes, which must be stored,
// from the device's own, which playing the calls makes again.
static_assert(std::endian::native == std::endian::little, "the capture file is written as it is in memory");
// These structures are copied whole into records, so their sizes are part of the file format. The
// gamma ramp, for instance, is 3 channels of 256 values of 2 bytes, 1536 in all.
static_assert(sizeof(D3DMATERIAL9) == 68 && sizeof(D3DVERTEXELEMENT9) == 8 && sizeof(D3DGAMMARAMP) == 1536 &&
              sizeof(D3DMATRIX) == 64);

namespace Vesk::Gpu
{

namespace
{
// Record words are integers, so a float travels as its bit pattern and comes back exactly: 1.0f is
// stored as 0x3F800000.
uint32_t Bits32(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// Sampler and texture slots 16..19 are the vertex samplers.
uint32_t SamplerNumber(uint32_t slot)
{
    // Slot 17 becomes D3DVERTEXTEXTURESAMPLER0 + 1, the number SetTexture and SetSamplerState use
    // for it.
    return slot < 16 ? slot : D3DVERTEXTEXTURESAMPLER0 + (slot - 16);
}
} // namespace

// Gives the byte count StoreContents produces for one whole subresource, or 0 for a kind without
// contents or an unknown format. The two must stay in step.
uint64_t CaptureSubresourceBytes(CaptureKind kind, uint32_t width, uint32_t height, uint32_t depth,
                                 uint32_t format, uint32_t level)
{
    // A shift by 32 or more is undefined for these values, hence the guard. Sizes stop at 1: a
    // 256x64 texture has a level 7 of 2x1, as 64 >> 7 is 0.
    const uint32_t w = std::max(1u, level < 32 ? width >> level : 0u);
    const uint32_t h = std::max(1u, level < 32 ? height >> level : 0u);
    const uint32_t d = std::max(1u, level < 32 ? depth >> level : 0u);
    const D3DFORMAT f = D3DFORMAT(format);
    switch (kind)
    {
    case CaptureKind::Texture:
    case CaptureKind::CubeTexture:
    case CaptureKind::RenderTarget:
    case CaptureKind::PlainSurface:
    case CaptureKind::BackBuffer:
        return GetFormatInfo(f) ? uint64_t(LevelBytes(f, w, h)) : 0;
    case CaptureKind::VolumeTexture:
        return GetFormatInfo(f) ? uint64_t(LevelBytes(f, w, h)) * d : 0;
    case CaptureKind::DepthStencil:
    case CaptureKind::AutoDepth:
        // Four bytes of depth and one of stencil for each pixel, whatever the depth format. The
        // cast comes first so that the product is made in 64 bits.
        return uint64_t(w) * h * 5;
    case CaptureKind::VertexBuffer:
    case CaptureKind::IndexBuffer:
        // Buffers keep their length in bytes in the width word of their resource record.
        return width;
    default:
        return 0;
    }
}

// Only remembers what to record. Recording begins with StartNow or after the next Present that
// succeeds.
FrameRecorder::FrameRecorder(IDirect3DDevice9* device, std::string path, uint32_t frames)
    : m_Device(device), m_Path(std::move(path)), m_Frames(frames)
{
}

// Gives back the reference Register took on each resource.
FrameRecorder::~FrameRecorder()
{
    for (Resource& r : m_Resources)
        r.object->Release();
}

// Appends one record: a byte for the op, a byte for the number of words, the words, an 8-byte
// payload size and the payload. FrameBegin with its one word takes 2 + 4 + 8 = 14 bytes. The count
// has one byte, so a record holds at most 255 words; data may be null when size is 0.
void FrameRecorder::Put(std::vector<uint8_t>& out, CaptureOp op, std::initializer_list<uint32_t> words,
                        const void* data, uint64_t size)
{
    const size_t at = out.size();
    out.resize(at + 2 + words.size() * 4 + 8);
    uint8_t* p = out.data() + at;
    p[0] = uint8_t(op);
    p[1] = uint8_t(words.size());
    p += 2;
    for (uint32_t w : words)
    {
        std::memcpy(p, &w, 4);
        p += 4;
    }
    // The size is written even when it is 0, so a reader can step over a record without knowing
    // its op. It has to be written before the insert, which may move the buffer and leave p
    // dangling.
    std::memcpy(p, &size, 8);
    if (size)
        out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// Returns the object's number counted from 1, with 0 for null or an unknown type; the list index
// is one less. An object met before keeps its number. A new one is appended, which may move
// m_Resources, so no reference into that list may be held across this call.
uint32_t FrameRecorder::Register(IUnknown* object)
{
    if (!object)
        return 0;
    // A surface that belongs to a container is recorded as part of it, so a texture and its levels
    // share one number.
    if (auto* s = dynamic_cast<IDirect3DSurface9*>(object); s && s->Container())
        object = s->Container();
    auto found = m_Ids.find(object);
    if (found != m_Ids.end())
        return found->second;
    Resource r{};
    r.object = object;
    if (auto* t = dynamic_cast<IDirect3DBaseTexture9*>(object))
    {
        r.kind = t->GetType() == D3DRTYPE_CUBETEXTURE     ? CaptureKind::CubeTexture
                 : t->GetType() == D3DRTYPE_VOLUMETEXTURE ? CaptureKind::VolumeTexture
                                                          : CaptureKind::Texture;
        // All faces and levels are listed at once, so the first touch stores the whole texture. An
        // entry without a surface is read through the resource object in StoreContents.
        for (uint32_t face = 0; face < t->FaceCount(); ++face)
            for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
                r.subs.push_back({face, l, t->Level(face, l), 0});
    }
    else if (auto* s = dynamic_cast<IDirect3DSurface9*>(object))
    {
        // The order matters: the automatic depth surface is a depth surface too, and the last
        // tests would file it and the back buffer under the general kinds.
        r.kind = s == m_Device->m_BackBuffer                 ? CaptureKind::BackBuffer
                 : s == m_Device->m_AutoDepth                ? CaptureKind::AutoDepth
                 : s->IsDepth()                              ? CaptureKind::DepthStencil
                 : (s->GetUsage() & D3DUSAGE_RENDERTARGET) != 0 ? CaptureKind::RenderTarget
                                                             : CaptureKind::PlainSurface;
        r.subs.push_back({0, 0, s, 0});
    }
    else if (dynamic_cast<IDirect3DVertexBuffer9*>(object))
    {
        r.kind = CaptureKind::VertexBuffer;
        r.subs.push_back({0, 0, nullptr, 0});
    }
    else if (dynamic_cast<IDirect3DIndexBuffer9*>(object))
    {
        r.kind = CaptureKind::IndexBuffer;
        r.subs.push_back({0, 0, nullptr, 0});
    }
    else if (dynamic_cast<IDirect3DVertexDeclaration9*>(object))
        r.kind = CaptureKind::Declaration;
    else if (dynamic_cast<IDirect3DVertexShader9*>(object))
        r.kind = CaptureKind::VertexShader;
    else if (dynamic_cast<IDirect3DPixelShader9*>(object))
        r.kind = CaptureKind::PixelShader;
    else
        return 0;
    // Marks what draws can write. Touch stores these anew in every frame that uses them.
    if (auto* res = dynamic_cast<IDirect3DResource9*>(object))
        r.deviceWrites = (res->GetUsage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 ||
                         r.kind == CaptureKind::BackBuffer || r.kind == CaptureKind::AutoDepth;
    // The reference keeps the object alive until the file is written, since FileBytes reads it
    // then. It also keeps its address from being used for a new object, which m_Ids would mistake
    // for this one.
    object->AddRef();
    m_Resources.push_back(std::move(r));
    const uint32_t id1 = uint32_t(m_Resources.size());
    m_Ids.emplace(object, id1);
    return id1;
}

// Names a surface by resource, face and level. Level 2 of face 3 of a cube texture gives {id1, 3,
// 2}; a surface of its own gives {id1, 0, 0}, and null gives all zeros.
FrameRecorder::SurfaceRef FrameRecorder::Surface(IDirect3DSurface9* surface)
{
    if (!surface)
        return {0, 0, 0};
    const uint32_t id1 = Register(surface);
    if (auto* t = dynamic_cast<IDirect3DBaseTexture9*>(surface->Container()))
        for (uint32_t face = 0; face < t->FaceCount(); ++face)
            for (uint32_t l = 0; l < t->GetLevelCount(); ++l)
                if (t->Level(face, l) == surface)
                    return {id1, face, l};
    return {id1, 0, 0};
}

// Writes the present bytes of one subresource, either whole (StartContent) or as a range (Update).
// Here id is the index into m_Resources, one less than the number Register returns.
void FrameRecorder::StoreContents(std::vector<uint8_t>& out, CaptureOp op, uint32_t id, Sub& sub,
                                  uint64_t offset, uint64_t size)
{
    const Resource& r = m_Resources[id];
    const uint8_t* bytes = nullptr;
    uint64_t total = 0;
    std::vector<uint8_t> joined;
    if (const IDirect3DSurface9* s = sub.surface)
    {
        if (s->IsDepth())
        {
            // Depth and stencil are joined into one block, all depths first. A 4x2 surface gives
            // 32 bytes of depth and then 8 of stencil.
            const size_t n = size_t(s->Width()) * s->Height();
            joined.resize(n * 5);
            std::memcpy(joined.data(), s->DepthBits(), n * 4);
            std::memcpy(joined.data() + n * 4, s->StencilBits(), n);
            bytes = joined.data();
            total = joined.size();
        }
        else
        {
            bytes = s->Bits();
            total = LevelBytes(s->Format(), s->Width(), s->Height());
        }
    }
    else if (auto* v = dynamic_cast<const IDirect3DVolumeTexture9*>(r.object))
    {
        // Draws that sample the volume finish before its texels are read.
        if (v->m_Waiting)
            FinishDeferredDrawing(m_Device);
        const IDirect3DVolumeTexture9::VolumeLevel* level = v->Volume(sub.level);
        bytes = level->bits.data();
        total = level->bits.size();
    }
    else if (auto* vb = dynamic_cast<const IDirect3DVertexBuffer9*>(r.object))
    {
        bytes = vb->Data();
        total = vb->Length();
    }
    else if (auto* ib = dynamic_cast<const IDirect3DIndexBuffer9*>(r.object))
    {
        bytes = ib->Data();
        total = ib->Length();
    }
    // The offset is cut first so that total - offset cannot wrap. With 1000 bytes in total, offset
    // 900 and size 200 leave 100 bytes, and a size of ~0 means all the rest.
    offset = std::min(offset, total);
    size = std::min(size, total - offset);
    // The contents stored at the start of a frame no longer match after an update, so the next
    // frame must not refer back to them with StartSame.
    if (op == CaptureOp::Update)
        sub.dirty = true;
    if (op == CaptureOp::StartContent)
        Put(out, op, {id, sub.face, sub.level}, bytes, total);
    else
        Put(out, op, {id, sub.face, sub.level, uint32_t(offset), uint32_t(offset >> 32)}, bytes + offset, size);
}

// Stores a resource's contents at its first use in a frame, into the start part even when the use
// comes in the middle of the calls. It must run before the call itself is recorded and before the
// device carries out a write, or the start would already hold the result.
void FrameRecorder::Touch(uint32_t id1)
{
    if (id1 == 0)
        return;
    Resource& r = m_Resources[id1 - 1];
    if (r.touchedFrame == m_Frame)
        return;
    r.touchedFrame = m_Frame;
    for (Sub& sub : r.subs)
    {
        // Contents nothing wrote since an earlier frame stored them are not stored again (a
        // draw's writes into targets move no version: those are stored every frame).
        const uint64_t version = sub.surface ? sub.surface->WriteVersion() : 0;
        // All four conditions are needed. Buffers and volumes have no version (it is 0 each time),
        // so for them only the dirty mark shows a change. A write in frame 2 makes frame 3 store
        // the contents again, and frame 4 can then name frame 3.
        if (!r.deviceWrites && sub.storedFrame >= 0 && !sub.dirty && version == sub.storedVersion)
            Put(m_Current.start, CaptureOp::StartSame, {id1 - 1, sub.face, sub.level, uint32_t(sub.storedFrame)},
                nullptr, 0);
        else
        {
            StoreContents(m_Current.start, CaptureOp::StartContent, id1 - 1, sub, 0, ~uint64_t(0));
            // Frames are numbered from 0 in the file, one behind m_Frame. A negative value means
            // never stored.
            sub.storedFrame = int64_t(m_Frame) - 1;
            sub.storedVersion = version;
            sub.dirty = false;
        }
        // The version seen last within this frame, which CheckCpuWrites compares with;
        // storedVersion belongs to the last full copy instead.
        sub.version = version;
    }
    // Shaders and declarations have no contents to watch and stay out of the list.
    if (!r.subs.empty())
        m_Touched.push_back(id1 - 1);
}

void FrameRecorder::CheckCpuWrites()
{
    // Writes through a surface's waiting accessor since the frame last looked are the CPU's (the
    // device's own are followed by AfterDeviceWrites): they are stored where they are noticed,
    // before the next call that reads or writes pixels.
    for (uint32_t id : m_Touched)
        for (Sub& sub : m_Resources[id].subs)
            if (sub.surface && sub.surface->WriteVersion() != sub.version)
            {
                StoreContents(m_Current.calls, CaptureOp::Update, id, sub, 0, ~uint64_t(0));
                sub.version = sub.surface->WriteVersion();
            }
}

// To be called after the device's own writes. It takes the present versions as seen; without it
// CheckCpuWrites would store the result of a draw or copy as if the CPU had written it.
void FrameRecorder::AfterDeviceWrites()
{
    if (!m_Recording)
        return;
    for (uint32_t id : m_Touched)
        for (Sub& sub : m_Resources[id].subs)
            if (sub.surface)
                sub.version = sub.surface->WriteVersion();
}

// Records a call that names no resource. Calls that bind or use one have methods of their own,
// which register it and store its contents first.
void FrameRecorder::Call(CaptureOp op, std::initializer_list<uint32_t> words, const void* data, uint64_t size)
{
    if (!m_Recording)
        return;
    Put(m_Current.calls, op, words, data, size);
}

void FrameRecorder::StateBlock(const IDirect3DStateBlock9& block)
{
    if (!m_Recording)
        return;
    std::vector<uint8_t> entries;
    entries.reserve(block.m_Entries.size() * 26);
    for (const IDirect3DStateBlock9::Entry& e : block.m_Entries)
    {
        // Packed by hand to 26 bytes, 1 + 1 + 4 + 4 + 16, so that padding in Entry stays out of
        // the file. Three entries make a payload of 78 bytes.
        uint8_t b[26];
        b[0] = e.kind;
        b[1] = e.stage;
        std::memcpy(b + 2, &e.state, 4);
        std::memcpy(b + 6, &e.value, 4);
        std::memcpy(b + 10, e.constant.data(), 16);
        entries.insert(entries.end(), b, b + 26);
    }
    Put(m_Current.calls, CaptureOp::StateBlock, {}, entries.data(), entries.size());
}

// Takes the sampler number of the API, not the slot. A null texture is recorded with number 0,
// which stands for unbinding, and Touch ignores it.
void FrameRecorder::Texture(uint32_t sampler, IDirect3DBaseTexture9* texture)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(texture);
    Touch(id1);
    Put(m_Current.calls, CaptureOp::Texture, {sampler, id1}, nullptr, 0);
}

// No Touch is needed here or for the shaders: their data is written once, in the resource record.
void FrameRecorder::Declaration(IDirect3DVertexDeclaration9* decl)
{
    if (m_Recording)
        Put(m_Current.calls, CaptureOp::Declaration, {Register(decl)}, nullptr, 0);
}

void FrameRecorder::VertexShader(IDirect3DVertexShader9* shader)
{
    if (m_Recording)
        Put(m_Current.calls, CaptureOp::VertexShader, {Register(shader)}, nullptr, 0);
}

void FrameRecorder::PixelShader(IDirect3DPixelShader9* shader)
{
    if (m_Recording)
        Put(m_Current.calls, CaptureOp::PixelShader, {Register(shader)}, nullptr, 0);
}

// The whole buffer is stored at its first binding in the frame, not just the part from offset on.
void FrameRecorder::Stream(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(buffer);
    Touch(id1);
    Put(m_Current.calls, CaptureOp::Stream, {stream, id1, offset, stride}, nullptr, 0);
}

void FrameRecorder::Indices(IDirect3DIndexBuffer9* buffer)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(buffer);
    Touch(id1);
    Put(m_Current.calls, CaptureOp::Indices, {id1}, nullptr, 0);
}

// Touching the target when it is bound catches its pixels before the draws that follow change
// them.
void FrameRecorder::RenderTarget(uint32_t index, IDirect3DSurface9* surface)
{
    if (!m_Recording)
        return;
    const SurfaceRef s = Surface(surface);
    Touch(s.id1);
    Put(m_Current.calls, CaptureOp::RenderTarget, {index, s.id1, s.face, s.level}, nullptr, 0);
}

void FrameRecorder::DepthStencil(IDirect3DSurface9* surface)
{
    if (!m_Recording)
        return;
    const SurfaceRef s = Surface(surface);
    Touch(s.id1);
    Put(m_Current.calls, CaptureOp::DepthStencil, {s.id1, s.face, s.level}, nullptr, 0);
}

void FrameRecorder::Draw(std::initializer_list<uint32_t> words, bool indexed)
{
    if (!m_Recording)
        return;
    // CPU writes made since the last check must stand before the draw in the record, since the
    // draw may read them.
    CheckCpuWrites();
    Put(m_Current.calls, indexed ? CaptureOp::DrawIndexed : CaptureOp::Draw, words, nullptr, 0);
}

void FrameRecorder::Clear(uint32_t count, const RECT* rects, uint32_t flags, D3DCOLOR color, float z,
                          uint32_t stencil)
{
    if (!m_Recording)
        return;
    CheckCpuWrites();
    // Without rectangles the payload is empty whatever count says; three rectangles give 48 bytes.
    Put(m_Current.calls, CaptureOp::Clear, {count, flags, color, Bits32(z), stencil}, rects,
        rects ? uint64_t(count) * sizeof(RECT) : 0);
}

void FrameRecorder::StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                                const RECT* dstRect, uint32_t filter)
{
    if (!m_Recording)
        return;
    const SurfaceRef s = Surface(src), d = Surface(dst);
    // Both surfaces are touched before the check, so that it covers them as well.
    Touch(s.id1);
    Touch(d.id1);
    CheckCpuWrites();
    RECT rects[2]{};
    // The rectangles are packed without gaps, and the bits say which are there. With only a
    // destination, present is 2 and its rectangle is rects[0]; with both, present is 3 and the
    // source comes first.
    uint32_t present = 0, n = 0;
    if (srcRect)
    {
        present |= 1;
        rects[n++] = *srcRect;
    }
    if (dstRect)
    {
        present |= 2;
        rects[n++] = *dstRect;
    }
    Put(m_Current.calls, CaptureOp::StretchRect, {s.id1, s.face, s.level, d.id1, d.face, d.level, filter, present},
        rects, n * sizeof(RECT));
}

void FrameRecorder::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst)
{
    if (!m_Recording)
        return;
    const uint32_t s = Register(src), d = Register(dst);
    Touch(s);
    Touch(d);
    CheckCpuWrites();
    Put(m_Current.calls, CaptureOp::UpdateTexture, {s, d}, nullptr, 0);
}

void FrameRecorder::BeforePresent()
{
    if (!m_Recording)
        return;
    // The back buffer is stored even when no call of the frame bound it, since Present reads it.
    Touch(Register(m_Device->m_BackBuffer));
    CheckCpuWrites();
    Put(m_Current.calls, CaptureOp::Present, {}, nullptr, 0);
}

// Remembers which rows the lock covers, so that SurfaceUnlocked stores only those. Earlier CPU
// writes are put down first, to keep them apart from this one.
void FrameRecorder::SurfaceLocked(IDirect3DSurface9* surface, const RECT* rect)
{
    if (!m_Recording)
        return;
    const SurfaceRef s = Surface(surface);
    Touch(s.id1);
    CheckCpuWrites();
    uint32_t top = rect ? uint32_t(rect->top) : 0, bottom = rect ? uint32_t(rect->bottom) : surface->Height();
    const FormatInfo* info = GetFormatInfo(surface->Format());
    // Block formats have one row of bytes for four rows of pixels. A lock of rows 8 to 13 becomes
    // block rows 2 to 4, with the end rounded up, so two pitches are stored from offset 2 * pitch.
    if (info && info->block)
    {
        top /= 4;
        bottom = (bottom + 3) / 4;
    }
    // Whole rows are kept; the left and right edges of the rectangle are not used.
    Lock l{surface, s, uint64_t(top) * uint64_t(surface->Pitch()), uint64_t(bottom - top) * uint64_t(surface->Pitch()), 0};
    m_Locks.push_back(l);
}

void FrameRecorder::SurfaceUnlocked(IDirect3DSurface9* surface)
{
    if (!m_Recording)
        return;
    const SurfaceRef s = Surface(surface);
    Touch(s.id1);
    // Without a remembered lock, as when it was taken before recording began, the whole surface is
    // stored.
    uint64_t offset = 0, size = ~uint64_t(0);
    auto found = std::find_if(m_Locks.begin(), m_Locks.end(), [&](const Lock& l) { return l.object == surface; });
    if (found != m_Locks.end())
    {
        offset = found->offset;
        size = found->size;
        m_Locks.erase(found);
    }
    for (Sub& sub : m_Resources[s.id1 - 1].subs)
        if (sub.surface == surface)
        {
            StoreContents(m_Current.calls, CaptureOp::Update, s.id1 - 1, sub, offset, size);
            // The write is now in the record, so CheckCpuWrites must not find it again.
            sub.version = surface->WriteVersion();
        }
}

void FrameRecorder::VolumeLocked(IDirect3DVolumeTexture9* texture, uint32_t)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(texture);
    Touch(id1);
    // Volume texels have no write version, so the lock itself marks them as changed, for all
    // levels and not only the locked one.
    for (Sub& sub : m_Resources[id1 - 1].subs)
        sub.dirty = true;
}

void FrameRecorder::VolumeUnlocked(IDirect3DVolumeTexture9* texture, uint32_t level)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(texture);
    Touch(id1);
    for (Sub& sub : m_Resources[id1 - 1].subs)
        if (sub.level == level)
            StoreContents(m_Current.calls, CaptureOp::Update, id1 - 1, sub, 0, ~uint64_t(0));
}

void FrameRecorder::BufferLocked(IDirect3DResource9* buffer, uint32_t offset, uint32_t size, uint32_t flags)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(buffer);
    Touch(id1);
    // Read-only locks leave the contents as stored, so later frames can still refer to them.
    if (!(flags & D3DLOCK_READONLY))
        m_Resources[id1 - 1].subs[0].dirty = true;
    // A size of 0 means up to the end of the buffer; StoreContents cuts the ~0 to what is left
    // after the offset.
    m_Locks.push_back({buffer, {0, 0, 0}, offset, size == 0 ? ~uint64_t(0) : size, flags});
}

void FrameRecorder::BufferUnlocked(IDirect3DResource9* buffer)
{
    if (!m_Recording)
        return;
    const uint32_t id1 = Register(buffer);
    Touch(id1);
    uint64_t offset = 0, size = ~uint64_t(0);
    auto found = std::find_if(m_Locks.begin(), m_Locks.end(), [&](const Lock& l) { return l.object == buffer; });
    if (found != m_Locks.end())
    {
        const bool readOnly = (found->flags & D3DLOCK_READONLY) != 0;
        offset = found->offset;
        size = found->size;
        // The entry goes before the read-only return, so that a later unlock of the same buffer
        // cannot match it.
        m_Locks.erase(found);
        if (readOnly)
            return;
    }
    // The bytes are read now, not at the lock, so they hold what the program wrote in between.
    StoreContents(m_Current.calls, CaptureOp::Update, id1 - 1, m_Resources[id1 - 1].subs[0], offset, size);
}

void FrameRecorder::SnapshotStates()
{
    // The device's whole state at the frame's start, as the calls that make it: the frame plays
    // the same on a fresh device and after any other frame.
    IDirect3DDevice9& d = *m_Device;
    const DeviceStates& s = d.m_States;
    // In Direct3D 9, setting render target 0 also resets the viewport to the whole target, so the
    // targets come before the viewport record.
    RenderTarget(0, d.m_RenderTarget);
    DepthStencil(d.m_DepthStencil);
    for (uint32_t i = 0; i < D3D_RENDERSTATE_COUNT; ++i)
        Call(CaptureOp::RenderState, {i, s.render[i]});
    for (uint32_t st = 0; st < 8; ++st)
        for (uint32_t i = 0; i < D3D_TEXTURESTAGESTATE_COUNT; ++i)
            Call(CaptureOp::StageState, {st, i, s.stage[st][i]});
    for (uint32_t slot = 0; slot < 20; ++slot)
        for (uint32_t i = 0; i < D3D_SAMPLERSTATE_COUNT; ++i)
            Call(CaptureOp::SamplerState, {SamplerNumber(slot), i, s.sampler[slot][i]});
    Call(CaptureOp::Transform, {D3DTS_WORLD}, &s.world, sizeof(D3DMATRIX));
    Call(CaptureOp::Transform, {D3DTS_VIEW}, &s.view, sizeof(D3DMATRIX));
    Call(CaptureOp::Transform, {D3DTS_PROJECTION}, &s.projection, sizeof(D3DMATRIX));
    for (uint32_t i = 0; i < 8; ++i)
        Call(CaptureOp::Transform, {uint32_t(D3DTS_TEXTURE0) + i}, &s.textureTransform[i], sizeof(D3DMATRIX));
    Call(CaptureOp::Material, {}, &s.material, sizeof(D3DMATERIAL9));
    for (uint32_t i = 0; i < 6; ++i)
        Call(CaptureOp::ClipPlane, {i}, s.clipPlanes[i].data(), 16);
    const D3DVIEWPORT9& vp = s.viewport;
    Call(CaptureOp::Viewport, {vp.X, vp.Y, vp.Width, vp.Height, Bits32(vp.MinZ), Bits32(vp.MaxZ)});
    Call(CaptureOp::Scissor, {uint32_t(s.scissor.left), uint32_t(s.scissor.top), uint32_t(s.scissor.right),
                              uint32_t(s.scissor.bottom)});
    // The first word tells vertex constants (0) from pixel constants (1), the second is the first
    // register and the third the count. A float register takes 16 bytes.
    Call(CaptureOp::ConstantF, {0, 0, uint32_t(s.vsConstants.size())}, s.vsConstants.data(), s.vsConstants.size() * 16);
    Call(CaptureOp::ConstantF, {1, 0, uint32_t(s.psConstants.size())}, s.psConstants.data(), s.psConstants.size() * 16);
    Call(CaptureOp::ConstantI, {0, 0, 16}, s.vsInts.data(), 16 * 16);
    Call(CaptureOp::ConstantI, {1, 0, 16}, s.psInts.data(), 16 * 16);
    // Widened to 32 bits each, the form the API's BOOL arrays have: 16 values make 64 bytes.
    int32_t bools[2][16];
    for (uint32_t i = 0; i < 16; ++i)
    {
        bools[0][i] = s.vsBools[i];
        bools[1][i] = s.psBools[i];
    }
    Call(CaptureOp::ConstantB, {0, 0, 16}, bools[0], 64);
    Call(CaptureOp::ConstantB, {1, 0, 16}, bools[1], 64);
    // The binding methods also touch what they bind, so everything bound at the frame's start has
    // its contents stored even if no call of the frame binds it again.
    for (uint32_t slot = 0; slot < 20; ++slot)
        Texture(SamplerNumber(slot), d.m_Textures[slot]);
    for (uint32_t i = 0; i < 16; ++i)
        Stream(i, d.m_Streams[i].buffer, d.m_Streams[i].offset, d.m_Streams[i].stride);
    Indices(d.m_Indices);
    Declaration(d.m_Declaration);
    VertexShader(d.m_VertexShader);
    PixelShader(d.m_PixelShader);
    Call(CaptureOp::Gamma, {}, &d.m_Gamma, sizeof(D3DGAMMARAMP));
}

// The order counts. The new frame number makes Touch store each resource again, m_Recording must
// be set or the snapshot would record nothing, and CallsBegin comes after the snapshot to part the
// state set-up from the frame's own calls.
void FrameRecorder::BeginFrame()
{
    ++m_Frame;
    m_Recording = true;
    m_Touched.clear();
    m_Current = {};
    // The first record of the start part, ahead of the contents that Touch adds.
    Put(m_Current.start, CaptureOp::FrameBegin, {m_Frame - 1}, nullptr, 0);
    SnapshotStates();
    Put(m_Current.calls, CaptureOp::CallsBegin, {}, nullptr, 0);
}

void FrameRecorder::StartNow()
{
    BeginFrame();
}

// Moves the capture on after each Present and must only be called while m_Capture is set. It may
// delete the recorder, after which self must not be used.
void FrameRecorder::AfterPresent(IDirect3DDevice9* device, HRESULT result)
{
    FrameRecorder* self = device->m_Capture;
    if (!self->m_Recording)
    {
        // The capture was asked for in the middle of a frame, and the first whole frame starts
        // here. A failed Present keeps it waiting.
        if (SUCCEEDED(result))
            self->BeginFrame();
        return;
    }
    if (FAILED(result))
    {
        // The message lives in the device, so it outlasts the recorder that the next line deletes.
        // The frames recorded so far are dropped.
        device->m_CaptureError = "frame capture cancelled: Present failed (the device is lost)";
        CancelFrameCapture(device);
        return;
    }
    self->AfterDeviceWrites();
    const std::vector<uint32_t>& shown = device->PresentedFrame();
    Put(self->m_Current.calls, CaptureOp::Picture, {device->PresentedWidth(), device->PresentedHeight()},
        shown.data(), shown.size() * 4);
    Put(self->m_Current.calls, CaptureOp::FrameEnd, {}, nullptr, 0);
    // The frame's two parts are kept in memory until the last frame ends. With two frames asked
    // for, m_Done holds 1 after the first, so another begins; after the second the file is
    // written.
    self->m_Done.push_back(std::move(self->m_Current));
    self->m_Current = {};
    if (self->m_Done.size() < self->m_Frames)
    {
        self->BeginFrame();
        return;
    }
    const std::vector<uint8_t> bytes = self->FileBytes();
    VFS_AtomicFile file;
    // The steps run in this order and stop at the first that fails, which leads to Discard.
    if (!file.Open(self->m_Path.c_str()) || !file.Write(bytes.data(), bytes.size()) || !file.Commit())
    {
        file.Discard();
        device->m_CaptureError = "could not write the frame capture file " + self->m_Path + ": " +
                                 std::strerror(file.GetErrno() ? file.GetErrno() : EIO);
        LogLine("WARNING: %s", device->m_CaptureError.c_str());
    }
    else
        device->m_CaptureError.clear();
    CancelFrameCapture(device);
}

// Lays out the file: a 16-byte head, the device parameters, the resources, the frames and an End
// record with both counts. The parameters and resource descriptions are read from the live objects
// at this point.
std::vector<uint8_t> FrameRecorder::FileBytes() const
{
    // The magic and the version's words, copied into place (g++ 12's optimiser misreads an insert
    // into a vector this short as an overflow).
    const uint32_t head[2] = {kCaptureVersion, 0};
    std::vector<uint8_t> out(8 + sizeof(head));
    std::memcpy(out.data(), kCaptureMagic, 8);
    std::memcpy(out.data() + 8, head, sizeof(head));
    const D3DPRESENT_PARAMETERS& pp = m_Device->m_Params;
    Put(out, CaptureOp::Params,
        {pp.BackBufferWidth, pp.BackBufferHeight, uint32_t(pp.BackBufferFormat),
         uint32_t(pp.EnableAutoDepthStencil ? 1 : 0), uint32_t(pp.AutoDepthStencilFormat)},
        nullptr, 0);
    // The records carry no number: the index used by the contents is the position in this list, so
    // each resource must write exactly one record, in order.
    for (const Resource& r : m_Resources)
    {
        const uint32_t kind = uint32_t(r.kind);
        if (auto* t = dynamic_cast<const IDirect3DBaseTexture9*>(r.object))
        {
            // Only the sizes of the top level are written; those of the others follow as in
            // CaptureSubresourceBytes.
            uint32_t w, h, dd = 1;
            if (auto* v = dynamic_cast<const IDirect3DVolumeTexture9*>(t))
            {
                w = v->Volume(0)->width;
                h = v->Volume(0)->height;
                dd = v->Volume(0)->depth;
            }
            else
            {
                w = t->Level(0, 0)->Width();
                h = t->Level(0, 0)->Height();
            }
            Put(out, CaptureOp::Resource,
                {kind, w, h, dd, t->GetLevelCount(), uint32_t(t->Format()), uint32_t(t->GetPool()), t->GetUsage()},
                nullptr, 0);
        }
        else if (auto* s = dynamic_cast<const IDirect3DSurface9*>(r.object))
            Put(out, CaptureOp::Resource,
                {kind, s->Width(), s->Height(), 1, 1, uint32_t(s->Format()), uint32_t(s->GetPool()), s->GetUsage()},
                nullptr, 0);
        else if (auto* vb = dynamic_cast<const IDirect3DVertexBuffer9*>(r.object))
            Put(out, CaptureOp::Resource, {kind, vb->Length(), 1, 1, 1, 0, uint32_t(vb->GetPool()), vb->GetUsage()},
                nullptr, 0);
        else if (auto* ib = dynamic_cast<const IDirect3DIndexBuffer9*>(r.object))
            Put(out, CaptureOp::Resource,
                {kind, ib->Length(), 1, 1, 1, uint32_t(ib->Format()), uint32_t(ib->GetPool()), ib->GetUsage()},
                nullptr, 0);
        else if (auto* decl = dynamic_cast<const IDirect3DVertexDeclaration9*>(r.object))
            Put(out, CaptureOp::Resource, {kind}, decl->Elements().data(), decl->Elements().size() * 8);
        else if (auto* vs = dynamic_cast<const IDirect3DVertexShader9*>(r.object))
            Put(out, CaptureOp::Resource, {kind}, vs->Tokens().data(), vs->Tokens().size() * 4);
        else if (auto* ps = dynamic_cast<const IDirect3DPixelShader9*>(r.object))
            Put(out, CaptureOp::Resource, {kind}, ps->Tokens().data(), ps->Tokens().size() * 4);
    }
    // The start part goes first, so contents first needed in the middle of a frame are in place
    // before its calls are played.
    for (const FrameBytes& f : m_Done)
    {
        out.insert(out.end(), f.start.begin(), f.start.end());
        out.insert(out.end(), f.calls.begin(), f.calls.end());
    }
    Put(out, CaptureOp::End, {uint32_t(m_Done.size()), uint32_t(m_Resources.size())}, nullptr, 0);
    return out;
}

// ---------------------------------------------------------------------------------------
// The switch

bool BeginFrameCapture(IDirect3DDevice9* device, const std::string& path, uint32_t frames, std::string* error)
{
    // Gives one way out for each refusal: the message goes to the caller when it wants one, and
    // the device is left as it was.
    auto fail = [&](std::string message)
    {
        if (error)
            *error = std::move(message);
        return false;
    };
    if (!device)
        return fail("no device to capture");
    if (device->m_Capture)
        return fail("a frame capture is already running");
    if (frames == 0)
        return fail("a frame capture needs at least one frame");
    if (path.empty())
        return fail("no file to write the frame capture to");
    {
        // The file is written at the end; whether it can be is known now.
        VFS_AtomicFile probe;
        if (!probe.Open(path.c_str()))
            return fail("cannot write the frame capture file " + path + ": " + std::strerror(probe.GetErrno()));
        probe.Discard();
    }
    // Cleared only after the checks, so a refused start keeps the error of the capture before it.
    device->m_CaptureError.clear();
    // The device's m_Capture owns the recorder until CancelFrameCapture.
    device->m_Capture = new FrameRecorder(device, path, frames);
    // Between frames recording starts at once. Once a frame has begun, its earlier calls are lost,
    // so recording waits for the next Present.
    if (!device->m_FrameBegun)
        device->m_Capture->StartNow();
    return true;
}

// Also true while the capture still waits for its first frame.
bool FrameCaptureActive(const IDirect3DDevice9* device)
{
    return device && device->m_Capture;
}

// Empty after a capture that was written, and for a null device.
std::string LastFrameCaptureError(const IDirect3DDevice9* device)
{
    return device ? device->m_CaptureError : std::string();
}

// Ends a capture without writing a file, whether it is finished or broken off; does nothing when
// none runs.
void CancelFrameCapture(IDirect3DDevice9* device)
{
    if (!device || !device->m_Capture)
        return;
    FrameRecorder* recorder = device->m_Capture;
    // Cleared before the delete, because the destructor releases resources and nothing run by that
    // should find the recorder through the device.
    device->m_Capture = nullptr;
    delete recorder;
}

} // namespace Vesk::Gpu
