// Reference counts and the resources of the software device.
#include "Platform/gpu/Device3D.h"
#include "Platform/gpu/DrawBackend.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "Platform/gpu/FrameCaptureRecorder.h"
#include "Platform/gpu/Rasterizer.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Implements the reference-counted resources behind a Direct3D 9 style device that keeps its
// pixels, depth values and buffer bytes in ordinary memory. Textures and cube maps own one surface
// per level and pass locks down to it, while volumes and buffers hold their bytes directly.
// Surfaces can carry clears as per-tile records, which must be written or dropped before their
// storage is relied on. Drawing may be deferred, so destructors, pixel locks and query reads first
// finish any work still waiting on the object. Write versions tell cached copies when the bytes
// may have changed.
uint32_t IUnknown::AddRef()
{
    return ++m_RefCount;
}

uint32_t IUnknown::Release()
{
    // The count is kept in a local because the object, and m_RefCount with it, is gone after the
    // delete.
    uint32_t count = --m_RefCount;
    if (count == 0)
        delete this;
    return count;
}

IDirect3DResource9::IDirect3DResource9(IDirect3DDevice9* device, D3DRESOURCETYPE type, D3DPOOL pool,
                                       uint32_t usage)
    : m_Device(device), m_Type(type), m_Pool(pool), m_Usage(usage)
{
}

IDirect3DResource9::~IDirect3DResource9()
{
    // The order matters: the draw back-end and the default pool count are both reached through
    // m_Device, so the reference to the device is given up last. That release may be the one that
    // destroys the device.
    if (m_Device && m_Device->DrawBackend())
        m_Device->DrawBackend()->Forget(this);
    if (m_Counted && m_Device)
        m_Device->RemoveDefaultPoolResource();
    if (m_HoldsDevice && m_Device)
        m_Device->Release();
}

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** device)
{
    if (!device || !m_Device)
        return D3DERR_INVALIDCALL;
    // The caller receives its own reference and has to release it.
    m_Device->AddRef();
    *device = m_Device;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Surfaces

IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, uint32_t width, uint32_t height,
                                     D3DFORMAT format, D3DPOOL pool, uint32_t usage, IUnknown* container,
                                     bool lockable)
    : IDirect3DResource9(device, D3DRTYPE_SURFACE, pool, usage), m_Width(width), m_Height(height),
      m_Format(format), m_Container(container), m_Lockable(lockable)
{
    // A surface holds either depth planes or colour bytes, not both. Depth surfaces leave m_Bits
    // empty, which is why LockRect refuses them; a format without an info entry takes the colour
    // path.
    const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(format);
    if (info && info->depth)
    {
        m_IsDepth = true;
        m_Depth.assign(size_t(width) * height, 0);
        m_Stencil.assign(size_t(width) * height, 0);
        // One ceiling entry covers a block of 8 by 8 pixels, and a partial row of blocks at the
        // bottom still gets its own entries: a height of 1084 gives 1091 / 8 = 136 rows.
        m_DepthCeiling.assign(size_t(CeilingStride()) * ((height + 7) / 8), 0);
        uint32_t bits = format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE ? 16
                        : format == D3DFMT_D15S1                              ? 15
                        : format == D3DFMT_D32                                ? 32
                                                                              : 24;
        // The largest storable depth is all ones in the format's bit count, so 16 bits give 65535.
        // The 32-bit case is separate because shifting a 32-bit value by 32 is undefined.
        m_DepthMax = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    }
    else
    {
        m_Pitch = int32_t(Vesk::Gpu::RowPitch(format, width));
        m_Bits.assign(Vesk::Gpu::LevelBytes(format, width, height), 0);
        m_BlockFormat = info && info->block;
    }
}

IDirect3DSurface9::~IDirect3DSurface9()
{
    // Draws still waiting to write or read the surface are carried out while it exists.
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
}

