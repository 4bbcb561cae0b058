// Alpha masks: one opacity byte per owner pixel, edited in rectangles, derived from the owner's
// pixels, condensed into run lists, loaded from images and saved as grey TGA files.
#include "Internal.h"

#include <cmath>
#include <cstdlib>

using namespace pixkit;

UI_AlphaMask::UI_AlphaMask() = default;

// The assignment frees the target's buffers first, so the members must already be null from their
// initialisers when it runs.
UI_AlphaMask::UI_AlphaMask(const UI_AlphaMask& other)
{
    *this = other;
}

// Deep copy of the opacity bytes and run lists; the owner is shared, not copied, and m_Holder
// stays as it was. The size is set only once the bytes are there, so a failed allocation leaves an
// empty mask of 0 x 0.
UI_AlphaMask& UI_AlphaMask::operator=(const UI_AlphaMask& other)
{
    // Without this, a self-assignment would free the very bytes it is about to copy.
    if (this == &other)
        return *this;
    std::free(m_Alpha);
    m_Alpha = nullptr;
    FreeChunks();
    m_Owner = other.m_Owner;
    m_Width = m_Height = 0;
    if (other.m_Alpha)
    {
        size_t n = static_cast<size_t>(other.m_Width) * other.m_Height;
        m_Alpha = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (m_Alpha)
        {
            std::memcpy(m_Alpha, other.m_Alpha, n);
            m_Width = other.m_Width;
            m_Height = other.m_Height;
        }
    }
    if (other.m_Chunks)
    {
        m_Chunks = static_cast<stOptimizeChunk**>(
            std::calloc(other.m_ChunkRows ? other.m_ChunkRows : 1, sizeof(stOptimizeChunk*)));
        if (m_Chunks)
        {
            m_ChunkRows = other.m_ChunkRows;
            for (uint32_t y = 0; y < m_ChunkRows; ++y)
            {
                const stOptimizeChunk* row = other.m_Chunks[y];
                if (!row)
                    continue;
                // Rows store no length, so the end marker (kind 3) is searched for and counted in.
                // A row of two runs gives n = 3.
                size_t n = 1;
                while (row[n - 1].kind != 3)
                    ++n;
                m_Chunks[y] = static_cast<stOptimizeChunk*>(std::malloc(n * sizeof(stOptimizeChunk)));
                if (m_Chunks[y])
                    std::memcpy(m_Chunks[y], row, n * sizeof(stOptimizeChunk));
            }
        }
    }
    return *this;
}

UI_AlphaMask::~UI_AlphaMask()
{
    // The holder's pointer is cleared only if it still leads here; it may have been given another
    // mask since.
    if (m_Holder && m_Holder->m_Alpha == this)
        m_Holder->m_Alpha = nullptr;
    std::free(m_Alpha);
    FreeChunks();
}

void UI_AlphaMask::FreeChunks()
{
    if (m_Chunks)
    {
        for (uint32_t y = 0; y < m_ChunkRows; ++y)
            std::free(m_Chunks[y]);
        std::free(m_Chunks);
    }
    m_Chunks = nullptr;
    m_ChunkRows = 0;
}

// Ties the mask to a surface, which it does not own, and allocates one byte per pixel at the
// surface's present size. With zero as 0 the bytes are left uninitialised, so the caller has to
// fill them. An empty surface or a failed allocation leaves the owner set but no bytes, and the
// editing methods then do nothing.
void UI_AlphaMask::Create(UI_Surface* surface, int zero)
{
    if (!surface)
        return;
    m_Owner = surface;
    std::free(m_Alpha);
    m_Alpha = nullptr;
    m_Width = m_Height = 0;
    size_t n = static_cast<size_t>(surface->m_Width) * surface->m_Height;
    if (n == 0)
        return;
    m_Alpha = static_cast<uint8_t*>(std::malloc(n));
    if (!m_Alpha)
        return;
    m_Width = surface->m_Width;
    m_Height = surface->m_Height;
    if (zero)
        std::memset(m_Alpha, 0, n);
}

