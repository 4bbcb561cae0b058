// The library frame (version, fast-path switch, HSV colour space) and pixel layouts.
#include "Internal.h"

#include <cmath>
#include <cstdlib>

namespace
{
int g_UseMMX = 0;

struct PredefinedLayout
{
    uint32_t code, depth, red, green, blue, alpha;
};

// Code 1, the palettised layout, is not listed because Create handles it apart. Init recognises
// the same colour masks on its own, so a layout added here needs a matching test there.
constexpr PredefinedLayout kLayouts[] = {
    {2, 16, 0xF800, 0x07E0, 0x001F, 0},
    {4, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {8, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {16, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
    {32, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {64, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
    {128, 32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
};

// 16.16 factor that stretches a field of the given width to 0..255. Five bits give 0xFF0000 / 31 =
// 539086, so 16 becomes 131; eight bits give exactly 65536. The division truncates, so the largest
// 5-bit value would reach only 254, which the getters handle apart. The guard avoids a division by
// zero and an undefined shift.
uint32_t Scale(uint32_t bits)
{
    return bits == 0 || bits > 31 ? 0 : 0xFF0000u / ((1u << bits) - 1);
}
} // namespace

uint32_t PXL_GetVersion()
{
    return 2;
}

void PXL_SetUseMMX(int on)
{
    // Kept as given, not reduced to 0 or 1, so the getter returns the same number.
    g_UseMMX = on;
}

int PXL_GetUseMMX()
{
    return g_UseMMX;
}

// Hue is in degrees and wraps, saturation runs 0..1, and v is on the 0..255 scale of the output
// bytes.
void HSVtoRGB(float h, float s, float v, unsigned char* red, unsigned char* green, unsigned char* blue)
{
    // A non-finite hue would pass through fmod as NaN, and converting that to int for the switch
    // is undefined.
    if (!std::isfinite(h))
        h = 0.0f;
    // Brings -30 to 330. A hue of -360 becomes exactly 360 here, so the upper wrap must come after
    // this one.
    if (h < 0.0f)
        h = std::fmod(h, 360.0f) + 360.0f;
    if (h >= 360.0f)
        h = std::fmod(h, 360.0f);
    float r, g, b;
    if (s == 0.0f)
    {
        r = g = b = v;
    }
    else
    {
        // Splits the hue into a 60-degree sector i and a position f within it. In each sector one
        // channel holds v, one holds the floor p, and the third falls along q or rises along t:
        // hue 90 is halfway through sector 1, so green is v, blue is p and red is midway.
        float hh = h * 0.016666668f;
        float i = std::floor(hh);
        float f = hh - i;
        float p = (1.0f - s) * v;
        float q = (1.0f - f * s) * v;
        float t = (1.0f - (1.0f - f) * s) * v;
        switch (static_cast<int>(i))
        {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
        }
    }
    // NaN fails the first comparison and gives 0, so the conversion to int sees only values
    // between 0 and 255.
    auto cut = [](float x) -> unsigned char
    {
        // truncation toward zero; values outside 0..255 are held at the ends
        if (!(x > 0.0f))
            return 0;
        if (x >= 255.0f)
            return 255;
        return static_cast<unsigned char>(static_cast<int>(x));
    };
    *red = cut(r);
    *green = cut(g);
    *blue = cut(b);
}

void RGBtoHSV(float r, float g, float b, float* hue, float* saturation, float* value)
{
    float mx = r > g ? r : g;
    mx = mx > b ? mx : b;
    float mn = r < g ? r : g;
    mn = mn < b ? mn : b;
    *value = mx;
    *saturation = mx != 0.0f ? (mx - mn) / mx : 0.0f;
    // Leaving here also keeps delta, which is 0 for a grey, out of the divisions below.
    if (*saturation == 0.0f)
    {
        *hue = -1.0f;
        return;
    }
    float delta = mx - mn;
    float h;
    // The largest channel picks the base sector, 0, 2 or 4, and the difference of the other two
    // moves it by at most one either way. Red 255, green 0, blue 128 gives about -0.5, that is -30
    // degrees, which the loop below turns into 330.
    if (r == mx)
        h = (g - b) / delta;
    else if (g == mx)
        h = 2.0f + (b - r) / delta;
    else
        h = 4.0f + (r - g) / delta;
    h *= 60.0f;
    while (h < 0.0f)
        h += 360.0f;
    while (h >= 360.0f)
        h -= 360.0f;
    *hue = h;
}

// ---------------------------------------------------------------------------------------------

UI_PixelFormat::UI_PixelFormat() = default;

// The assignment reads m_Palette to decide whether to reuse it, so that member must already be
// null when the body runs.
UI_PixelFormat::UI_PixelFormat(const UI_PixelFormat& other)
{
    *this = other;
}

// The palette comes from malloc or calloc, so it has to be released with free.
UI_PixelFormat::~UI_PixelFormat()
{
    std::free(m_Palette);
}

// Each format owns its palette, so the 256 entries are copied into a buffer of its own. m_Owner is
// copied as a plain pointer and never freed here.
UI_PixelFormat& UI_PixelFormat::operator=(const UI_PixelFormat& other)
{
    if (this == &other)
        return *this;
    m_RedMask = other.m_RedMask;
    m_GreenMask = other.m_GreenMask;
    m_BlueMask = other.m_BlueMask;
    m_AlphaMask = other.m_AlphaMask;
    m_MMXRedMask = other.m_MMXRedMask;
    m_MMXGreenMask = other.m_MMXGreenMask;
    m_MMXBlueMask = other.m_MMXBlueMask;
    m_FormatCode = other.m_FormatCode;
    m_RedBase = other.m_RedBase;
    m_GreenBase = other.m_GreenBase;
    m_BlueBase = other.m_BlueBase;
    m_AlphaBase = other.m_AlphaBase;
    m_RedLoss = other.m_RedLoss;
    m_GreenLoss = other.m_GreenLoss;
    m_BlueLoss = other.m_BlueLoss;
    m_AlphaLoss = other.m_AlphaLoss;
    m_BitDepth = other.m_BitDepth;
    m_Owner = other.m_Owner;
    m_RedScale = other.m_RedScale;
    m_GreenScale = other.m_GreenScale;
    m_BlueScale = other.m_BlueScale;
    m_AlphaScale = other.m_AlphaScale;
    if (other.m_Palette)
    {
        // An existing buffer is reused, since every palette has 256 entries.
        if (!m_Palette)
            m_Palette = static_cast<tagPALETTEENTRY*>(std::malloc(256 * sizeof(tagPALETTEENTRY)));
        if (m_Palette)
            std::memcpy(m_Palette, other.m_Palette, 256 * sizeof(tagPALETTEENTRY));
    }
    else
    {
        std::free(m_Palette);
        m_Palette = nullptr;
    }
    return *this;
}

// Position of the lowest set bit: 0x07E0 gives 5. A zero mask must return early, as the search
// would otherwise never find a bit.
uint32_t UI_PixelFormat::FindBase(uint32_t mask)
{
    if (mask == 0)
        return 0;
    uint32_t i = 0;
    while (!(mask & (1u << i)))
        ++i;
    return i;
}

// Each step clears the lowest set bit, so the loop runs once per set bit, wherever the bits lie.
uint32_t UI_PixelFormat::FindBitCount(uint32_t mask)
{
    uint32_t n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

// Accepts depth 8 with all masks zero as palettised; otherwise red, green and blue need masks,
// alpha may be absent, and no channel may exceed 8 bits. Returns 1 on success, 0 on refusal. Init
// tells the two kinds apart by m_Palette alone, so the palette must be settled before Init runs.
int UI_PixelFormat::Create(uint32_t depth, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    m_Owner = nullptr;
    bool palettised = depth == 8 && red == 0 && green == 0 && blue == 0 && alpha == 0;
    bool valid = palettised || (red && green && blue && FindBitCount(red) <= 8 && FindBitCount(green) <= 8 &&
                                FindBitCount(blue) <= 8 && FindBitCount(alpha) <= 8);
    if (!valid)
    {
        // A layout without a defined 8-bit mapping of its channels: refused, the format is empty.
        std::free(m_Palette);
        m_Palette = nullptr;
        m_BitDepth = 0;
        m_RedMask = m_GreenMask = m_BlueMask = m_AlphaMask = 0;
        Init();
        return 0;
    }
    m_BitDepth = depth;
    m_RedMask = red;
    m_GreenMask = green;
    m_BlueMask = blue;
    m_AlphaMask = alpha;
    if (palettised)
    {
        // A format that already has a palette keeps its entries; a new palette starts with all
        // entries zero.
        if (!m_Palette)
            m_Palette = static_cast<tagPALETTEENTRY*>(std::calloc(256, sizeof(tagPALETTEENTRY)));
        if (!m_Palette)
        {
            m_BitDepth = 0;
            Init();
            return 0;
        }
    }
    else
    {
        std::free(m_Palette);
        m_Palette = nullptr;
    }
    Init();
    return 1;
}

// Frees the palette first, so code 1 starts with zeroed entries even if the format was palettised
// before.
int UI_PixelFormat::Create(uint32_t code)
{
    m_Owner = nullptr;
    std::free(m_Palette);
    m_Palette = nullptr;
    if (code == 1)
        return Create(8, 0, 0, 0, 0);
    for (const PredefinedLayout& l : kLayouts)
        if (l.code == code)
            return Create(l.depth, l.red, l.green, l.blue, l.alpha);
    return 0;
}

// Derives everything else from the masks and depth, and must run again whenever they change. A
// format with a palette has no fields, so its masks, shifts and scales are all zeroed.
void UI_PixelFormat::Init()
{
    if (m_Palette)
    {
        m_RedMask = m_GreenMask = m_BlueMask = m_AlphaMask = 0;
        m_MMXRedMask = m_MMXGreenMask = m_MMXBlueMask = 0;
        m_RedBase = m_GreenBase = m_BlueBase = m_AlphaBase = 0;
        m_RedLoss = m_GreenLoss = m_BlueLoss = m_AlphaLoss = 0;
        m_RedScale = m_GreenScale = m_BlueScale = m_AlphaScale = 0;
        m_FormatCode = 1;
        return;
    }
    m_RedBase = FindBase(m_RedMask);
    m_GreenBase = FindBase(m_GreenMask);
    m_BlueBase = FindBase(m_BlueMask);
    m_AlphaBase = FindBase(m_AlphaMask);
    // Loss is the number of low bits an 8-bit channel gives up: 3 for a 5-bit field, 0 for a full
    // byte, 8 for an absent alpha.
    m_RedLoss = 8 - static_cast<int32_t>(FindBitCount(m_RedMask));
    m_GreenLoss = 8 - static_cast<int32_t>(FindBitCount(m_GreenMask));
    m_BlueLoss = 8 - static_cast<int32_t>(FindBitCount(m_BlueMask));
    m_AlphaLoss = 8 - static_cast<int32_t>(FindBitCount(m_AlphaMask));

    m_FormatCode = 0;
    // Alpha is left out of the comparison, so a 32-bit layout gets the same code with or without
    // an alpha mask.
    auto is = [&](uint32_t r, uint32_t g, uint32_t b)
    { return m_RedMask == r && m_GreenMask == g && m_BlueMask == b; };
    if (m_BitDepth == 16)
    {
        if (is(0x7C00, 0x03E0, 0x001F))
            m_FormatCode = 4;
        else if (is(0xF800, 0x07E0, 0x001F))
            m_FormatCode = 2;
    }
    else if (m_BitDepth == 24)
    {
        if (is(0xFF0000, 0x00FF00, 0x0000FF))
            m_FormatCode = 8;
        else if (is(0x0000FF, 0x00FF00, 0xFF0000))
            m_FormatCode = 16;
    }
    else if (m_BitDepth == 32)
    {
        if (is(0x00FF0000, 0x0000FF00, 0x000000FF))
            m_FormatCode = 32;
        else if (is(0x000000FF, 0x0000FF00, 0x00FF0000))
            m_FormatCode = 64;
        else if (is(0x0000FF00, 0x00FF0000, 0xFF000000))
            m_FormatCode = 128;
    }
    m_RedScale = Scale(FindBitCount(m_RedMask));
    m_GreenScale = Scale(FindBitCount(m_GreenMask));
    m_BlueScale = Scale(FindBitCount(m_BlueMask));
    m_AlphaScale = m_AlphaLoss == 8 ? 0 : Scale(FindBitCount(m_AlphaMask));
    // The multiplication repeats a mask of up to 16 bits in four 16-bit lanes: 0xF800 becomes
    // 0xF800F800F800F800.
    const uint64_t rep = 0x0001000100010001ull;
    m_MMXRedMask = m_RedMask * rep;
    m_MMXGreenMask = m_GreenMask * rep;
    m_MMXBlueMask = m_BlueMask * rep;
}

void UI_PixelFormat::CreateGrayscalePalette()
{
    if (!m_Palette)
        return;
    for (int i = 0; i < 256; ++i)
        m_Palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255};
}

// Depth and masks decide the other layout fields, so they suffice here. Palette contents and owner
// are not compared: two palettised formats are equal even if their colours differ.
int UI_PixelFormat::operator==(const UI_PixelFormat& o) const
{
    return m_BitDepth == o.m_BitDepth && m_RedMask == o.m_RedMask && m_GreenMask == o.m_GreenMask &&
           m_BlueMask == o.m_BlueMask && m_AlphaMask == o.m_AlphaMask;
}

int UI_PixelFormat::operator!=(const UI_PixelFormat& o) const
{
    return !(*this == o);
}

namespace
{
// Shifts that stay defined for every loss a valid layout has (0..8).
inline uint32_t Shr(uint32_t v, int32_t n)
{
    return n >= 32 ? 0 : (n >= 0 ? v >> n : v << -n);
}
inline uint32_t Shl(uint32_t v, int32_t n)
{
    return n >= 32 ? 0 : (n >= 0 ? v << n : v >> -n);
}
} // namespace

// Channels are 0..255 and lose their low bits. In a 5-6-5 layout (200, 100, 50) becomes 25, 25 and
// 6, packed as 0xCB26. Nothing is masked, so a larger channel value would spill into the
// neighbouring field.
uint32_t UI_PixelFormat::Rgb(uint32_t r, uint32_t g, uint32_t b) const
{
    return Shl(Shr(r, m_RedLoss), m_RedBase) | Shl(Shr(g, m_GreenLoss), m_GreenBase) |
           Shl(Shr(b, m_BlueLoss), m_BlueBase);
}

// An absent alpha has loss 8, which shifts any value up to 255 to 0, so it adds no bits.
uint32_t UI_PixelFormat::Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) const
{
    return Rgb(r, g, b) | Shl(Shr(a, m_AlphaLoss), m_AlphaBase);
}

// The F getters only shift, leaving the lost low bits zero: a full 5-bit field gives 248, where
// GetRed gives 255.
uint32_t UI_PixelFormat::GetRedF(uint32_t p) const
{
    return Shl((p & m_RedMask) >> m_RedBase, m_RedLoss);
}
uint32_t UI_PixelFormat::GetGreenF(uint32_t p) const
{
    return Shl((p & m_GreenMask) >> m_GreenBase, m_GreenLoss);
}
uint32_t UI_PixelFormat::GetBlueF(uint32_t p) const
{
    return Shl((p & m_BlueMask) >> m_BlueBase, m_BlueLoss);
}
uint32_t UI_PixelFormat::GetAlphaF(uint32_t p) const
{
    return m_AlphaMask ? Shl((p & m_AlphaMask) >> m_AlphaBase, m_AlphaLoss) : 0;
}

// Scales the field to the whole 0..255 range. The full field is answered directly because the
// truncated factor would yield 254 for widths such as 5 bits.
uint32_t UI_PixelFormat::GetRed(uint32_t p) const
{
    uint32_t f = p & m_RedMask;
    return f == m_RedMask ? 255
                          : static_cast<uint32_t>((static_cast<uint64_t>(f >> m_RedBase) * m_RedScale) >> 16);
}
uint32_t UI_PixelFormat::GetGreen(uint32_t p) const
{
    uint32_t f = p & m_GreenMask;
    return f == m_GreenMask
               ? 255
               : static_cast<uint32_t>((static_cast<uint64_t>(f >> m_GreenBase) * m_GreenScale) >> 16);
}
uint32_t UI_PixelFormat::GetBlue(uint32_t p) const
{
    uint32_t f = p & m_BlueMask;
    return f == m_BlueMask
               ? 255
               : static_cast<uint32_t>((static_cast<uint64_t>(f >> m_BlueBase) * m_BlueScale) >> 16);
}
uint32_t UI_PixelFormat::GetAlpha(uint32_t p) const
{
    // Without this test a zero mask would match the full-field comparison, 0 == 0, and report 255.
    if (!m_AlphaMask)
        return 0;
    uint32_t f = p & m_AlphaMask;
    return f == m_AlphaMask
               ? 255
               : static_cast<uint32_t>((static_cast<uint64_t>(f >> m_AlphaBase) * m_AlphaScale) >> 16);
}

// Weight 0 gives the first colour and 256 the second, within the layout's precision. Larger
// weights are held at 256, since 256 - weight would wrap. Both products are cut separately, so
// mixing 255 with 255 at weight 128 gives 127 + 127 = 254. The result carries no alpha bits.
uint32_t UI_PixelFormat::BlendColor(uint32_t first, uint32_t second, uint32_t weight) const
{
    if (weight > 256)
        weight = 256;
    auto mix = [weight](uint32_t a, uint32_t b) { return ((a * (256 - weight)) >> 8) + ((b * weight) >> 8); };
    return Rgb(mix(GetRed(first), GetRed(second)), mix(GetGreen(first), GetGreen(second)),
               mix(GetBlue(first), GetBlue(second)));
}
