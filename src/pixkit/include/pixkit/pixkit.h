// pixkit: the 2D software graphics library. Surfaces in any RGB layout of 8, 16, 24 or 32 bits
// per pixel, row converters between layouts, clipped blitters (copy, alpha mask, translucent,
// additive, colour mix), lines, alpha masks, bitmap fonts, an FLI/FLC player and TGA/JPEG files.
//
// Conventions: operations that can fail return 1 for success and 0 for failure; nothing throws.
// Rectangles are {left, top, right, bottom} with right and bottom exclusive. Blend weights are in
// 256ths. The library keeps some process-wide state (the fast-path switch, palette lookup
// tables, the text buffer of the fonts, the line clipper's rectangle) and so serves one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PIXKIT_BUILDING)
#define PIXKIT_API __attribute__((visibility("default")))
#else
#define PIXKIT_API
#endif

class IFileStream; // resvault's stream

#ifndef VESK_HAVE_TAGRECT
#define VESK_HAVE_TAGRECT
struct tagRECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
#endif

#ifndef VESK_HAVE_TAGPALETTEENTRY
#define VESK_HAVE_TAGPALETTEENTRY
// red, green, blue and a fourth byte that the library uses as the entry's alpha
struct tagPALETTEENTRY
{
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};
#endif

// A system font made by UI_Font's rasteriser (a FreeType face found through fontconfig).
struct PXL_SystemFont;
typedef PXL_SystemFont* HFONT;

class UI_Surface;
class UI_AlphaMask;
class UI_PixelFormat;

// Converter: rewrites every pixel of the source format's surface into the destination format's
// surface (each format reaches its pixels through its owner). Destination first.
typedef void (*PXL_CONVERTOR)(UI_PixelFormat* dst, UI_PixelFormat* src);

// Predefined layouts (format codes)
enum : uint32_t
{
    PXL_FORMAT_PALETTE8 = 1,
    PXL_FORMAT_565 = 2,
    PXL_FORMAT_555 = 4,
    PXL_FORMAT_BGR24 = 8,  // bytes blue, green, red
    PXL_FORMAT_RGB24 = 16, // bytes red, green, blue
    PXL_FORMAT_BGRA32 = 32,
    PXL_FORMAT_RGBA32 = 64,
    PXL_FORMAT_ARGB32 = 128, // bytes alpha, red, green, blue
};

PIXKIT_API uint32_t PXL_GetVersion();
PIXKIT_API void PXL_SetUseMMX(int on);
PIXKIT_API int PXL_GetUseMMX();
PIXKIT_API void HSVtoRGB(float hue, float saturation, float value, unsigned char* red, unsigned char* green,
                         unsigned char* blue);
PIXKIT_API void RGBtoHSV(float red, float green, float blue, float* hue, float* saturation, float* value);
PIXKIT_API PXL_CONVERTOR PXL_FindConvertor(UI_PixelFormat* source, UI_PixelFormat* destination);

// ---------------------------------------------------------------------------------------------
// Pixel layout
// ---------------------------------------------------------------------------------------------
class PIXKIT_API UI_PixelFormat
{
public:
    UI_PixelFormat();
    UI_PixelFormat(const UI_PixelFormat& other);
    virtual ~UI_PixelFormat();
    UI_PixelFormat& operator=(const UI_PixelFormat& other);

    // Layout from a depth and masks. A non-palettised layout whose red, green or blue mask is
    // empty, or any of whose masks has more than 8 bits, is refused: the format becomes empty
    // (depth 0) and the result is 0.
    int Create(uint32_t depth, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    // A predefined layout; 0 for a code outside the table (depth and masks then unchanged).
    int Create(uint32_t code);
    void Init();
    void CreateGrayscalePalette();

    int operator==(const UI_PixelFormat& other) const;
    int operator!=(const UI_PixelFormat& other) const;

    uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) const;
    uint32_t Rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const;
    uint32_t GetRedF(uint32_t pixel) const;
    uint32_t GetGreenF(uint32_t pixel) const;
    uint32_t GetBlueF(uint32_t pixel) const;
    uint32_t GetAlphaF(uint32_t pixel) const;
    uint32_t GetRed(uint32_t pixel) const;
    uint32_t GetGreen(uint32_t pixel) const;
    uint32_t GetBlue(uint32_t pixel) const;
    uint32_t GetAlpha(uint32_t pixel) const;
    uint32_t BlendColor(uint32_t first, uint32_t second, uint32_t weight) const;