// Gate for the rectangle edits: cuts the rectangle to the mask, with right and bottom exclusive,
// and is false when nothing is left or there is no mask. On a 10 x 10 mask, -5..20 becomes 0..10,
// while 12..20 becomes 12..10 and is refused. The input is not changed, so the callers' rectangles
// keep their values.
bool UI_AlphaMask::ClipRect(const tagRECT& in, int& l, int& t, int& r, int& b) const
{
    if (!m_Alpha || !m_Owner)
        return false;
    int32_t w = static_cast<int32_t>(m_Width), h = static_cast<int32_t>(m_Height);
    l = in.left < 0 ? 0 : in.left;
    t = in.top < 0 ? 0 : in.top;
    r = in.right > w ? w : in.right;
    b = in.bottom > h ? h : in.bottom;
    return l < r && t < b;
}

void UI_AlphaMask::Fill(unsigned char value)
{
    if (m_Alpha && m_Owner)
        std::memset(m_Alpha, value, static_cast<size_t>(m_Width) * m_Height);
}

void UI_AlphaMask::FillRect(int x1, int y1, int x2, int y2, int value)
{
    int l, t, r, b;
    if (!ClipRect(tagRECT{x1, y1, x2, y2}, l, t, r, b))
        return;
    // Only the low byte of value counts: 256 fills with 0 and -1 with 255.
    for (int y = t; y < b; ++y)
        std::memset(m_Alpha + static_cast<size_t>(y) * m_Width + l, value & 0xFF, static_cast<size_t>(r - l));
}

// Softens the rectangle with a 3 x 3 average in which the centre counts twice. Neighbours outside
// the rectangle are left out, so nothing bleeds in over its edge, and the divisor shrinks with
// them.
void UI_AlphaMask::Blur(tagRECT& rect)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b))
        return;
    size_t n = static_cast<size_t>(m_Width) * m_Height;
    uint8_t* scratch = static_cast<uint8_t*>(std::malloc(n));
    if (!scratch)
        return;
    // Reads come from this copy; otherwise pixels already blurred in this pass would feed into
    // their right and lower neighbours.
    std::memcpy(scratch, m_Alpha, n);
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    int xx = x + dx, yy = y + dy;
                    if (xx < l || xx >= r || yy < t || yy >= b)
                        continue;
                    sum += scratch[static_cast<size_t>(yy) * m_Width + xx];
                    ++count;
                }
            size_t i = static_cast<size_t>(y) * m_Width + x;
            // The centre is already in sum and is added once more, hence count + 1. A lone 255
            // among eight zeros gives (255 + 255) / 10 = 51; in a corner of the rectangle, with
            // four pixels, it gives 510 / 5 = 102.
            m_Alpha[i] = static_cast<uint8_t>((scratch[i] + sum) / (count + 1));
        }
    std::free(scratch);
}

void UI_AlphaMask::Blur()
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    Blur(r);
}

// Scales each opacity and holds the result in 0..255, dropping the fraction: 200 * 1.5 = 300
// becomes 255, and 25 * 0.5 = 12.5 becomes 12.
void UI_AlphaMask::AdjustIntensity(tagRECT& rect, float factor)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b))
        return;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            uint8_t& v = m_Alpha[static_cast<size_t>(y) * m_Width + x];
            float p = v * factor;
            // negative products are held at 0
            v = p > 255.0f ? 255 : (p > 0.0f ? static_cast<uint8_t>(p) : 0);
        }
}

void UI_AlphaMask::AdjustIntensity(float factor)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    AdjustIntensity(r, factor);
}

namespace
{
// The owner's pixel at (x, y) read for the colour key (24 bits with the first byte lowest).
bool OwnerReadable(const UI_Surface* s, uint32_t w, uint32_t h)
{
    // The owner can have changed since Create, and mask coordinates index its pixels directly, so
    // it must still be at least as large as the mask.
    return s && s->m_Pixels && s->m_Width >= w && s->m_Height >= h;
}
} // namespace

