// Surfaces: lifecycle, pixel access, fills, settings, the surface's alpha-mask operations and
// loading of image files.
#include "Fills.h"
#include "Internal.h"

#include "resvault/resvault.h"

#include <cstdlib>

using namespace pixkit;

// Keeps one block of pixel rows together with its format, clip rectangle and optional alpha mask,
// and frees them as a unit. Creating a surface releases the old contents first, then validates,
// then allocates, so a failed Create leaves an empty surface, not the previous image. Pixel and
// fill code finds a row at y * m_Pitch, while mask bytes are indexed by y * m_Width + x. The
// format holds a pointer back to its surface, which is set again after a format is assigned or
// built. Load picks a decoder from the file's first bytes and can convert the result.
UI_Surface::UI_Surface()
{
    m_Format.m_Owner = this;
}

UI_Surface::UI_Surface(const UI_Surface& other)
{
    m_Format.m_Owner = this;
    CopyFrom(other);
}

UI_Surface& UI_Surface::operator=(const UI_Surface& other)
{
    // Self-assignment has to stop here: CopyFrom begins with Release, which would free the source
    // pixels before they were copied.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

void UI_Surface::CopyFrom(const UI_Surface& other)
{
    Release();
    // These two settings are copied before the pixel test, so they carry over even when the source
    // is empty or the allocation fails.
    m_ColorKey = other.m_ColorKey;
    m_Transp = other.m_Transp;
    if (!other.m_Pixels)
        return;
    uint64_t bytes = static_cast<uint64_t>(other.m_Pitch) * other.m_Height;
    m_Pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!m_Pixels)
        return;
    std::memcpy(m_Pixels, other.m_Pixels, bytes);
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_Pitch = other.m_Pitch;
    m_Format = other.m_Format;
    m_Format.m_Owner = this;
    m_ClipView = other.m_ClipView;
    if (other.m_Alpha)
    {
        // The mask is cloned, not shared, because a surface deletes the mask it holds; sharing one
        // would free it twice.
        UI_AlphaMask* mask = new UI_AlphaMask(*other.m_Alpha);
        mask->m_Owner = this;
        SelectAlpha(mask);
    }
}

UI_Surface::~UI_Surface()
{
    Release();
}

void UI_Surface::Release()
{
    std::free(m_Pixels);
    m_Pixels = nullptr;
    if (m_Alpha)
    {
        // Both links are cut before the delete, so neither object can reach the other through them
        // while the mask is being destroyed.
        UI_AlphaMask* mask = m_Alpha;
        m_Alpha = nullptr;
        mask->m_Holder = nullptr;
        delete mask;
    }
    // m_ColorKey and m_Transp are not reset, so they survive a Release and a later Create.
    m_Width = m_Height = m_Pitch = 0;
    UI_PixelFormat empty;
    m_Format = empty;
    m_Format.m_Owner = this;
    m_ClipView = {0, 0, 0, 0};
}

int UI_Surface::Create(UI_PixelFormat* format, uint32_t width, uint32_t height)
{
    // The format may be this surface's own (or a copy that shares nothing), so read it first.
    UI_PixelFormat wanted;
    if (format)
        wanted = *format;
    Release();
    if (!format || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    // Rows are packed with no padding: 24-bit at width 5 gives 3 * 5 = 15 bytes. The 64-bit type
    // keeps the product from wrapping before BlockBytes sees it; a result of 0 from there is
    // treated as a refusal.
    uint64_t pitch = static_cast<uint64_t>(wanted.m_BitDepth / 8) * width;
    uint64_t bytes = BlockBytes(pitch, height);
    if (bytes == 0)
        return 0;
    if (!m_Format.Create(wanted.m_BitDepth, wanted.m_RedMask, wanted.m_GreenMask, wanted.m_BlueMask,
                         wanted.m_AlphaMask))
    {
        Release();
        return 0;
    }
    // The new pixels are uninitialised, so callers must fill them before reading.
    m_Pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!m_Pixels)
    {
        Release();
        return 0;
    }
    m_Width = width;
    m_Height = height;
    m_Pitch = static_cast<uint32_t>(pitch);
    // The format was rebuilt from depth and masks alone, so the 256 palette entries have to be
    // carried over separately.
    if (wanted.m_Palette && m_Format.m_Palette)
        std::memcpy(m_Format.m_Palette, wanted.m_Palette, 256 * sizeof(tagPALETTEENTRY));
    m_Format.m_Owner = this;
    m_ClipView = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return 1;
}