    uint32_t m_RedMask = 0, m_GreenMask = 0, m_BlueMask = 0, m_AlphaMask = 0;
    uint64_t m_MMXRedMask = 0, m_MMXGreenMask = 0, m_MMXBlueMask = 0;
    uint32_t m_FormatCode = 0;
    uint32_t m_RedBase = 0, m_GreenBase = 0, m_BlueBase = 0, m_AlphaBase = 0;
    int32_t m_RedLoss = 8, m_GreenLoss = 8, m_BlueLoss = 8, m_AlphaLoss = 8;
    uint32_t m_BitDepth = 0;
    UI_Surface* m_Owner = nullptr;
    tagPALETTEENTRY* m_Palette = nullptr;
    uint32_t m_RedScale = 0, m_GreenScale = 0, m_BlueScale = 0, m_AlphaScale = 0;

private:
    static uint32_t FindBase(uint32_t mask);
    static uint32_t FindBitCount(uint32_t mask);
};

// ---------------------------------------------------------------------------------------------
// Surface
// ---------------------------------------------------------------------------------------------
class PIXKIT_API UI_Surface
{
public:
    UI_Surface();
    // Copies duplicate the pixels, the palette and the alpha mask.
    UI_Surface(const UI_Surface& other);
    UI_Surface& operator=(const UI_Surface& other);
    virtual ~UI_Surface();