// Makes pixels equal to the key transparent and all others in the rectangle opaque, overwriting
// what the mask held. The key has to be in the owner's own pixel format, as no conversion is done;
// for an 8-bit palette surface that means the index, not the colour.
void UI_AlphaMask::ColorKey(tagRECT& rect, uint32_t key)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b) || !OwnerReadable(m_Owner, m_Width, m_Height))
        return;
    uint32_t depth = m_Owner->m_Format.m_BitDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return;
    uint32_t bytes = depth / 8;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            // Rows are stepped by the owner's pitch, which can be wider than width * bytes; the
            // mask's own rows are packed at m_Width.
            uint32_t p =
                LoadPixel(m_Owner->m_Pixels + static_cast<size_t>(y) * m_Owner->m_Pitch + x * bytes, bytes);
            m_Alpha[static_cast<size_t>(y) * m_Width + x] = p == key ? 0 : 255;
        }
}

void UI_AlphaMask::ColorKey(uint32_t key)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    ColorKey(r, key);
}

// Colour key with softened edges, in two passes: the first writes a hard 0 or 255 mask to scratch,
// the second averages it into the real mask. The existing opacities in the rectangle play no part.
// If scratch can't be allocated, the mask stays as it was.
void UI_AlphaMask::AntiAlias(tagRECT& rect, uint32_t key)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b) || !OwnerReadable(m_Owner, m_Width, m_Height))
        return;
    uint32_t depth = m_Owner->m_Format.m_BitDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return;
    uint32_t bytes = depth / 8;
    size_t n = static_cast<size_t>(m_Width) * m_Height;
    uint8_t* scratch = static_cast<uint8_t*>(std::calloc(n, 1));
    if (!scratch)
        return;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            uint32_t p =
                LoadPixel(m_Owner->m_Pixels + static_cast<size_t>(y) * m_Owner->m_Pitch + x * bytes, bytes);
            scratch[static_cast<size_t>(y) * m_Width + x] = p == key ? 0 : 255;
        }
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            size_t i = static_cast<size_t>(y) * m_Width + x;
            // Keyed pixels stay fully transparent, so the softening only goes inwards and the key
            // colour never shows through.
            if (scratch[i] == 0)
            {
                m_Alpha[i] = 0;
                continue;
            }
            int sum = 0, count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    int xx = x + dx, yy = y + dy;
                    if (xx < l || xx >= r || yy < t || yy >= b)
                        continue;
                    sum += scratch[static_cast<size_t>(yy) * m_Width + xx];
                    ++count;
                }
            // A plain average, without the extra centre weight of Blur. An opaque pixel with one
            // keyed neighbour out of eight gets 8 * 255 / 9 = 226. The pixel itself is inside the
            // rectangle, so count is at least 1.
            m_Alpha[i] = static_cast<uint8_t>(sum / count);
        }
    std::free(scratch);
}

void UI_AlphaMask::AntiAlias(uint32_t key)
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    AntiAlias(r, key);
}

// Takes each pixel's opacity from its brightness, the plain mean of red, green and blue: (200 +
// 100 + 30) / 3 = 110.
void UI_AlphaMask::ColorIntensity(tagRECT& rect)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b) || !OwnerReadable(m_Owner, m_Width, m_Height))
        return;
    const UI_PixelFormat& f = m_Owner->m_Format;
    uint32_t depth = f.m_BitDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return;
    uint32_t bytes = depth / 8;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            const uint8_t* p = m_Owner->m_Pixels + static_cast<size_t>(y) * m_Owner->m_Pitch + x * bytes;
            uint32_t v;
            // The three bytes are the three channels, and their order does not matter to the mean.
            if (depth == 24)
                v = (p[0] + p[1] + p[2]) / 3;
            else if (depth == 8 && f.m_Palette)
            {
                const tagPALETTEENTRY& e = f.m_Palette[*p];
                v = (e.peRed + e.peGreen + e.peBlue) / 3;
            }
            else
            {
                uint32_t q = LoadPixel(p, bytes);
                v = (f.GetRed(q) + f.GetGreen(q) + f.GetBlue(q)) / 3;
            }
            m_Alpha[static_cast<size_t>(y) * m_Width + x] = static_cast<uint8_t>(v);
        }
}

void UI_AlphaMask::ColorIntensity()
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    ColorIntensity(r);
}