int UI_Surface::Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t red, uint32_t green,
                       uint32_t blue, uint32_t alpha)
{
    UI_PixelFormat f;
    // A rejected layout also releases the surface, so failure here ends in the same empty state as
    // failure in the Create that does the allocation.
    if (!f.Create(depth, red, green, blue, alpha))
    {
        Release();
        return 0;
    }
    return Create(&f, width, height);
}

int UI_Surface::Create(int code, uint32_t width, uint32_t height)
{
    UI_PixelFormat f;
    // The sign is tested before the cast, since a negative code would turn into a large unsigned
    // one.
    if (code <= 0 || !f.Create(static_cast<uint32_t>(code)))
    {
        Release();
        return 0;
    }
    return Create(&f, width, height);
}

// ---- pixels ----

uint8_t* UI_Surface::CalcOffset_8(int x, int y) const
{
    return m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch + x;
}
uint16_t* UI_Surface::CalcOffset_16(int x, int y) const
{
    return reinterpret_cast<uint16_t*>(m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch +
                                       2 * static_cast<ptrdiff_t>(x));
}
uint8_t* UI_Surface::CalcOffset_24(int x, int y) const
{
    // Neither coordinate is checked. With a pitch of 15, pixel (2, 1) lies at 15 + 3 * 2 = 21
    // bytes from the start.
    return m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch + 3 * static_cast<ptrdiff_t>(x);
}
uint32_t* UI_Surface::CalcOffset_32(int x, int y) const
{
    return reinterpret_cast<uint32_t*>(m_Pixels + static_cast<ptrdiff_t>(y) * m_Pitch +
                                       4 * static_cast<ptrdiff_t>(x));
}

void UI_Surface::PutPixel_8(int x, int y, uint8_t v)
{
    *CalcOffset_8(x, y) = v;
}
void UI_Surface::PutPixel_16(int x, int y, uint16_t v)
{
    // MakeSurface accepts any pitch that holds a row, so a 16-bit pixel can start at an odd
    // address. Access therefore goes through a byte pointer and a helper instead of dereferencing
    // the uint16_t pointer.
    Store16(reinterpret_cast<uint8_t*>(CalcOffset_16(x, y)), v);
}
void UI_Surface::PutPixel_24(int x, int y, uint32_t v)
{
    Store24(CalcOffset_24(x, y), v);
}
void UI_Surface::PutPixel_32(int x, int y, uint32_t v)
{
    Store32(reinterpret_cast<uint8_t*>(CalcOffset_32(x, y)), v);
}
uint8_t UI_Surface::GetPixel_8(int x, int y) const
{
    return *CalcOffset_8(x, y);
}
uint16_t UI_Surface::GetPixel_16(int x, int y) const
{
    return Load16(reinterpret_cast<const uint8_t*>(CalcOffset_16(x, y)));
}
uint32_t UI_Surface::GetPixel_24(int x, int y) const
{
    return Load24(CalcOffset_24(x, y));
}
uint32_t UI_Surface::GetPixel_32(int x, int y) const
{
    return Load32(reinterpret_cast<const uint8_t*>(CalcOffset_32(x, y)));
}

void UI_Surface::PutPixel(int x, int y, uint32_t v)
{
    // Only a missing pixel block is caught here; x and y must already be inside the surface.
    // Depths other than the four below are ignored.
    if (!m_Pixels)
        return;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        PutPixel_8(x, y, static_cast<uint8_t>(v));
        break;
    case 16:
        PutPixel_16(x, y, static_cast<uint16_t>(v));
        break;
    case 24:
        PutPixel_24(x, y, v);
        break;
    case 32:
        PutPixel_32(x, y, v);
        break;
    }
}

uint32_t UI_Surface::GetPixel(int x, int y) const
{
    if (!m_Pixels)
        return 0;
    switch (m_Format.m_BitDepth)
    {
    case 8:
        return GetPixel_8(x, y);
    case 16:
        return GetPixel_16(x, y);
    case 24:
        return GetPixel_24(x, y);
    case 32:
        return GetPixel_32(x, y);
    }
    return 0;
}

uint32_t UI_Surface::Rgb(uint8_t r, uint8_t g, uint8_t b) const
{
    return m_Format.Rgb(r, g, b);
}
uint32_t UI_Surface::Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const
{
    return m_Format.Rgba(r, g, b, a);
}

// ---- fills ----