// Rounds up so that a partly covered tile at the right edge is counted. With tiles of 64 pixels, a
// width of 130 gives 193 / 64 = 3. Tile indices run row by row with this stride.
uint32_t IDirect3DSurface9::ClearTilesX() const
{
    return (m_Width + Vesk::Gpu::kTileSize - 1) / Vesk::Gpu::kTileSize;
}

// Writes the recorded values into the half-open rectangle from (x0, y0) to (x1, y1). The caller
// must clip it to the surface and keep x0 below x1, since the unsigned difference would wrap.
// Colour is addressed as 4 bytes per pixel. Colour and depth share p.value, as a surface has only
// one of the two.
void IDirect3DSurface9::FillPending(const PendingClear& p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    // Rows are copied from a run of the values: a block's row of 8 is one 32-byte copy.
    constexpr uint32_t kRun = Vesk::Gpu::kTileSize;
    // Only this many entries of the runs are filled. No copy below reads past them, because each
    // is limited by both the row's width and kRun.
    const uint32_t width = std::min(x1 - x0, kRun);
    uint32_t run[kRun];
    uint8_t stencilRun[kRun];
    std::fill_n(run, width, p.value);
    if (p.what & kPendingStencil)
        std::fill_n(stencilRun, width, p.stencil);
    auto fill = [&](void* to, const void* from, uint32_t bytes, uint32_t count)
    {
        uint8_t* dst = static_cast<uint8_t*>(to);
        for (uint32_t done = 0; done < count;)
        {
            const uint32_t n = std::min(count - done, kRun);
            if (n == 8 && bytes == 4)
                std::memcpy(dst + size_t(done) * 4, from, 32);
            else
                std::memcpy(dst + size_t(done) * bytes, from, size_t(n) * bytes);
            done += n;
        }
    };
    for (uint32_t y = y0; y < y1; ++y)
    {
        if (p.what & kPendingColor)
            fill(m_Bits.data() + size_t(y) * size_t(m_Pitch) + size_t(x0) * 4, run, 4, x1 - x0);
        if (p.what & kPendingDepth)
            fill(m_Depth.data() + size_t(y) * m_Width + x0, run, 4, x1 - x0);
        if (p.what & kPendingStencil)
            fill(m_Stencil.data() + size_t(y) * m_Width + x0, stencilRun, 1, x1 - x0);
    }
}

// Carries out what is left of one tile's clear and returns the record to its idle state. It does
// not touch m_ClearsPending, which may therefore stay true when no tile has anything left.
void IDirect3DSurface9::WritePendingClear(uint32_t tile)
{
    PendingClear& p = m_PendingClears[tile];
    if (p.what == 0)
        return;
    const uint32_t size = Vesk::Gpu::kTileSize, tilesX = ClearTilesX();
    const uint32_t x0 = (tile % tilesX) * size, y0 = (tile / tilesX) * size;
    // All bits set means no block has been written on its own yet, so the tile is filled as one
    // rectangle, clipped at the surface's right and bottom edges.
    if (p.blocks == ~uint64_t(0))
        FillPending(p, x0, y0, std::min(x0 + size, m_Width), std::min(y0 + size, m_Height));
    else
        for (uint64_t m = p.blocks; m; m &= m - 1)
        {
            // Each round takes the lowest set bit, and m &= m - 1 removes it. Bits number the 8 by
            // 8 pixel blocks row by row, eight to a row: block 10 is column 2, row 1, so it starts
            // 16 pixels right and 8 down from the tile's corner.
            const uint32_t b = uint32_t(std::countr_zero(m));
            const uint32_t bx = x0 + b % 8 * 8, by = y0 + b / 8 * 8;
            if (bx < m_Width && by < m_Height)
                FillPending(p, bx, by, std::min(bx + 8, m_Width), std::min(by + 8, m_Height));
        }
    // An idle record has no parts pending and every block bit set. The next clear of this tile
    // then starts out covering all of it.
    p.what = 0;
    p.blocks = ~uint64_t(0);
}

