// The render server's texture cache: textures shared by resolved path, loaded with the options of
// their names and the server's loading options, held across reloads, listed, and swept for leaks
// when the server goes.
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace Vesk
{

namespace
{

constexpr size_t kMaxValue = 62;

// The value of an option whose name starts at `at`: after the first '=' that follows the name,
// leading spaces skipped, up to ',', ' ', '>' or the end. False (an error) without one.
bool ReadParameter(const char* at, const char* name, const char* reader, char (&value)[kMaxValue + 1])
{
    value[0] = '\0';
    const char* p = std::strchr(at + std::strlen(name), '=');
    if (p != nullptr)
    {
        ++p;
        while (*p == ' ')
            ++p;
        size_t n = 0;
        for (; *p != '\0' && *p != ',' && *p != ' ' && *p != '>'; ++p)
        {
            if (n >= kMaxValue)
            {
                VESK_ASSERT_TEXT(n < kMaxValue, "p < 63");
                break;
            }
            value[n++] = *p;
        }
        value[n] = '\0';
        if (n != 0)
            return true;
    }
    LogError("%s: Invalid parameter <%s>", reader, at);
    return false;
}

// 0 for "full", 1 for "none", else the number plus 1; -1 when the value is broken.
int32_t GetMipsParameter(const char* at, const char* name)
{
    char value[kMaxValue + 1];
    if (!ReadParameter(at, name, "GetMipsParameter", value))
        return -1;
    if (!strcasecmp(value, "full"))
        return 0;
    if (!strcasecmp(value, "none"))
        return 1;
    const long number = std::strtol(value, nullptr, 10);
    return int32_t(std::clamp<long>(number, 0, 0xFFFE)) + 1;
}

// False for "false" and "0", true otherwise; -1 when the value is broken.
int32_t GetBoolParameter(const char* at, const char* name)
{
    char value[kMaxValue + 1];
    if (!ReadParameter(at, name, "GetBoolParameter", value))
        return -1;
    return !strcasecmp(value, "false") || !std::strcmp(value, "0") ? 0 : 1;
}

} // namespace

void ReadTextureOptions(const char* options, TextureLoadOptions& o)
{
    if (options == nullptr)
        return;
    if (const char* at = std::strstr(options, "mips"))
    {
        if (const int32_t mips = GetMipsParameter(at, "mips"); mips >= 0)
            o.mipLevels = uint16_t(mips);
    }
    else if (const char* at = std::strstr(options, "frames"))
    {
        if (const int32_t frames = GetMipsParameter(at, "frames"); frames >= 0)
            o.frames = frames - 1;
        if (o.frames > TextureLoadOptions::kMaxFrames)
        {
            LogPrintf("WARNING: Texture sequence of %d frames cut to %d", o.frames,
                      TextureLoadOptions::kMaxFrames);
            o.frames = TextureLoadOptions::kMaxFrames;
        }
    }
    if (const char* at = std::strstr(options, "bit32"))
        if (const int32_t bit32 = GetBoolParameter(at, "bit32"); bit32 >= 0)
            o.sixteenBit = bit32 == 0;
    if (const char* at = std::strstr(options, "cube"))
    {
        if (const int32_t cube = GetBoolParameter(at, "cube"); cube >= 0)
            o.cube = cube != 0;
    }
    else if (const char* at = std::strstr(options, "volume"))
        if (const int32_t volume = GetBoolParameter(at, "volume"); volume >= 0)
            o.volume = volume != 0;
}

Texture* RenderServer::FindTexture(const char* resolvedPath)
{
    if (resolvedPath == nullptr)
        return nullptr;
    // The name hash over a counted loop (which the compiler vectorises); only names of the same
    // hash and length are compared, exactly first (the usual spelling) and then without case.
    const uint32_t length = uint32_t(std::strlen(resolvedPath));
    uint32_t hash = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        const uint32_t c = uint8_t(resolvedPath[i]);
        hash += (c - ((c - 'a' < 26u) ? 32u : 0u)) * (i + 1);
    }
    for (ListClass* node = m_Textures.GetList(int32_t(hash & 15)).m_Head; node != nullptr;
         node = node->m_Next)
    {
        auto* t = static_cast<Texture*>(node);
        if (t->m_NameHash == hash && t->m_Name.Length() == length &&
            (std::memcmp(t->m_Name.Get(), resolvedPath, length) == 0 ||
             faststricmp(t->m_Name.Get(), resolvedPath)))
            return t;
    }
    return nullptr;
}