void UI_Surface::FillRect(tagRECT& rect, uint32_t value)
{
    // Clipping writes into the caller's rectangle, so the caller sees the clipped bounds
    // afterwards, even when nothing is drawn. Right and bottom are exclusive: left -5 and right 20
    // on a surface 100 wide become 0 and 20, filling 20 pixels. m_ClipView plays no part.
    if (rect.left < 0)
        rect.left = 0;
    if (rect.top < 0)
        rect.top = 0;
    if (rect.right > static_cast<int32_t>(m_Width))
        rect.right = static_cast<int32_t>(m_Width);
    if (rect.bottom > static_cast<int32_t>(m_Height))
        rect.bottom = static_cast<int32_t>(m_Height);
    // Left has no upper clamp and right no lower one, so their difference can exceed 32 bits; the
    // wider type keeps an inverted rectangle negative and thus rejected.
    int64_t w = static_cast<int64_t>(rect.right) - rect.left;
    int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
    uint32_t bytes = m_Format.m_BitDepth / 8;
    if (w <= 0 || h <= 0 || !m_Pixels || bytes == 0 || bytes > 4 || m_Format.m_BitDepth % 8)
        return;
    const FillPattern pattern(bytes, value);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        FillRow(m_Pixels + static_cast<size_t>(y) * m_Pitch + static_cast<size_t>(rect.left) * bytes,
                static_cast<uint32_t>(w), pattern);
}

void UI_Surface::FillRect(int x1, int y1, int x2, int y2, uint32_t value)
{
    // The clipping changes this local copy only.
    tagRECT r = {x1, y1, x2, y2};
    FillRect(r, value);
}

void UI_Surface::Clear(uint32_t value)
{
    uint32_t bytes = m_Format.m_BitDepth / 8;
    if (!m_Pixels || bytes == 0 || bytes > 4 || m_Format.m_BitDepth % 8)
        return;
    const FillPattern pattern(bytes, value);
    // Rows are filled one at a time because the pitch may be larger than the pixels need; padding
    // bytes stay untouched.
    for (uint32_t y = 0; y < m_Height; ++y)
        FillRow(m_Pixels + static_cast<size_t>(y) * m_Pitch, m_Width, pattern);
}

void UI_Surface::SetClipView(int left, int top, int right, int bottom)
{
    int32_t w = static_cast<int32_t>(m_Width), h = static_cast<int32_t>(m_Height);
    // Left and top are settled first because right and bottom are clamped against them, which
    // keeps the view ordered and inside the surface. At width 100, left 120 and right 50 both
    // become 100, an empty view.
    m_ClipView.left = left < 0 ? 0 : (left > w ? w : left);
    m_ClipView.top = top < 0 ? 0 : (top > h ? h : top);
    m_ClipView.right = right > w ? w : (right < m_ClipView.left ? m_ClipView.left : right);
    m_ClipView.bottom = bottom > h ? h : (bottom < m_ClipView.top ? m_ClipView.top : bottom);
}

void UI_Surface::SetClipView(tagRECT* rect)
{
    if (rect)
        SetClipView(rect->left, rect->top, rect->right, rect->bottom);
}

// ---- alpha mask ----

void UI_Surface::SelectAlpha(UI_AlphaMask* mask)
{
    // The surface takes ownership, so a mask must come from new. Selecting the current mask again
    // must return early, or it would be deleted and then kept. Null just drops the current mask.
    if (mask == m_Alpha)
        return;
    if (m_Alpha)
    {
        UI_AlphaMask* old = m_Alpha;
        m_Alpha = nullptr;
        old->m_Holder = nullptr;
        delete old;
    }
    if (mask)
    {
        // A mask has one holder at a time: taking it from another surface clears that surface's
        // pointer, otherwise both would delete it.
        if (mask->m_Holder && mask->m_Holder != this && mask->m_Holder->m_Alpha == mask)
            mask->m_Holder->m_Alpha = nullptr;
        mask->m_Holder = this;
    }
    m_Alpha = mask;
}

void UI_Surface::CreateAlpha()
{
    // An existing mask is kept with its contents; only a newly made one is filled with 255.
    if (m_Alpha)
        return;
    UI_AlphaMask* mask = new UI_AlphaMask();
    SelectAlpha(mask);
    mask->Create(this, 0);
    mask->Fill(255);
}

int UI_Surface::LoadAlphaMask(const char* name)
{
    if (!m_Alpha)
    {
        UI_AlphaMask* mask = new UI_AlphaMask();
        SelectAlpha(mask);
        mask->Create(this, 0);
    }
    // The mask stays attached whatever Load returns, so a failed load can still leave the surface
    // with a mask it did not have before.
    return m_Alpha->Load(name);
}

