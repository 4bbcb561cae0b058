// The render server's texture cache: textures shared by resolved path, loaded with the options of
// their names and the server's loading options, held across reloads, listed, and swept for leaks
// when the server goes.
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

enum class ParameterRead
{
    Whole,
    Long,    // cut to kMaxValue characters
    Missing, // no '=' after the name, or nothing after it
};

// The value of an option whose name starts at `at`: after the first '=' that follows the name,
// leading spaces skipped, up to ',', ' ', '>' or the end.
ParameterRead ScanParameter(const char* at, const char* name, char (&value)[kMaxValue + 1])
{
    value[0] = '\0';
    const char* p = std::strchr(at + std::strlen(name), '=');
    if (p == nullptr)
        return ParameterRead::Missing;
    ++p;
    while (*p == ' ')
        ++p;
    size_t n = 0;
    for (; *p != '\0' && *p != ',' && *p != ' ' && *p != '>'; ++p)
    {
        if (n >= kMaxValue)
        {
            value[n] = '\0';
            return ParameterRead::Long;
        }
        value[n++] = *p;
    }
    value[n] = '\0';
    return n != 0 ? ParameterRead::Whole : ParameterRead::Missing;
}

// The option's value, with a warning when it is cut or missing; false without one, the option
// then left at its default. A texture's name comes from model and material files: one broken
// option costs that texture its option, not the game.
bool ReadParameter(const char* at, const char* name, const char* reader, char (&value)[kMaxValue + 1])
{
    const ParameterRead read = ScanParameter(at, name, value);
    if (read == ParameterRead::Long)
        LogPrintf("WARNING: %s: parameter <%s> cut to %d characters", reader, name, int(kMaxValue));
    if (read != ParameterRead::Missing)
        return true;
    LogPrintf("WARNING: %s: Invalid parameter <%s>", reader, at);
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

bool TextureOptionsReadable(const char* name)
{
    const char* options = name != nullptr ? std::strchr(name, '<') : nullptr;
    if (options == nullptr)
        return true;
    ++options;
    char value[kMaxValue + 1];
    const auto whole = [&](const char* option)
    {
        const char* at = std::strstr(options, option);
        return at == nullptr || ScanParameter(at, option, value) == ParameterRead::Whole;
    };
    // The options the reader takes, in its order of precedence.
    const bool counts = std::strstr(options, "mips") != nullptr ? whole("mips") : whole("frames");
    const bool shape = std::strstr(options, "cube") != nullptr ? whole("cube") : whole("volume");
    return counts && shape && whole("bit32");
}

namespace
{

// The letters a to z as A to Z, every other byte as it is: the case rule of the cache's names.
inline uint32_t FoldCase(uint32_t c)
{
    return c - ((c - 'a' < 26u) ? 32u : 0u);
}

// Whether a file the loader may open is there (on disk, in an archive or in memory).
bool TwinExists(const char* path)
{
    IFileStream* stream = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    VFS_CloseFile(stream);
    return true;
}

bool EqualNoCase(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (FoldCase(uint8_t(a[i])) != FoldCase(uint8_t(b[i])))
            return false;
    return true;
}

// Whether two short texts are equal: eight bytes at a time, the last eight read again in place of a
// shorter rest (the texts here are mostly under 32 characters, where the library call costs more
// than the compare).
inline bool SameText(const char* a, const char* b, uint32_t length)
{
    if (length < 8)
    {
        for (uint32_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    uint64_t x, y;
    for (uint32_t at = 0; at + 8 <= length; at += 8)
    {
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y)
            return false;
    }
    std::memcpy(&x, a + length - 8, 8);
    std::memcpy(&y, b + length - 8, 8);
    return x == y;
}

// The engine's name hash, sum of toupper(c) x (i + 1), of `length` characters that stand at
// `position` in the name, continued from `hash`. Eight characters at a time as one 64-bit word:
// the letters are folded, then the byte sum and the byte sum weighted by place are taken with
// multiplications over 16-bit lanes (no lane carries into the next for eight bytes).
inline uint32_t ContinueNameHash(uint32_t hash, uint32_t position, const char* text, uint32_t length)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
    // The weights 3, 2, 1, 0 of the lanes, read in the top lane of the product.
    constexpr uint64_t kLaneWeights = 0x0000000100020003ull;
    auto word = [&](uint64_t w, uint32_t at)
    {
        // 0x80 in each byte from 'a' to 'z' (bytes from 0x80 never), then 0x20 off those bytes.
        const uint64_t low = w & (kOnes * 0x7F);
        const uint64_t letters = (kOnes * (127 + 'z' + 1) - low) & ~w & (low + kOnes * (127 - ('a' - 1))) & (kOnes * 0x80);
        w -= letters >> 2;
        const uint64_t even = w & kLanes;
        const uint64_t odd = (w >> 8) & kLanes;
        const uint64_t pairs = even + odd;
        const uint32_t sum = uint32_t((pairs * kLaneOnes) >> 48);
        const uint32_t placed = 2 * uint32_t((pairs * kLaneWeights) >> 48) + uint32_t((odd * kLaneOnes) >> 48);
        hash += (position + at + 1) * sum + placed;
    };
    uint32_t at = 0;
    for (; at + 8 <= length; at += 8)
    {
        uint64_t w;
        std::memcpy(&w, text + at, 8);
        word(w, at);
    }
    if (at == length)
        return hash;
    if (length >= 8)
    {
        // The last eight characters, shifted so that only those not yet counted are left.
        uint64_t w;
        std::memcpy(&w, text + length - 8, 8);
        word(w >> (8 * (8 - (length - at))), at);
        return hash;
    }
    for (; at < length; ++at)
        hash += FoldCase(uint8_t(text[at])) * (position + at + 1);
    return hash;
}

} // namespace

Texture* RenderServer::FindTexture(const char* folder, uint32_t folderLength, const char* rest, uint32_t restLength,
                                   uint32_t hash, bool* exact)
{
    if (m_TextureIndexUsed == 0)
        return nullptr;
    const uint32_t length = folderLength + restLength;
    // Only names of the same hash and length are compared, exactly first (the usual spelling)
    // and then without case.
    const uint32_t mask = uint32_t(m_TextureIndex.size()) - 1;
    for (uint32_t i = TextureSlotOf(hash);; i = (i + 1) & mask)
    {
        const TextureSlot& slot = m_TextureIndex[i];
        if (slot.texture == nullptr)
            return nullptr;
        if (slot.hash != hash || slot.length != length)
            continue;
        const char* name = slot.texture->m_Name.Get();
        const bool same = std::memcmp(name, folder, folderLength) == 0 &&
                          std::memcmp(name + folderLength, rest, restLength) == 0;
        if (same ||
            (EqualNoCase(name, folder, folderLength) && EqualNoCase(name + folderLength, rest, restLength)))
        {
            if (exact != nullptr)
                *exact = same;
            return slot.texture;
        }
    }
}

void RenderServer::IndexTexture(Texture* t)
{
    if ((m_TextureIndexUsed + 1) * 2 > m_TextureIndex.size())
    {
        std::vector<TextureSlot> old(std::max<size_t>(16, m_TextureIndex.size() * 2));
        old.swap(m_TextureIndex);
        m_TextureIndexShift = 32 - uint32_t(__builtin_ctzll(m_TextureIndex.size()));
        m_TextureIndexUsed = 0;
        for (const TextureSlot& slot : old)
            if (slot.texture != nullptr)
                IndexTexture(slot.texture);
    }
    const uint32_t mask = uint32_t(m_TextureIndex.size()) - 1;
    uint32_t i = TextureSlotOf(t->m_NameHash);
    while (m_TextureIndex[i].texture != nullptr)
        i = (i + 1) & mask;
    m_TextureIndex[i] = {t->m_NameHash, t->m_Name.Length(), t};
    ++m_TextureIndexUsed;
}

void RenderServer::UnindexTexture(Texture* t)
{
    if (m_TextureIndexUsed == 0)
        return;
    const uint32_t mask = uint32_t(m_TextureIndex.size()) - 1;
    uint32_t i = TextureSlotOf(t->m_NameHash);
    while (m_TextureIndex[i].texture != t)
    {
        if (m_TextureIndex[i].texture == nullptr)
            return;
        i = (i + 1) & mask;
    }
    // The slots after it move back over the hole while their home slot allows it, so that no probe
    // stops short of them.
    for (uint32_t j = (i + 1) & mask; m_TextureIndex[j].texture != nullptr; j = (j + 1) & mask)
    {
        const uint32_t home = TextureSlotOf(m_TextureIndex[j].hash);
        // The entry may fill the hole when its home does not lie in (hole, j], cyclically.
        if (((j - home) & mask) >= ((j - i) & mask))
        {
            m_TextureIndex[i] = m_TextureIndex[j];
            i = j;
        }
    }
    m_TextureIndex[i] = {};
    --m_TextureIndexUsed;
}

Texture* RenderServer::FindTexture(const char* resolvedPath)
{
    if (resolvedPath == nullptr)
        return nullptr;
    const uint32_t length = uint32_t(std::strlen(resolvedPath));
    return FindTexture("", 0, resolvedPath, length, ContinueNameHash(0, 0, resolvedPath, length), nullptr);
}

const RenderServer::TextureRoot& RenderServer::ResolveTextureRoot(const char* name, uint32_t colon)
{
    const uint32_t stamp = RootServer::GetRootPathsStamp();
    const uint32_t keyLength = colon + 1;
    for (const TextureRoot& root : m_TextureRoots)
        if (root.stamp == stamp && root.keyLength == keyLength && SameText(root.key, name, keyLength))
            return root;
    // A text too long to keep takes the last entry each time.
    TextureRoot& root = keyLength <= sizeof(root.key) ? m_TextureRoots[m_NextTextureRoot++ % 4] : m_TextureRoots[3];
    const char* folder = nullptr;
    root.serial = ++m_TextureRootSerial;
    root.restAt = uint32_t(g_opServerSingleton->SplitPath(name, &folder) - name);
    root.folder = folder != nullptr ? folder : "";
    root.folderLength = uint32_t(std::strlen(root.folder));
    root.folderHash = ContinueNameHash(0, 0, root.folder, root.folderLength);
    if (keyLength <= sizeof(root.key))
    {
        std::memcpy(root.key, name, keyLength);
        root.keyLength = keyLength;
        root.stamp = stamp;
    }
    else
        root.stamp = 0;
    return root;
}

Texture* RenderServer::CreateTexture(const char* strName)
{
    VESK_ASSERT(strName);
    if (strName == nullptr)
        return nullptr;
    // "path<options>": the path is the part before '<', cut to 255 characters.
    const char* open = std::strchr(strName, '<');
    constexpr size_t kMaxPath = 255;
    const size_t nameLength =
        open != nullptr ? std::min<size_t>(size_t(open - strName), kMaxPath) : std::strlen(strName);
    // The path as the root server resolves it: the root's folder and the rest of the name (only a
    // colon of the path names a root).
    const char* folder = "";
    uint32_t folderLength = 0;
    uint32_t hash = 0;
    uint32_t prefixLength = 0;
    uint64_t root = 0;
    if (g_opServerSingleton != nullptr)
        if (const void* colon = std::memchr(strName, ':', nameLength))
        {
            const TextureRoot& r = ResolveTextureRoot(strName, uint32_t(static_cast<const char*>(colon) - strName));
            folder = r.folder;
            folderLength = r.folderLength;
            hash = r.folderHash;
            prefixLength = r.restAt;
            root = r.serial;
        }
    const char* rest = strName + prefixLength;
    const uint32_t restLength = uint32_t(nameLength - prefixLength);
    hash = ContinueNameHash(hash, folderLength, rest, restLength);

    // Names come from data: they stay inside the data roots (a refusal reads as a missing file).
    // The check depends on the text and the separator only, so the request a texture last passed it
    // with is not checked again: the same resolution of the same text before the rest, and the
    // rest spelled exactly as the name after the folder (which that resolution put there).
    const char separator = VFS_GetPathSpliter();
    const uint32_t length = folderLength + restLength;
    const uint32_t mask = uint32_t(m_TextureIndex.size()) - 1;
    if (m_TextureIndexUsed != 0)
        for (uint32_t i = TextureSlotOf(hash); m_TextureIndex[i].texture != nullptr; i = (i + 1) & mask)
        {
            const TextureSlot& slot = m_TextureIndex[i];
            Texture* t = slot.texture;
            if (slot.hash == hash && slot.length == length && t->m_Checked.root == root &&
                t->m_Checked.separator == separator &&
                SameText(t->m_Name.Get() + folderLength, rest, restLength))
            {
                t->AddRef();
                return t;
            }
        }
    bool exact = false;
    Texture* cached = FindTexture(folder, folderLength, rest, restLength, hash, &exact);
    char path[kMaxPath + 1];
    const char* name = strName;
    if (open != nullptr)
    {
        std::memcpy(path, strName, nameLength);
        path[nameLength] = '\0';
        name = path;
    }
    if (!VFS_IsSafeName(name))
    {
        LogPrintf("WARNING: Can't open texture: %s", name);
        return nullptr;
    }
    if (cached != nullptr)
    {
        if (exact)
            cached->m_Checked = {root, separator};
        cached->AddRef();
        return cached;
    }

    // The path itself (its rest ends where the copy does).
    BufString<32, 0> resolved(folder, folderLength);
    resolved.Append(name + prefixLength);
    TextureLoadOptions o;
    o.mipLevels = m_TextureMipLevels;
    o.sixteenBit = m_TextureForce16Bit != 0;
    ReadTextureOptions(open != nullptr ? open + 1 : nullptr, o);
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
        // A ".bmp" normal map may have a two-channel twin with the extension "3dc" (one that is
        // not there is no fault: the bitmap loads without a word).
        const char* dot = std::strrchr(resolved.Get(), '.');
        const std::string twin = dot != nullptr ? std::string(resolved.Get(), size_t(dot - resolved.Get()) + 1) + "3dc"
                                                : std::string();
        if ((m_Flags & RSF_3DC_TEXTURES) && dot != nullptr && !strncasecmp(dot + 1, "bmp", 3) &&
            size_t(dot - resolved.Get()) + 4 <= 511 && TwinExists(twin.c_str()))
        {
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
    texture->m_Checked = {root, separator};
    texture->m_Flags |= Texture::TF_CACHED;
    m_Textures.Add(texture);
    IndexTexture(texture);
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
    UnindexTexture(t);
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
                UnindexTexture(t);
                t->m_Flags &= ~Texture::TF_CACHED;
                LogPrintf("WARNING: Texture leak found '%s'", t->GetName());
                t->m_RefCount = 0;
                VESK_DELETE("RenderServer::SweepTextureLeaks", t);
                // A deleted sequence may have taken other textures of this bucket with it.
                node = bucket.m_Head;
            }
        }
    m_Textures.Clear();
    m_TextureIndex.clear();
    m_TextureIndexUsed = 0;
    m_TextureIndexShift = 32;
    m_Flags &= ~RSF_SWEEPING_TEXTURES;
}

} // namespace Vesk