Texture* RenderServer::CreateTexture(const char* strName)
{
    VESK_ASSERT(strName);
    if (strName == nullptr)
        return nullptr;
    // "path<options>": the path is the part before '<' (of a copy cut to 255 characters).
    char path[256];
    const char* name = strName;
    const char* options = nullptr;
    if (const char* open = std::strchr(strName, '<'))
    {
        const size_t length = std::min<size_t>(size_t(open - strName), sizeof(path) - 1);
        std::memcpy(path, strName, length);
        path[length] = '\0';
        name = path;
        options = open + 1;
    }
    // Names come from data: they stay inside the data roots (a refusal reads as a missing file).
    if (!VFS_IsSafeName(name))
    {
        LogPrintf("WARNING: Can't open texture: %s", name);
        return nullptr;
    }
    BufString<32, 0> resolved;
    RenderServer::ResolveName(name, resolved);
    if (Texture* cached = FindTexture(resolved.Get()))
    {
        cached->AddRef();
        return cached;
    }

    TextureLoadOptions o;
    o.mipLevels = m_TextureMipLevels;
    o.sixteenBit = m_TextureForce16Bit != 0;
    ReadTextureOptions(options, o);
    const bool convert = m_TextureConvert != 0;
    const uint16_t maxSize = uint16_t(std::min<uint32_t>(m_TextureMaxSize, 0xFFFF));
    Texture* texture = nullptr;
    if (o.cube)
    {
        auto* cube = VESK_NEW("RenderServer::CreateTexture") TextureCUBE;
        if (!cube->CreateFromFile(resolved.Get(), convert, o.sixteenBit, maxSize, o.mipLevels))
        {
            VESK_DELETE("RenderServer::CreateTexture", cube);
            return nullptr;
        }
        texture = cube;
    }
    else if (o.volume)
    {
        auto* volume = VESK_NEW("RenderServer::CreateTexture") TextureVolume;
        if (!volume->CreateFromFile(resolved.Get(), convert, o.sixteenBit, maxSize, o.mipLevels))
        {
            VESK_DELETE("RenderServer::CreateTexture", volume);
            return nullptr;
        }
        texture = volume;
    }
    else
    {
        // A ".bmp" normal map may have a two-channel twin with the extension "3dc".
        const char* dot = std::strrchr(resolved.Get(), '.');
        if ((m_Flags & RSF_3DC_TEXTURES) && dot != nullptr && !strncasecmp(dot + 1, "bmp", 3) &&
            size_t(dot - resolved.Get()) + 4 <= 511)
        {
            const std::string twin = std::string(resolved.Get(), size_t(dot - resolved.Get()) + 1) + "3dc";
            auto* normals = VESK_NEW("RenderServer::CreateTexture") Texture2D;
            if (normals->CreateFromFile(twin.c_str(), convert, o.sixteenBit, maxSize, o.mipLevels))
            {
                normals->m_Flags |= Texture::TF_3DC;
                texture = normals;
            }
            else
                VESK_DELETE("RenderServer::CreateTexture", normals);
        }
        if (texture == nullptr && o.frames > 1)
        {
            auto* anim = VESK_NEW("RenderServer::CreateTexture") TextureAnim;
            if (!anim->CreateFromFile(resolved.Get(), uint32_t(o.frames)))
            {
                VESK_DELETE("RenderServer::CreateTexture", anim);
                return nullptr;
            }
            texture = anim;
        }
        else if (texture == nullptr)
        {
            auto* plain = VESK_NEW("RenderServer::CreateTexture") Texture2D;
            if (!plain->CreateFromFile(resolved.Get(), convert, o.sixteenBit, maxSize, o.mipLevels))
            {
                VESK_DELETE("RenderServer::CreateTexture", plain);
                return nullptr;
            }
            texture = plain;
        }
    }
    texture->SetName(resolved.Get());
    texture->m_Flags |= Texture::TF_CACHED;
    m_Textures.Add(texture);
    return texture;
}