// Writes a single block of a pending clear and leaves the tile's other blocks pending. The block
// index must be 0 to 63, as it is used as a shift count on a 64-bit mask. A block already written
// is skipped, so newer pixels in it are not cleared again.
void IDirect3DSurface9::WritePendingBlock(uint32_t tile, uint32_t block)
{
    PendingClear& p = m_PendingClears[tile];
    const uint64_t bit = uint64_t(1) << block;
    if (p.what == 0 || (p.blocks & bit) == 0)
        return;
    const uint32_t tilesX = ClearTilesX();
    const uint32_t bx = (tile % tilesX) * Vesk::Gpu::kTileSize + block % 8 * 8,
                   by = (tile / tilesX) * Vesk::Gpu::kTileSize + block / 8 * 8;
    // Fixed rows of 8 are only valid when the block lies wholly inside the surface. A block cut by
    // an edge goes through the clipped fill instead, and one wholly outside writes nothing but
    // still has its bit removed below.
    if (bx + 8 <= m_Width && by + 8 <= m_Height)
    {
        // A whole block: rows of 8 values, one copy each.
        uint32_t run[8];
        std::fill_n(run, 8, p.value);
        if (p.what & kPendingColor)
        {
            uint8_t* row = m_Bits.data() + size_t(by) * size_t(m_Pitch) + size_t(bx) * 4;
            for (int y = 0; y < 8; ++y, row += m_Pitch)
                std::memcpy(row, run, sizeof(run));
        }
        if (p.what & kPendingDepth)
        {
            uint32_t* row = m_Depth.data() + size_t(by) * m_Width + bx;
            for (int y = 0; y < 8; ++y, row += m_Width)
                std::memcpy(row, run, sizeof(run));
        }
        if (p.what & kPendingStencil)
        {
            uint8_t* row = m_Stencil.data() + size_t(by) * m_Width + bx;
            for (int y = 0; y < 8; ++y, row += m_Width)
                std::memset(row, p.stencil, 8);
        }
    }
    else if (bx < m_Width && by < m_Height)
        FillPending(p, bx, by, std::min(bx + 8, m_Width), std::min(by + 8, m_Height));
    p.blocks &= ~bit;
    // Once the last block is written the record goes back to idle. Leaving the mask at zero would
    // make a later clear of this tile look as if it were already written.
    if (p.blocks == 0)
    {
        p.what = 0;
        p.blocks = ~uint64_t(0);
    }
}

// Discards the given parts of all pending clears without writing them, so it suits callers that no
// longer need those values. Other parts survive: dropping depth leaves a pending stencil clear in
// place, with its block mask unchanged.
void IDirect3DSurface9::DropPendingClears(uint8_t what)
{
    // Waiting work is finished before the records it may depend on are altered.
    if (m_Waiting)
        Vesk::Gpu::FinishDeviceWork(m_Device);
    if (!m_ClearsPending)
        return;
    bool left = false;
    for (PendingClear& p : m_PendingClears)
    {
        p.what &= uint8_t(~what);
        if (p.what == 0)
            p.blocks = ~uint64_t(0);
        // Collects whether any tile still has something pending, so the surface-wide flag goes
        // false only when every record is empty.
        left |= p.what != 0;
    }
    m_ClearsPending = left;
}

void IDirect3DSurface9::WritePendingClears() const
{
    // The pixels are what they would hold had the clears been written: only their storage
    // changes.
    auto* self = const_cast<IDirect3DSurface9*>(this);
    // Tiles with nothing pending return at once, so the flag can be cleared after the loop
    // whatever state each record was in.
    for (uint32_t t = 0; t < uint32_t(self->m_PendingClears.size()); ++t)
        self->WritePendingClear(t);
    self->m_ClearsPending = false;
}

uint32_t IDirect3DSurface9::AddRef()
{
    // A texture level lives as long as its texture: references go to the container.
    if (m_Container)
        return m_Container->AddRef();
    return IUnknown::AddRef();
}