    void Release();
    int Create(UI_PixelFormat* format, uint32_t width, uint32_t height);
    int Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t red, uint32_t green, uint32_t blue,
               uint32_t alpha);
    int Create(int code, uint32_t width, uint32_t height);

    // Pixel access: the caller keeps x in 0..width - 1 and y in 0..height - 1.
    void PutPixel_8(int x, int y, uint8_t value);
    void PutPixel_16(int x, int y, uint16_t value);
    void PutPixel_24(int x, int y, uint32_t value);
    void PutPixel_32(int x, int y, uint32_t value);
    uint8_t GetPixel_8(int x, int y) const;
    uint16_t GetPixel_16(int x, int y) const;
    uint32_t GetPixel_24(int x, int y) const;
    uint32_t GetPixel_32(int x, int y) const;
    void PutPixel(int x, int y, uint32_t value);
    uint32_t GetPixel(int x, int y) const;
    uint8_t* CalcOffset_8(int x, int y) const;
    uint16_t* CalcOffset_16(int x, int y) const;
    uint8_t* CalcOffset_24(int x, int y) const; // first of the three bytes
    uint32_t* CalcOffset_32(int x, int y) const;
    uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) const;
    uint32_t Rgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) const;

    void FillRect(tagRECT& rect, uint32_t value);
    void FillRect(int x1, int y1, int x2, int y2, uint32_t value);
    void Clear(uint32_t value);

    // The clip view is kept inside the surface: it is intersected with (0, 0, width, height).
    void SetClipView(int left, int top, int right, int bottom);
    void SetClipView(tagRECT* rect);
    void SetTransp(int on) { m_Transp = on; }
    void SetColorKey(uint32_t key) { m_ColorKey = key; }

    // The surface owns the mask from then on; the mask it held before is deleted. A mask that
    // another surface held is taken from that surface.
    void SelectAlpha(UI_AlphaMask* mask);
    UI_AlphaMask* GetAlphaUI() const { return m_Alpha; }
    tagPALETTEENTRY* GetPalette() const { return m_Format.m_Palette; }
    void CreateAlpha();
    int LoadAlphaMask(const char* name);
    void UploadAlpha();
    void CreateAlphaFromSurface();

    // Reads a TGA or JPEG file; code -1 keeps the file's layout, else the surface is converted.
    int Load(const char* name, int code);

    // Conversion and colour adjustment
    int Convert(UI_PixelFormat& format);
    int Convert(int code);
    int ConvertToGrayscale();
    void HSV(float hue, float saturation, float value);

    // Copy blits. Every blit is a member of the source and clips to the destination's clip
    // view and to the source surface; the caller's rectangle gets the clipped left and top.
    void Draw(UI_Surface* dst, int x, int y, tagRECT& rect);
    void Draw(UI_Surface* dst, int x, int y);
    void DrawMMX(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawMMX(UI_Surface* dst, int x, int y);

    // Alpha-mask blits
    void DrawAlpha(UI_Surface* dst, int x, int y, tagRECT& rect, int optimized);
    void DrawAlpha(UI_Surface* dst, int x, int y, int optimized);
    void DrawAlphaBlend(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency, int optimized);
    void DrawAlphaBlend(UI_Surface* dst, int x, int y, uint32_t translucency, int optimized);

    // Translucent, additive and colour-mix blits
    void DrawBlend(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawBlend(UI_Surface* dst, int x, int y, uint32_t translucency);
    void DrawAdditiveBlend(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAdditiveBlend(UI_Surface* dst, int x, int y);
    void DrawColorMix(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount);
    void DrawColorMix(UI_Surface* dst, int x, int y, uint32_t color, uint32_t amount);

    // Lines (flags: 1 anti-aliased, 2 vertical span, 4 horizontal span)
    void DrawLine(int x1, int y1, int x2, int y2, uint32_t color, uint32_t flags);
    void DrawLineBlend(int x1, int y1, int x2, int y2, uint32_t color, uint32_t alpha, uint32_t flags);

    // Files
    int LoadTGA(const char* path);
    int SaveTGA(const char* path);
    int LoadJPG(const char* path);
    int SaveJPG(const char* path, int quality, int progressive);

    // The clipping rule shared by every blitter: cuts the blit at (x, y) to the destination's
    // clip view and the source rectangle to this surface, giving the w x h pixels that remain;
    // false when nothing remains or the surfaces differ in depth.
    bool ClipBlit(UI_Surface* dst, int& x, int& y, tagRECT& rect, int& w, int& h) const;

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_Pitch = 0;
    uint8_t* m_Pixels = nullptr;
    tagRECT m_ClipView = {0, 0, 0, 0};
    uint32_t m_ColorKey = 0;
    int m_Transp = 0;
    UI_AlphaMask* m_Alpha = nullptr;
    UI_PixelFormat m_Format;

protected:
    int LoadTGA(IFileStream* stream);
    int LoadJPG(IFileStream* stream);

    void DrawAlpha_8(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_16(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_24(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_32(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_16_Optimized(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlpha_16_Optimized_MMX(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAlphaTranslucent_8(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawAlphaTranslucent_16(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawAlphaTranslucent_24(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawAlphaTranslucent_32(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawAlphaTranslucent_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawAlphaTranslucent_16_Optimized(UI_Surface* dst, int x, int y, tagRECT& rect,
                                           uint32_t translucency);
    void DrawAlphaTranslucent_16_Optimized_MMX(UI_Surface* dst, int x, int y, tagRECT& rect,
                                               uint32_t translucency);

    void DrawTranslucent_8(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawTranslucent_16(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawTranslucent_24(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawTranslucent_32(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawTranslucent_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);
    void DrawTranslucentKey_16_MMX(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t translucency);

    void DrawAdditiveBlend_8(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAdditiveBlend_16(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAdditiveBlend_24(UI_Surface* dst, int x, int y, tagRECT& rect);
    void DrawAdditiveBlend_32(UI_Surface* dst, int x, int y, tagRECT& rect);

    void DrawColorMix_8(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount);
    void DrawColorMix_16(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount);
    void DrawColorMix_24(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount);
    void DrawColorMix_32(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color, uint32_t amount);
    void DrawColorMix_16_MMX_NoTrans(UI_Surface* dst, int x, int y, tagRECT& rect, uint32_t color,
                                     uint32_t amount);

private:
    friend class UI_AlphaMask;
    void DrawLineClipped(int x1, int y1, int x2, int y2, uint32_t color, bool antialias);
    void DrawSpan(int fixed, int a, int b, uint32_t color, bool vertical, bool blend, uint32_t alpha);
    void CopyFrom(const UI_Surface& other);
};

// ---------------------------------------------------------------------------------------------
// Alpha mask: one opacity byte per pixel of its owner surface
// ---------------------------------------------------------------------------------------------
class PIXKIT_API UI_AlphaMask
{
public:
    struct stOptimizeChunk
    {
        uint8_t kind; // 0 partial, 1 transparent, 2 opaque, 3 end marker
        int32_t length;
    };

    UI_AlphaMask();
    // Copies duplicate the bytes and the run table.
    UI_AlphaMask(const UI_AlphaMask& other);
    UI_AlphaMask& operator=(const UI_AlphaMask& other);
    virtual ~UI_AlphaMask();

    void Create(UI_Surface* surface, int zero);
    void Fill(unsigned char value);
    void FillRect(int x1, int y1, int x2, int y2, int value);
    void Blur(tagRECT& rect);
    void Blur();
    void AdjustIntensity(tagRECT& rect, float factor);
    void AdjustIntensity(float factor);
    void ColorKey(tagRECT& rect, uint32_t key);
    void ColorKey(uint32_t key);
    void AntiAlias(tagRECT& rect, uint32_t key);
    void AntiAlias(uint32_t key);
    void ColorIntensity(tagRECT& rect);
    void ColorIntensity();
    void Invert(tagRECT& rect);
    void Invert();
    void Optimize();
    int Load(const char* path);
    int Save(const char* path);

    uint8_t* m_Alpha = nullptr;
    stOptimizeChunk** m_Chunks = nullptr;
    UI_Surface* m_Owner = nullptr;
    uint32_t m_Width = 0; // size of the alpha bytes, taken from the owner at Create
    uint32_t m_Height = 0;
    uint32_t m_ChunkRows = 0;       // number of row lists in the run table
    UI_Surface* m_Holder = nullptr; // the surface that owns this mask as its alpha mask

private:
    void AddChunk(stOptimizeChunk* run, int& count, int& capacity, int& row);
    void FreeChunks();
    bool ClipRect(const tagRECT& in, int& l, int& t, int& r, int& b) const;
};

// ---------------------------------------------------------------------------------------------
// Bitmap font
// ---------------------------------------------------------------------------------------------
class PIXKIT_API UI_Font
{
public:
    struct stGlyph
    {
        uint8_t* m_Bitmap;
        int32_t m_Pitch;
        int32_t m_Rows;
        int32_t m_OriginX;
        int32_t m_OriginY;
        int32_t m_AdvanceX;
        int32_t m_AdvanceY;
    };

    UI_Font();
    UI_Font(const UI_Font& other);
    UI_Font& operator=(const UI_Font& other);
    virtual ~UI_Font();

    void Release();
    // style flags: 4 bold, 2 medium, 8 italic, 64 proof quality, 32 antialiased
    void Create(char* face, int width, int height, int flags);
    void Create(HFONT font);
    void Print(UI_Surface* dst, int x, int y, uint32_t color, char* text);
    void PrintBlend(UI_Surface* dst, int x, int y, uint32_t color, uint32_t alpha, char* text);
    void Printf(UI_Surface* dst, int x, int y, uint32_t color, char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void GetTextSize(int& width, int& height, char* format, ...) __attribute__((format(printf, 4, 5)));
    int Save(const char* path);
    int Load(const char* path);

    int32_t m_LineHeight = 0;
    int32_t m_SpaceWidth = 0;
    int32_t m_Ascent = 0;
    stGlyph m_Glyphs[256];

protected:
    HFONT MakeFont(char* face, int width, int height, int flags);
    static void DeleteFont(HFONT font);

    void DrawChar_8(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c);
    void DrawChar_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c);
    void DrawChar_16_MMX(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c);
    void DrawChar_24(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c);
    void DrawChar_32(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c);
    void DrawChar_Blend_8(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, uint32_t alpha);
    void DrawChar_Blend_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, uint32_t alpha);
    void DrawChar_Blend_MMX_16(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c,
                               uint32_t alpha);
    void DrawChar_Blend_24(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, uint32_t alpha);
    void DrawChar_Blend_32(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, uint32_t alpha);

private:
    void DrawText(UI_Surface* dst, int x, int y, uint32_t color, const char* text, bool blend,
                  uint32_t alpha);
    void DrawGlyph(UI_Surface* dst, int x, int y, uint32_t color, unsigned char c, bool blend, uint32_t alpha,
                   bool lanes);
    void Measure(const char* text, int& width, int& height) const;
};

// ---------------------------------------------------------------------------------------------
// FLI/FLC animation player: a surface that holds the current picture
// ---------------------------------------------------------------------------------------------
class PIXKIT_API UI_FlcDecoder : public UI_Surface
{
public:
    struct stChunk
    {
        uint32_t m_Size; // the chunk's size field
        uint32_t m_Type;
        uint8_t* m_Data;     // 6 bytes after the start of the chunk
        uint32_t m_DataSize; // bytes of data inside the frame
    };
    struct stFrame
    {
        uint8_t* m_Data;
        uint32_t m_Size;
        uint16_t m_ChunkCount;
        stChunk* m_Chunks;
    };

    UI_FlcDecoder();
    UI_FlcDecoder(const UI_FlcDecoder&) = delete;
    UI_FlcDecoder& operator=(const UI_FlcDecoder&) = delete;
    virtual ~UI_FlcDecoder();

    void Delete();
    tagPALETTEENTRY* GetPaletteFlc();
    int Load(const char* name, int code);
    void UpdateFrames();

    uint8_t m_Header[128];
    stFrame* m_Frames = nullptr;
    uint32_t m_FrameCount = 0;
    tagPALETTEENTRY m_OwnPalette[256];
    uint8_t m_ColorCache[256][8];
    float m_Position = 0.0f;
    float m_Rate = 0.0f;
    uint32_t m_FrameIndex = 0xFFFFFFFFu;
    uint32_t m_LastTime = 0;
    uint32_t m_Delay = 0;

protected:
    // UpdateFrames at the given millisecond clock reading.
    void UpdateFramesAt(uint32_t now);
    void DecodeFrame(uint32_t index);
    // Loads from a block of file contents (the whole file).
    int LoadFromMemory(const uint8_t* data, uint32_t size, int code);

    void ProcessFLC_COLOR256(const uint8_t* data, uint32_t size, int sixBit);
    void ProcessFLC_BRUN_8(const uint8_t* data, uint32_t size);
    void ProcessFLC_BRUN_16(const uint8_t* data, uint32_t size);
    void ProcessFLC_BRUN_32(const uint8_t* data, uint32_t size);
    void ProcessFLC_BRUN_PALETTE(const uint8_t* data, uint32_t size);
    void ProcessFLC_SS2_8(const uint8_t* data, uint32_t size);
    void ProcessFLC_SS2_16(const uint8_t* data, uint32_t size);
    void ProcessFLC_SS2_32(const uint8_t* data, uint32_t size);
    void ProcessFLC_SS2_PALETTE(const uint8_t* data, uint32_t size);
    void ProcessFLC_LC_8(const uint8_t* data, uint32_t size);
    void ProcessFLC_LC_16(const uint8_t* data, uint32_t size);
    void ProcessFLC_LC_32(const uint8_t* data, uint32_t size);
    void ProcessFLC_LC_PALETTE(const uint8_t* data, uint32_t size);

private:
    template <int Mode> void Brun(const uint8_t* data, uint32_t size);
    template <int Mode> void Ss2(const uint8_t* data, uint32_t size);
    template <int Mode> void Lc(const uint8_t* data, uint32_t size);
    template <int Mode> void CopyChunk(const uint8_t* data, uint32_t size);
    template <int Mode> void Put(uint32_t x, uint32_t y, uint8_t index);
};