void RenderServer::SetTextureOption(uint32_t kind, uint32_t value)
{
    switch (kind)
    {
    case TO_KEEP_32BIT:
        m_TextureForce16Bit = value == 0 ? 1 : 0;
        break;
    case TO_KEEP_FORMATS:
        m_TextureConvert = value == 0 ? 1 : 0;
        break;
    case TO_FULL_MIPS:
        m_TextureMipLevels = value != 0 ? 0 : 1;
        break;
    case TO_MIP_LEVELS:
        m_TextureMipLevels = uint16_t(value);
        break;
    case TO_MAX_SIZE:
        m_TextureMaxSize = value;
        break;
    case TO_SCALE_LIMIT:
        m_TextureScaleLimit = uint16_t(value);
        break;
    default:
        break;
    }
}

void RenderServer::GetTextureOption(uint32_t kind, uint32_t* value) const
{
    VESK_ASSERT(value);
    if (value == nullptr)
        return;
    switch (kind)
    {
    case TO_KEEP_32BIT:
        *value = m_TextureForce16Bit ? 0 : 1;
        break;
    case TO_KEEP_FORMATS:
        *value = m_TextureConvert ? 0 : 1;
        break;
    case TO_FULL_MIPS:
        *value = m_TextureMipLevels != 1 ? 1 : 0;
        break;
    case TO_MIP_LEVELS:
        *value = m_TextureMipLevels;
        break;
    case TO_MAX_SIZE:
        *value = m_TextureMaxSize;
        break;
    case TO_SCALE_LIMIT:
        *value = m_TextureScaleLimit;
        break;
    default:
        break;
    }
}

void RenderServer::RemoveTexture(Texture* t)
{
    VESK_ASSERT(t);
    // During the leak sweep the textures the sweep deletes are already out of their buckets;
    // a texture that one of them releases (a frame of a sequence) still takes itself out.
    if (t == nullptr || !(t->m_Flags & Texture::TF_CACHED))
        return;
    m_Textures.Remove(t);
    t->m_Flags &= ~Texture::TF_CACHED;
}

void RenderServer::HoldAllTextures()
{
    for (HashList<Texture, 16>::Iterator it(m_Textures); !it.End(); it.Next())
        if (!(it->m_Flags & Texture::TF_HELD))
        {
            it->AddRef();
            it->m_Flags |= Texture::TF_HELD;
        }
}

void RenderServer::ReleaseHeldTextures()
{
    HashList<Texture, 16>::Iterator it(m_Textures);
    while (!it.End())
    {
        Texture* t = it.Get();
        it.Next();
        if (t->m_Flags & Texture::TF_HELD)
        {
            t->m_Flags &= ~Texture::TF_HELD;
            t->Release();
        }
    }
}

void RenderServer::PrintTextureList(OutputDevice* out)
{
    if (m_pd3dDevice == nullptr || out == nullptr)
        return;
    out->Print("Textures list:");
    out->Print("---------------------------------");
    int32_t n = 1;
    for (HashList<Texture, 16>::Iterator it(m_Textures); !it.End(); it.Next())
        out->Printf("%d. %s : ref(%d) (%d bytes)", n++, it->GetName(), it->GetRef() + 1, 0);
    out->Printf("Used by bmp/tga: %d bytes", 0);
    out->Print("---------------------------------");
}

void RenderServer::SweepTextureLeaks()
{
    m_Flags |= RSF_SWEEPING_TEXTURES;
    // Sequences first: they give their frames back, which leave the cache with them.
    for (const bool sequences : {true, false})
        for (int32_t b = 0; b < 16; ++b)
        {
            ListClassContainer& bucket = m_Textures.GetList(b);
            ListClass* node = bucket.m_Head;
            while (node != nullptr)
            {
                auto* t = static_cast<Texture*>(node);
                if ((t->GetTextureType() == TEXTURE_ANIM) != sequences)
                {
                    node = node->m_Next;
                    continue;
                }
                bucket.Remove(t);
                t->m_Flags &= ~Texture::TF_CACHED;
                LogPrintf("WARNING: Texture leak found '%s'", t->GetName());
                t->m_RefCount = 0;
                VESK_DELETE("RenderServer::SweepTextureLeaks", t);
                // A deleted sequence may have taken other textures of this bucket with it.
                node = bucket.m_Head;
            }
        }
    m_Textures.Clear();
    m_Flags &= ~RSF_SWEEPING_TEXTURES;
}

} // namespace Vesk