// For a texture level this may drop the texture's last reference, and the texture's destructor
// deletes its surfaces. The surface must not be used after such a release.
uint32_t IDirect3DSurface9::Release()
{
    if (m_Container)
        return m_Container->Release();
    return IUnknown::Release();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {};
    desc->Format = m_Format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_Usage;
    desc->Pool = m_Pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = m_Width;
    desc->Height = m_Height;
    return D3D_OK;
}

// Gives direct access to the colour bytes, one lock at a time. The flags are ignored here, so even
// a read-only lock counts as a write. Waiting draws are finished first, so the caller sees their
// pixels and they cannot land on top of the caller's own.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t)
{
    if (!locked || m_Locked || !m_Lockable || m_IsDepth)
        return D3DERR_INVALIDCALL;
    FinishWaitingDraws();
    uint32_t x = 0, y = 0;
    if (rect)
    {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(m_Width) ||
            rect->bottom > int32_t(m_Height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(m_Format);
        // Compressed formats store 4 by 4 texel blocks, so a rectangle has to begin on a block
        // corner. Only left and top are tested; right and bottom need only lie inside the surface.
        if (info && info->block && ((rect->left & 3) || (rect->top & 3)))
            return D3DERR_INVALIDCALL;
        x = uint32_t(rect->left);
        y = uint32_t(rect->top);
    }
    const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(m_Format);
    // In block formats the pitch spans a row of blocks, so both coordinates are divided by 4. With
    // 8 bytes per block and a pitch of 128, the texel (8, 4) lies at 1 * 128 + 2 * 8 = 144.
    size_t offset = info && info->block ? size_t(y / 4) * m_Pitch + size_t(x / 4) * info->bytesPerBlock
                                        : size_t(y) * m_Pitch + size_t(x) * (info ? info->bytesPerBlock : 0);
    locked->Pitch = m_Pitch;
    locked->pBits = m_Bits.data() + offset;
    if (m_Device->m_Capture)
        m_Device->m_Capture->SurfaceLocked(this, rect);
    m_Locked = true;
    // The new version makes any decoded copy stale, so DecodedBits decodes again on its next call.
    m_WriteVersion.fetch_add(1, std::memory_order_relaxed);
    return D3D_OK;
}

// Returns a block-compressed level unpacked to one element per texel, decoded on demand and kept
// until the write version changes. The result is null for formats that are not block-compressed
// and when decoding fails. The surface owns the memory.
const uint8_t* IDirect3DSurface9::DecodedBits() const
{
    if (!m_BlockFormat)
        return nullptr;
    // The copy is current (the common case, also for the drawing threads' reads of cube maps): no
    // lock. Its storage never moves once made, as a level keeps its size.
    const uint64_t version = m_WriteVersion.load(std::memory_order_relaxed);
    // This acquire pairs with the release store below: a thread that sees the matching version
    // also sees the finished texels.
    if (m_DecodedVersion.load(std::memory_order_acquire) == version)
        return reinterpret_cast<const uint8_t*>(m_Decoded.data());
    std::lock_guard<std::mutex> hold(m_DecodeLock);
    // Checked again under the lock, because another thread may have decoded the same version while
    // this one waited.
    if (m_DecodedVersion.load(std::memory_order_relaxed) != version)
    {
        m_Decoded.resize(size_t(m_Width) * m_Height);
        if (!Vesk::Gpu::DecodeBlockLevel(m_Format, m_Bits.data(), m_Pitch, m_Width, m_Height, m_Decoded.data()))
            return nullptr;
        // Published only after the decode has succeeded. A failure leaves the old version in
        // place, so the next call tries again.
        m_DecodedVersion.store(version, std::memory_order_release);
    }
    return reinterpret_cast<const uint8_t*>(m_Decoded.data());
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (!m_Locked)
        return D3DERR_INVALIDCALL;
    // The recorder is told while the surface still counts as locked.
    if (m_Device->m_Capture)
        m_Device->m_Capture->SurfaceUnlocked(this);
    m_Locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Textures

namespace
{

// Counts the levels down to 1 by 1 by 1, halving each side with rounding down and holding it at 1.
// For example 5 by 3 goes to 2 by 1 and then 1 by 1, which makes 3 levels.
uint32_t FullChain(uint32_t w, uint32_t h, uint32_t d = 1)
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

// Textures in the default pool can be locked only when dynamic; render targets and depth
// textures never.
bool TextureLockable(D3DPOOL pool, uint32_t usage)
{
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

} // namespace

void IDirect3DBaseTexture9::GenerateMipSubLevels()
{
    // Box-filters each level from the one above it.
    for (uint32_t face = 0; face < FaceCount(); ++face)
    {
        // Levels must be built in ascending order, since each one reads the level just written
        // before it.
        for (uint32_t l = 1; l < m_Levels; ++l)
        {
            IDirect3DSurface9* src = Level(face, l - 1);
            IDirect3DSurface9* dst = Level(face, l);
            if (!src || !dst)
                return;
            const Vesk::Gpu::FormatInfo* info = Vesk::Gpu::GetFormatInfo(m_Format);
            // Compressed and depth formats cannot be filtered texel by texel here, so their levels
            // are left as they are.
            if (!info || info->block || info->depth)
                return;
            for (uint32_t y = 0; y < dst->Height(); ++y)
            {
                for (uint32_t x = 0; x < dst->Width(); ++x)
                {
                    Vesk::Gpu::Color4 sum;
                    uint32_t n = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                        {
                            // The clamp matters once a side is down to 1: both samples then read
                            // the same texel, and the divisor remains 4. A source 5 texels wide
                            // gives 2, from columns 0 and 1 and columns 2 and 3.
                            uint32_t sx = std::min(x * 2 + dx, src->Width() - 1);
                            uint32_t sy = std::min(y * 2 + dy, src->Height() - 1);
                            Vesk::Gpu::Color4 c =
                                Vesk::Gpu::ReadTexel(m_Format, src->Bits(), src->Pitch(), sx, sy);
                            sum.r += c.r;
                            sum.g += c.g;
                            sum.b += c.b;
                            sum.a += c.a;
                            ++n;
                        }
                    float inv = 1.0f / float(n);
                    Vesk::Gpu::WriteTexel(m_Format, dst->Bits(), dst->Pitch(), x, y,
                                          {sum.r * inv, sum.g * inv, sum.b * inv, sum.a * inv});
                }
            }
        }
    }
}

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height,
                                     uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_TEXTURE, pool, usage)
{
    m_Format = format;
    uint32_t full = FullChain(width, height);
    // Zero asks for the full chain, and a request beyond it is cut to it. With automatic mipmaps
    // any count other than 1 becomes the full chain, so 3 levels asked for at 256 by 256 become 9.
    m_Levels = (levels == 0 || levels > full) ? full : levels;
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        m_Levels = levels == 1 ? 1 : full;
    bool lockable = TextureLockable(pool, usage);
    uint32_t w = width, h = height;
    for (uint32_t l = 0; l < m_Levels; ++l)
    {
        // Passing this texture as the container makes references to a level count on the texture.
        // The surface's own count is not used for its lifetime.
        m_Surfaces.push_back(new IDirect3DSurface9(device, w, h, format, pool, usage, this, lockable));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

IDirect3DTexture9::~IDirect3DTexture9()
{
    // Deferred draws may still use the levels, so they are carried out before any surface is
    // freed.
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
    // Deleted directly, because Release on a level would be forwarded back to this texture.
    for (IDirect3DSurface9* s : m_Surfaces)
        delete s;
}

IDirect3DSurface9* IDirect3DTexture9::Level(uint32_t face, uint32_t level) const
{
    return face == 0 && level < m_Surfaces.size() ? m_Surfaces[level] : nullptr;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface)
{
    if (!surface || level >= m_Levels)
        return D3DERR_INVALIDCALL;
    // A reference on the texture is the surface's reference: the caller's later Release on the
    // surface comes back here.
    AddRef();
    *surface = m_Surfaces[level];
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    if (level >= m_Levels)
        return D3DERR_INVALIDCALL;
    return m_Surfaces[level]->GetDesc(desc);
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    if (level >= m_Levels)
        return D3DERR_INVALIDCALL;
    // Discarding is for the first level of a dynamic texture.
    if ((flags & D3DLOCK_DISCARD) && (level != 0 || !(m_Usage & D3DUSAGE_DYNAMIC)))
        return D3DERR_INVALIDCALL;
    // Only the discard rule is checked at texture level, since the surface ignores the flags;
    // range, lockability and double locks are checked there.
    return m_Surfaces[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level)
{
    if (level >= m_Levels)
        return D3DERR_INVALIDCALL;
    return m_Surfaces[level]->UnlockRect();
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(IDirect3DDevice9* device, uint32_t edge, uint32_t levels,
                                             uint32_t usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_CUBETEXTURE, pool, usage)
{
    m_Format = format;
    uint32_t full = FullChain(edge, edge);
    m_Levels = (levels == 0 || levels > full) ? full : levels;
    bool lockable = TextureLockable(pool, usage);
    // Surfaces are stored face by face, each with its whole chain. Level relies on this order:
    // with 9 levels, face 2 level 3 is entry 2 * 9 + 3 = 21.
    for (uint32_t f = 0; f < 6; ++f)
    {
        uint32_t e = edge;
        for (uint32_t l = 0; l < m_Levels; ++l)
        {
            m_Surfaces.push_back(new IDirect3DSurface9(device, e, e, format, pool, usage, this, lockable));
            e = std::max(1u, e / 2);
        }
    }
}

IDirect3DCubeTexture9::~IDirect3DCubeTexture9()
{
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
    for (IDirect3DSurface9* s : m_Surfaces)
        delete s;
}

IDirect3DSurface9* IDirect3DCubeTexture9::Level(uint32_t face, uint32_t level) const
{
    if (face >= 6 || level >= m_Levels)
        return nullptr;
    return m_Surfaces[face * m_Levels + level];
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level,
                                                 IDirect3DSurface9** surface)
{
    IDirect3DSurface9* s = Level(face, level);
    if (!surface || !s)
        return D3DERR_INVALIDCALL;
    // The reference goes to the cube texture, which keeps all its faces alive, and is taken only
    // after both arguments have been accepted.
    AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc)
{
    // All faces have the same sizes and format, so face 0 answers for every one.
    IDirect3DSurface9* s = Level(0, level);
    return s ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, uint32_t level, D3DLOCKED_RECT* locked,
                                        const RECT* rect, uint32_t flags)
{
    IDirect3DSurface9* s = Level(face, level);
    return s ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, uint32_t level)
{
    IDirect3DSurface9* s = Level(face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// Each level is a plain block of memory rather than a surface, so lock state is kept per level
// here. Depth halves along with the other sides but stays at 1 at least: 16 by 16 by 4 has levels
// of depth 4, 2, 1, 1 and 1.
IDirect3DVolumeTexture9::IDirect3DVolumeTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height,
                                                 uint32_t depth, uint32_t levels, uint32_t usage,
                                                 D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_VOLUMETEXTURE, pool, usage)
{
    m_Format = format;
    uint32_t full = FullChain(width, height, depth);
    m_Levels = (levels == 0 || levels > full) ? full : levels;
    uint32_t w = width, h = height, d = depth;
    for (uint32_t l = 0; l < m_Levels; ++l)
    {
        VolumeLevel v;
        v.width = w;
        v.height = h;
        v.depth = d;
        v.rowPitch = int32_t(Vesk::Gpu::RowPitch(format, w));
        v.slicePitch = int32_t(Vesk::Gpu::LevelBytes(format, w, h));
        // Slices lie one after another, slicePitch bytes apart, so slice z starts at z *
        // slicePitch.
        v.bits.assign(size_t(v.slicePitch) * d, 0);
        m_Volumes.push_back(std::move(v));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        d = std::max(1u, d / 2);
    }
}

IDirect3DVolumeTexture9::~IDirect3DVolumeTexture9()
{
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
}

HRESULT IDirect3DVolumeTexture9::GetLevelDesc(uint32_t level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= m_Volumes.size())
        return D3DERR_INVALIDCALL;
    const VolumeLevel& v = m_Volumes[level];
    *desc = {m_Format, D3DRTYPE_VOLUMETEXTURE, m_Usage, m_Pool, v.width, v.height, v.depth};
    return D3D_OK;
}

// Hands out the whole level, and the flags are ignored. Different levels may be locked at the same
// time, but each only once.
HRESULT IDirect3DVolumeTexture9::LockBox(uint32_t level, D3DLOCKED_BOX* locked, uint32_t)
{
    if (!locked || level >= m_Volumes.size() || m_Volumes[level].locked || !TextureLockable(m_Pool, m_Usage))
        return D3DERR_INVALIDCALL;
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
    VolumeLevel& v = m_Volumes[level];
    locked->RowPitch = v.rowPitch;
    locked->SlicePitch = v.slicePitch;
    locked->pBits = v.bits.data();
    v.locked = true;
    if (m_Device->m_Capture)
        m_Device->m_Capture->VolumeLocked(this, level);
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(uint32_t level)
{
    if (level >= m_Volumes.size() || !m_Volumes[level].locked)
        return D3DERR_INVALIDCALL;
    if (m_Device->m_Capture)
        m_Device->m_Capture->VolumeUnlocked(this, level);
    m_Volumes[level].locked = false;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Buffers

namespace
{

// The lock rules shared by vertex and index buffers. A size of 0 locks from the offset to the
// end. Each draw call reads its vertices and indices before it returns (only its pixels may
// wait), so a discarding or non-overwriting lock can hand out the same memory: nothing in
// flight reads it.
HRESULT LockBytes(std::vector<uint8_t>& bytes, bool& locked, uint64_t& version, uint32_t offset, uint32_t size,
                  void** data, uint32_t flags)
{
    uint32_t length = uint32_t(bytes.size());
    // Comparing against length - offset avoids the overflow that offset + size could have, and
    // testing the offset first keeps the subtraction from wrapping. With 100 bytes, offset 90 and
    // size 20 fail because only 10 remain, while offset 100 with size 0 passes as an empty range.
    bool inRange = offset <= length && (size == 0 || size <= length - offset);
    if (!data || locked || !inRange || ((flags & D3DLOCK_DISCARD) && (flags & D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    *data = bytes.data() + offset;
    locked = true;
    // A read-only lock keeps the version, so anything derived from the current bytes remains
    // valid.
    if (!(flags & D3DLOCK_READONLY))
        ++version;
    return D3D_OK;
}

HRESULT UnlockBytes(bool& locked)
{
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

} // namespace

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                               D3DPOOL pool)
    : IDirect3DResource9(device, D3DRTYPE_VERTEXBUFFER, pool, usage), m_Data(length, 0)
{
}

HRESULT IDirect3DVertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    VESK_GPU_CALL(LockVertexBuffer);
    // Recorded before the rules are checked, so refused locks are recorded too. The frame capture
    // below is told only of locks that succeeded.
    Vesk::Gpu::RecordLock(Vesk::Gpu::DeviceCall::LockVertexBuffer, offset, size, flags);
    const HRESULT hr = LockBytes(m_Data, m_Locked, m_Version, offset, size, data, flags);
    if (hr == D3D_OK && m_Device->m_Capture)
        m_Device->m_Capture->BufferLocked(this, offset, size, flags);
    return hr;
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
    // The recorder must be called before UnlockBytes clears the flag, and not at all for an unlock
    // that is about to fail.
    if (m_Locked && m_Device->m_Capture)
        m_Device->m_Capture->BufferUnlocked(this);
    return UnlockBytes(m_Locked);
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                             D3DFORMAT format, D3DPOOL pool)
    : IDirect3DResource9(device, D3DRTYPE_INDEXBUFFER, pool, usage), m_Data(length, 0), m_Format(format)
{
}

// Follows the same steps as the vertex buffer. Offset and size are in bytes whatever the index
// format, so with 16-bit indices the tenth index after the start is at offset 20.
HRESULT IDirect3DIndexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    VESK_GPU_CALL(LockIndexBuffer);
    Vesk::Gpu::RecordLock(Vesk::Gpu::DeviceCall::LockIndexBuffer, offset, size, flags);
    const HRESULT hr = LockBytes(m_Data, m_Locked, m_Version, offset, size, data, flags);
    if (hr == D3D_OK && m_Device->m_Capture)
        m_Device->m_Capture->BufferLocked(this, offset, size, flags);
    return hr;
}

HRESULT IDirect3DIndexBuffer9::Unlock()
{
    if (m_Locked && m_Device->m_Capture)
        m_Device->m_Capture->BufferUnlocked(this);
    return UnlockBytes(m_Locked);
}

// Reports the element count including the end marker, so 3 elements give 4. With null elements
// only the count is returned, which lets a caller size its array first. The incoming value of
// count is not read, so the array must already have room for all of them.
HRESULT IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) const
{
    if (!count)
        return D3DERR_INVALIDCALL;
    uint32_t n = uint32_t(m_Elements.size()) + 1;
    if (elements)
    {
        std::copy(m_Elements.begin(), m_Elements.end(), elements);
        elements[n - 1] = D3DDECL_END;
    }
    *count = n;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Queries and state blocks

// Queries and state blocks keep their device alive.
IDirect3DQuery9::IDirect3DQuery9(IDirect3DDevice9* device) : m_Device(device)
{
    m_Device->AddRef();
}

IDirect3DQuery9::~IDirect3DQuery9()
{
    // The device has to drop its record of the query first, as the release that follows may
    // destroy the device.
    m_Device->OnQueryReleased(this);
    m_Device->Release();
}

IDirect3DStateBlock9::IDirect3DStateBlock9(IDirect3DDevice9* device) : m_Device(device)
{
    m_Device->AddRef();
}

IDirect3DStateBlock9::~IDirect3DStateBlock9()
{
    m_Device->Release();
}

// An end that closes an active count does not wait, because the draws still pending belong to that
// same count.
HRESULT IDirect3DQuery9::Issue(uint32_t flags)
{
    if (!(flags & (D3DISSUE_BEGIN | D3DISSUE_END)))
        return D3DERR_INVALIDCALL;
    // A new count (a begin, or an end without one, which counts nothing) starts only once the
    // draws of the last one are counted: else they would be added to it.
    if (m_Waiting && ((flags & D3DISSUE_BEGIN) || !m_Active))
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
    m_Device->OnQueryIssued(this, flags);
    return D3D_OK;
}

HRESULT IDirect3DQuery9::GetData(void* data, uint32_t size, uint32_t flags)
{
    // The rasteriser's draws it counts are carried out first; a draw back-end may not have its
    // part of the count yet.
    if (m_Waiting)
        Vesk::Gpu::FinishDeferredDrawing(m_Device);
    // Without a result, an active query is reported as not ready, while one that is not active has
    // nothing to wait for and is an error.
    if (!m_HasResult)
        return m_Active ? S_FALSE : D3DERR_INVALIDCALL;
    // The size matters only when there is somewhere to write; a null pointer just asks whether the
    // result is ready.
    if (data && size < 4)
        return D3DERR_INVALIDCALL;
    if (!m_Device->OnQueryRead(this, (flags & D3DGETDATA_FLUSH) != 0))
        return S_FALSE;
    if (data)
    {
        // The count is wider than the 32 bits returned, so it is capped rather than cut:
        // 0x100000005 becomes 0xFFFFFFFF, not 5. Only 4 bytes are written, however large the
        // caller's buffer is.
        uint32_t count = m_Count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(m_Count);
        std::memcpy(data, &count, 4);
    }
    return D3D_OK;
}