namespace
{
// Walks every pixel of a surface of depth 8, 16, 24 or 32 with its mask byte index.
template <class F> void ForEachPixel(UI_Surface& s, F f)
{
    uint32_t bytes = s.m_Format.m_BitDepth / 8;
    if (!s.m_Pixels || (s.m_Format.m_BitDepth != 8 && s.m_Format.m_BitDepth != 16 &&
                        s.m_Format.m_BitDepth != 24 && s.m_Format.m_BitDepth != 32))
        return;
    for (uint32_t y = 0; y < s.m_Height; ++y)
    {
        uint8_t* p = s.m_Pixels + static_cast<size_t>(y) * s.m_Pitch;
        // The pointer follows the pitch, but the index counts pixels without padding: at width 5,
        // pixel (2, 1) has index 7.
        for (uint32_t x = 0; x < s.m_Width; ++x, p += bytes)
            f(p, bytes, static_cast<size_t>(y) * s.m_Width + x);
    }
}

bool MaskCovers(const UI_AlphaMask* m, const UI_Surface& s)
{
    // Width must match exactly because the surface's width serves as the mask's row stride. A
    // taller mask is fine, as its extra rows are never indexed.
    return m && m->m_Alpha && m->m_Width == s.m_Width && m->m_Height >= s.m_Height;
}
} // namespace

void UI_Surface::UploadAlpha()
{
    if (!m_Alpha || !m_Format.m_AlphaMask || !MaskCovers(m_Alpha, *this))
        return;
    const uint8_t* mask = m_Alpha->m_Alpha;
    ForEachPixel(
        *this,
        [&](uint8_t* p, uint32_t bytes, size_t i)
        {
            // The colour channels are read back and packed again with the mask byte, so only alpha
            // is meant to change.
            uint32_t v = LoadPixel(p, bytes);
            StorePixel(p, bytes,
                       m_Format.Rgba(m_Format.GetRed(v), m_Format.GetGreen(v), m_Format.GetBlue(v), mask[i]));
        });
}

void UI_Surface::CreateAlphaFromSurface()
{
    if (!m_Format.m_AlphaMask)
        return;
    if (!m_Alpha)
    {
        UI_AlphaMask* mask = new UI_AlphaMask();
        SelectAlpha(mask);
        mask->Create(this, 0);
    }
    // An existing mask of unsuitable size is left as it is, not resized.
    if (!MaskCovers(m_Alpha, *this))
        return;
    uint8_t* mask = m_Alpha->m_Alpha;
    ForEachPixel(*this, [&](uint8_t* p, uint32_t bytes, size_t i)
                 { mask[i] = static_cast<uint8_t>(m_Format.GetAlpha(LoadPixel(p, bytes))); });
}

// ---- files ----

int UI_Surface::Load(const char* name, int code)
{
    IFileStream* stream = VFS_OpenFile(name, VFS_OPEN_EXISTING);
    if (!stream)
        return 0;
    char tag[4];
    // A JFIF file has its tag at offset 6, after the start marker, the segment marker and the
    // length. Files shorter than 10 bytes fail here; whatever lacks the tag is read as TGA.
    if (!stream->Seek(6, 0) || !stream->Read(tag, 4))
    {
        VFS_CloseFile(stream);
        return 0;
    }
    bool jpeg = std::memcmp(tag, "JFIF", 4) == 0;
    int ok = stream->Seek(0, 0);
    if (ok)
        ok = jpeg ? LoadJPG(stream) : LoadTGA(stream);
    VFS_CloseFile(stream);
    if (!ok)
        return 0;
    // Code -1 keeps the decoded layout. If Convert fails, the result is 0 but the loaded image
    // remains in the surface.
    if (code == -1)
        return 1;
    return Convert(code);
}

// Unlike Create, this takes the pitch from the caller, so rows may be padded. A nonzero code
// decides the format, and depth and masks are then ignored.
bool pixkit::MakeSurface(UI_Surface& s, uint32_t code, uint32_t red, uint32_t green, uint32_t blue,
                         uint32_t alpha, uint32_t depth, uint32_t width, uint32_t height, uint32_t pitch)
{
    s.Release();
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || BlockBytes(pitch, height) == 0)
        return false;
    int ok = code ? s.m_Format.Create(code) : s.m_Format.Create(depth, red, green, blue, alpha);
    // A pitch too short for one row is refused: 24-bit at width 5 needs 15 bytes, so 16 passes and
    // 14 fails.
    if (!ok || static_cast<uint64_t>(s.m_Format.m_BitDepth / 8) * width > pitch)
    {
        s.Release();
        return false;
    }
    s.m_Pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pitch) * height));
    if (!s.m_Pixels)
    {
        s.Release();
        return false;
    }
    s.m_Width = width;
    s.m_Height = height;
    s.m_Pitch = pitch;
    s.m_Format.m_Owner = &s;
    s.m_ClipView = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return true;
}
