// Bitmap fonts: the metrics file and the font texture.
#include "UI/Font.h"

#include <cstring>
#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

uint16_t U16(const uint8_t* p)
{
    // Built from single bytes, low byte first, so p needs no alignment and the host's byte order
    // does not matter.
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float F32(const uint8_t* p)
{
    const uint32_t bits = U32(p);
    float f;
    // Copying the bits avoids the aliasing violation of reading an integer through a float
    // pointer.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Skips one NUL-terminated name string; false when it has no NUL within its 256 bytes.
bool SkipName(const uint8_t* data, uint32_t size, uint32_t& at)
{
    // On success at moves just past the NUL and so cannot exceed size; on failure it stays put.
    // ReadMetrics relies on this when it subtracts at from size.
    for (uint32_t i = 0; i <= Font::kMaxNameLength; ++i)
    {
        if (at + i >= size)
            return false;
        if (data[at + i] == 0)
        {
            at += i + 1;
            return true;
        }
    }
    return false;
}

} // namespace

Font::~Font()
{
    Unload();
}

// Works on an empty or half-loaded font too, which is how the failure paths of Load use it.
void Font::Unload()
{
    if (m_FontTexture != nullptr)
        m_FontTexture->Release();
    m_FontTexture = nullptr;
    delete[] m_arChars;
    m_arChars = nullptr;
    m_FontName = "";
}

bool Font::ReadMetrics(const uint8_t* data, uint32_t size, const char* name)
{
    // The size is tested first, so the data pointer of an empty image is not read.
    if (size < 4 || U32(data) != kMagic)
        return false;
    uint32_t at = 4;
    if (!SkipName(data, size, at) || !SkipName(data, size, at))
    {
        LogPrintf("WARNING: Font '%s': a name without its end in 256 bytes", name);
        return false;
    }
    const uint32_t records = (kNumChars - kFirstStoredChar) * kRecordSize;
    // One check covers the two header fields and all the records, so the loop below reads without
    // testing bounds.
    if (size - at < 8 + records)
    {
        LogPrintf("WARNING: Font '%s': the file ends before its character records", name);
        return false;
    }
    m_LineHeight = int32_t(U32(data + at));
    m_Baseline = int32_t(U32(data + at + 4));
    at += 8;
    m_arChars = new FontChar[kNumChars];
    std::memset(m_arChars, 0, sizeof(FontChar) * kNumChars);
    // Characters below kFirstStoredChar have no record and keep the zeros set above.
    for (uint32_t c = kFirstStoredChar; c < kNumChars; ++c, at += kRecordSize)
    {
        const uint8_t* r = data + at;
        FontChar& ch = m_arChars[c];
        ch.m_Width = U16(r);
        ch.m_Height = U16(r + 2);
        ch.m_OffsetX = int16_t(U16(r + 4));
        // The subtraction wraps in 16 bits and is then read as signed: a stored 5 with a baseline
        // of 20 gives 65521, which becomes -15.
        ch.m_OffsetY = int16_t(uint16_t(U16(r + 6) - uint16_t(m_Baseline)));
        ch.m_Advance = int16_t(U16(r + 8));
        ch.m_ULeft = F32(r + 12);
        ch.m_VTop = F32(r + 16);
        ch.m_URight = F32(r + 20);
        ch.m_VBottom = F32(r + 24);
    }
    return true;
}

bool Font::Load(const char* strFont, const char* strFontTexture)
{
    VESK_ASSERT(strFont);
    VESK_ASSERT(strFontTexture);
    if (strFont == nullptr || strFontTexture == nullptr)
        return false;
    // A loaded font is given up before the new one is tried, so a failed load leaves no characters
    // or texture behind.
    if (m_arChars != nullptr || m_FontTexture != nullptr)
        Unload();

    IFileStream* file = VFS_OpenFile(strFont, 1);
    if (file == nullptr)
    {
        LogPrintf("WARNING: Can't load font '%s'", strFont);
        return false;
    }
    std::vector<uint8_t> image(file->GetSize());
    // An empty file counts as read here and is then refused by ReadMetrics.
    const bool read = image.empty() || file->Read(image.data(), uint32_t(image.size())) != 0;
    VFS_CloseFile(file);
    if (!read || !ReadMetrics(image.data(), uint32_t(image.size()), strFont))
    {
        Unload();
        return false;
    }

    VESK_ASSERT(g_pRenderSg);
    if (g_pRenderSg != nullptr)
    {
        uint32_t mips = 0, maxSize = 0;
        // The options belong to the shared render server, so they are saved, set to 0 for this one
        // texture and put back right after, whether or not the texture was made.
        g_pRenderSg->GetTextureOption(RenderServer::TO_FULL_MIPS, &mips);
        g_pRenderSg->GetTextureOption(RenderServer::TO_MAX_SIZE, &maxSize);
        g_pRenderSg->SetTextureOption(RenderServer::TO_FULL_MIPS, 0);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MAX_SIZE, 0);
        m_FontTexture = g_pRenderSg->CreateTexture(strFontTexture);
        g_pRenderSg->SetTextureOption(RenderServer::TO_FULL_MIPS, mips);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MAX_SIZE, maxSize);
    }
    if (m_FontTexture == nullptr)
    {
        LogPrintf("Font(%s): Can't load texture %s", strFont, strFontTexture);
        Unload();
        return false;
    }
    m_FontName = strFont;
    return true;
}

} // namespace Vesk