// Swaps opaque and transparent: 0 becomes 255 and 200 becomes 55. Applying it twice to the same
// rectangle restores the bytes.
void UI_AlphaMask::Invert(tagRECT& rect)
{
    int l, t, r, b;
    if (!ClipRect(rect, l, t, r, b))
        return;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
        {
            uint8_t& v = m_Alpha[static_cast<size_t>(y) * m_Width + x];
            v = static_cast<uint8_t>(255 - v);
        }
}

void UI_AlphaMask::Invert()
{
    tagRECT r = {0, 0, static_cast<int32_t>(m_Width), static_cast<int32_t>(m_Height)};
    Invert(r);
}

// Appends a run to a row, growing the row by 1000 entries when it is full. A new row starts as a
// null pointer with capacity 0, where realloc acts as malloc. If growing fails, count stays
// unchanged and the old block remains valid; Optimize detects the failure by comparing count
// before and after.
void UI_AlphaMask::AddChunk(stOptimizeChunk* run, int& count, int& capacity, int& row)
{
    if (count == capacity)
    {
        stOptimizeChunk* grown = static_cast<stOptimizeChunk*>(
            std::realloc(m_Chunks[row], static_cast<size_t>(capacity + 1000) * sizeof(stOptimizeChunk)));
        if (!grown)
            return;
        capacity += 1000;
        m_Chunks[row] = grown;
    }
    m_Chunks[row][count++] = *run;
}

// Condenses each row into runs of one kind: 1 transparent, 2 opaque, 0 in between, closed by 3.
// The row 0, 0, 255, 255, 128 becomes {1,2}, {2,2}, {0,1}, {3,0}. The lists are a snapshot of the
// bytes, so run it again after an edit.
void UI_AlphaMask::Optimize()
{
    if (!m_Owner || !m_Alpha)
        return;
    FreeChunks();
    // Zeroed, so that rows not yet built are null, both for realloc in AddChunk and for
    // FreeChunks.
    m_Chunks = static_cast<stOptimizeChunk**>(std::calloc(m_Height, sizeof(stOptimizeChunk*)));
    if (!m_Chunks)
        return;
    m_ChunkRows = m_Height;
    int w = static_cast<int>(m_Width);
    for (int y = 0; y < static_cast<int>(m_Height); ++y)
    {
        const uint8_t* p = m_Alpha + static_cast<size_t>(y) * m_Width;
        int count = 0, capacity = 0;
        bool failed = false;
        for (int x = 0; x < w && !failed;)
        {
            uint8_t v = p[x];
            int start = x;
            uint8_t kind;
            if (v == 0)
            {
                while (x < w && p[x] == 0)
                    ++x;
                if (start == 0 && x == w)
                    break; // an all-transparent row keeps only its end marker
                kind = 1;
            }
            else if (v == 255)
            {
                while (x < w && p[x] == 255)
                    ++x;
                kind = 2;
            }
            else
            {
                // A run of kind 0 can mix different opacities, so a reader still needs the mask's
                // bytes for it.
                while (x < w && p[x] != 0 && p[x] != 255)
                    ++x;
                kind = 0;
            }
            stOptimizeChunk run = {kind, x - start};
            int before = count;
            AddChunk(&run, count, capacity, y);
            failed = count == before;
        }
        stOptimizeChunk end = {3, 0};
        int before = count;
        AddChunk(&end, count, capacity, y);
        if (failed || count == before)
        {
            // out of memory: this row lists no runs (an end marker alone when it can be had)
            std::free(m_Chunks[y]);
            m_Chunks[y] = static_cast<stOptimizeChunk*>(std::malloc(sizeof(stOptimizeChunk)));
            if (m_Chunks[y])
                m_Chunks[y][0] = end;
            continue;
        }
        // Gives back the unused part of the 1000-entry block; if that fails, the larger block is
        // kept and is just as valid.
        stOptimizeChunk* cut = static_cast<stOptimizeChunk*>(
            std::realloc(m_Chunks[y], static_cast<size_t>(count) * sizeof(stOptimizeChunk)));
        if (cut)
            m_Chunks[y] = cut;
    }
}

// Fills the existing mask from an image file, stretched to the mask's size; Create must have run
// first. Returns 1 on success and 0 otherwise, with the mask untouched on failure, as it is
// written only after all the checks.
int UI_AlphaMask::Load(const char* path)
{
    if (!m_Owner || !m_Alpha)
        return 0;
    UI_Surface image;
    if (!image.Load(path, -1))
        return 0;
    // An image with a palette skips the conversion, and its pixel indices are then used as
    // opacities as they stand.
    if (!image.m_Format.m_Palette && !image.ConvertToGrayscale())
        return 0;
    if (image.m_Format.m_BitDepth != 8 || !image.m_Pixels)
        return 0;
    uint32_t iw = image.m_Width, ih = image.m_Height;
    if (iw == m_Width && ih == m_Height)
    {
        // Copied by rows because the image's pitch can differ from the mask's packed width.
        for (uint32_t y = 0; y < m_Height; ++y)
            std::memcpy(m_Alpha + static_cast<size_t>(y) * m_Width,
                        image.m_Pixels + static_cast<size_t>(y) * image.m_Pitch, m_Width);
        return 1;
    }
    // Bilinear resampling onto the mask's size; reads are held inside the image, so a one pixel
    // wide or high image repeats its last column or row.
    float xs = static_cast<float>(iw - 1) / static_cast<float>(m_Width);
    // Source pixels per mask pixel. An image 3 wide on a mask 4 wide gives a step of 2 / 4 = 0.5,
    // so the columns sample at 0, 0.5, 1 and 1.5.
    float ys = static_cast<float>(ih - 1) / static_cast<float>(m_Height);
    auto px = [&](uint32_t x, uint32_t y)
    {
        // ix + 1 and iy + 1 can run past the last column or row, also through rounding in the
        // summed steps.
        if (x >= iw)
            x = iw - 1;
        if (y >= ih)
            y = ih - 1;
        return static_cast<float>(image.m_Pixels[static_cast<size_t>(y) * image.m_Pitch + x]);
    };
    float fy = 0.0f;
    for (uint32_t y = 0; y < m_Height; ++y, fy += ys)
    {
        float fx = 0.0f;
        float fiy = std::floor(fy);
        float ty = fy - fiy;
        uint32_t iy = static_cast<uint32_t>(fiy);
        for (uint32_t x = 0; x < m_Width; ++x, fx += xs)
        {
            float fix = std::floor(fx);
            float tx = fx - fix;
            uint32_t ix = static_cast<uint32_t>(fix);
            float p00 = px(ix, iy), p01 = px(ix + 1, iy), p10 = px(ix, iy + 1), p11 = px(ix + 1, iy + 1);
            // Blends down the left and right columns first, then across. With 0 and 100 on the
            // left, 200 and 200 on the right and both fractions 0.5: a = 50, b = 200, v = 125.
            float a = p00 + (p10 - p00) * ty;
            float b = p01 + (p11 - p01) * ty;
            float v = a + (b - a) * tx;
            m_Alpha[static_cast<size_t>(y) * m_Width + x] =
                static_cast<uint8_t>(v < 0.0f ? 0 : (v > 255.0f ? 255 : v));
        }
    }
    return 1;
}

// Writes the opacities as an 8-bit image through a temporary surface, leaving mask and owner
// unchanged. Returns 0 without a mask or when the surface can't be made, otherwise the result of
// the TGA writer.
int UI_AlphaMask::Save(const char* path)
{
    if (!m_Alpha || !m_Owner)
        return 0;
    UI_Surface image;
    if (!image.Create(1, m_Width, m_Height))
        return 0;
    for (uint32_t y = 0; y < m_Height; ++y)
        std::memcpy(image.m_Pixels + static_cast<size_t>(y) * image.m_Pitch,
                    m_Alpha + static_cast<size_t>(y) * m_Width, m_Width);
    // The copied bytes are palette indices in the file, so they need a grey palette to show as
    // shades.
    image.m_Format.CreateGrayscalePalette();
    return image.SaveTGA(path);
}
