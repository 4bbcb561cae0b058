// The render server's shader programs: the two registries (16 buckets of first brothers, the
// programs of one path and other keys hanging off the first as brothers), loading from the shader
// cache, assembling and compiling with the macros of a key, the register slots from the constant
// table, writing cache files, the include handler and the console variables of the unit.
#include "Core/AssertText.h"
#include "Core/HashList.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderProgram.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderBuild.h"
#include "UI/ConVar.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vesk
{

namespace
{

ConVar r_shadercache("r_shadercache", false);
ConVar r_shaderusecache("r_shaderusecache", false);
ConVar r_use_ps2a("r_use_ps2a", true);
// Declared with the others; nothing reads it.
ConVar r_shader_print_notfound("r_shader_print_notfound", false);

// The value of SHADER_MODEL, fixed at the first pixel compile of the process (empty until then).
char s_ShaderModel[2] = "";

constexpr size_t kVersionWindow = 384;
constexpr size_t kMaxKeywordToken = 256;
constexpr size_t kMaxKeywordValue = 31;

// The two kinds of program.
struct PixelKind
{
    using Shader = PixelShader;
    using D3D = IDirect3DPixelShader9;
    using Key = PixelShaderKey;
    static constexpr const char* kName = "pixel";
    static constexpr const char* kAsmExtension = "psa";
    static constexpr const char* kEntry = "PS";
    static constexpr uint32_t kMagic = kPixelCacheMagic;
    static HRESULT Create(IDirect3DDevice9* device, const uint32_t* code, D3D** out)
    {
        return device->CreatePixelShader(code, out);
    }
};

struct VertexKind
{
    using Shader = VertexShader;
    using D3D = IDirect3DVertexShader9;
    using Key = VertexShaderKey;
    static constexpr const char* kName = "vertex";
    static constexpr const char* kAsmExtension = "vsa";
    static constexpr const char* kEntry = "VS";
    static constexpr uint32_t kMagic = kVertexCacheMagic;
    static HRESULT Create(IDirect3DDevice9* device, const uint32_t* code, D3D** out)
    {
        return device->CreateVertexShader(code, out);
    }
};

// The file name part of a path: after its last '\' or '/'.
const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

// Whether the file part's extension, from its first '.', is the assembler's.
bool IsAssembly(const char* path, const char* extension)
{
    const char* dot = std::strchr(BaseName(path), '.');
    return dot != nullptr && faststricmp(dot + 1, extension);
}

// The text of an error buffer without its last line break.
std::string ErrorText(ID3DXBuffer* errors)
{
    if (errors == nullptr || errors->GetBufferPointer() == nullptr)
        return {};
    std::string text(static_cast<const char*>(errors->GetBufferPointer()),
                     strnlen(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void ReleaseBuffer(ID3DXBuffer*& buffer)
{
    if (buffer != nullptr)
        buffer->Release();
    buffer = nullptr;
}

// A failed assemble or compile: an error when fatal, else the same text as a warning. The buffers
// are given back first (an error report does not return).
void ReportCompileFailure(const char* path, ID3DXBuffer*& errors, ID3DXBuffer*& code, HRESULT hr, bool fatal)
{
    const std::string text = ErrorText(errors);
    ReleaseBuffer(errors);
    ReleaseBuffer(code);
    char line[2048];
    if (!text.empty())
        std::snprintf(line, sizeof(line), "Failed to compile (%s) -> line %s", path, text.c_str());
    else
        std::snprintf(line, sizeof(line), "Failed to compile (%s), code(0x%X)", path, uint32_t(hr));
    if (fatal)
        LogError("%s", line);
    else
        LogPrintf("WARNING: %s", line);
}

// Names of programs come from data: they stay inside the data roots (a refusal reads as a file
// that is not there).
bool IsSafeSource(const char* path)
{
    if (VFS_IsSafeName(path))
        return true;
    LogPrintf("WARNING: File <%s> not found.", path);
    return false;
}

// The whole text of a source file; false (with the warning) when it cannot be opened.
bool ReadSource(const char* resolvedPath, const char* path, std::string& text)
{
    IFileStream* stream = VFS_OpenFile(resolvedPath, VFS_OPEN_EXISTING);
    if (stream == nullptr)
    {
        LogPrintf("WARNING: File <%s> not found.", path);
        return false;
    }
    // The data first: the size asked after it is the copy's, without asking the disk again.
    text.clear();
    if (const char* data = static_cast<const char*>(stream->GetData()))
        text.assign(data, stream->GetSize());
    VFS_CloseFile(stream);
    return true;
}

// What a cache file's program was built from: the compiler's version, the content of its source
// and of every file the source included (by the name it gave), each as a 64-bit hash. A cached
// program is served only while all of them still hold.
struct SourceKey
{
    uint32_t Compiler = kVeskHlslCompilerVersion;
    uint64_t Source = 0;
    std::vector<std::pair<std::string, uint64_t>> Includes;
    bool Complete = true; // false: more includes, or longer names, than a cache file keeps
};
constexpr uint32_t kSourceKeyMagic = 0x594B5351; // the bytes "QSKY"
constexpr uint32_t kMaxKeyIncludes = 64;
constexpr size_t kMaxKeyIncludeName = 255;

// The hash a source key keeps of a file's content. Four lanes take the 32-byte blocks a word each
// (every step, an xor, an odd multiply and an xor-shift, maps a lane's states one to one, so that
// a change of any word always leaves its lane different), the lanes and the size are folded in,
// and the last bytes are taken one at a time.
uint64_t ContentHash(const void* data, size_t size)
{
    constexpr uint64_t kPrime = 1099511628211ull;
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t lane[4] = {14695981039346656037ull, 0x6A09E667F3BCC909ull, 0xBB67AE8584CAA73Bull,
                        0x3C6EF372FE94F82Bull};
    size_t at = 0;
    for (; at + 32 <= size; at += 32)
        for (int k = 0; k < 4; ++k)
        {
            uint64_t word;
            std::memcpy(&word, bytes + at + 8 * k, 8);
            uint64_t h = (lane[k] ^ word) * kMultiplier;
            lane[k] = h ^ (h >> 29);
        }
    uint64_t h = uint64_t(size) * kPrime;
    for (const uint64_t l : lane)
    {
        h = (h ^ l) * kMultiplier;
        h ^= h >> 32;
    }
    for (; at < size; ++at)
        h = (h ^ bytes[at]) * kPrime;
    return h;
}

// The compile in progress records the includes it opens here.
SourceKey* s_IncludeRecord = nullptr;

// An included file as the include handler finds it: a name with a root identifier is resolved
// first; a name not found is tried again in the folder of the program (when one is given). `open`
// takes each name in turn and gives what it opened, false where it found nothing.
template <class Open> auto FindInclude(const char* fileName, const char* program, Open open) -> decltype(open(""))
{
    // Names in shader files stay inside the data roots.
    if (fileName == nullptr || !VFS_IsSafeName(fileName))
        return {};
    std::string name = fileName;
    if (std::strchr(fileName, ':') != nullptr)
    {
        BufString<32, 0> resolved;
        RenderServer::ResolveName(fileName, resolved);
        name = resolved.Get();
    }
    auto found = open(name.c_str());
    if (!found && program != nullptr)
    {
        const std::string shader = program;
        const size_t cut = shader.find_last_of("\\/");
        const size_t size = cut == std::string::npos ? 0 : cut + 1;
        VESK_ASSERT(size < 384);
        if (size < 384)
            found = open((shader.substr(0, size) + name).c_str());
    }
    return found;
}

IFileStream* FindIncludeStream(const char* fileName, const char* program)
{
    return FindInclude(fileName, program, [](const char* name) { return VFS_OpenFile(name, VFS_OPEN_EXISTING); });
}

// The hash of a file's content; false when it cannot be opened.
bool HashOfStream(IFileStream* stream, uint64_t& hash)
{
    if (stream == nullptr)
        return false;
    // The data first: the size asked after it is the copy's (no data: an empty file, or one
    // that could not be read).
    const void* data = stream->GetData();
    const uint32_t size = stream->GetSize();
    const bool read = data != nullptr || size == 0;
    hash = read ? ContentHash(data, data != nullptr ? size : 0) : 0;
    VFS_CloseFile(stream);
    return read;
}

// The block that cache files and sources are read into, one after another: programs are served
// on the render thread.
alignas(8) uint8_t s_ReadBlock[65536];

// The hash of the content of a file as the file system finds it; false when it cannot be read.
// A file on disk is read whole in one read, without a stream, unless it is larger than the block.
bool HashOfFile(const char* name, uint64_t& hash)
{
    uint32_t size = 0;
    const int read = VFS_ReadFile(name, s_ReadBlock, sizeof(s_ReadBlock), size);
    if (read > 0)
        hash = ContentHash(s_ReadBlock, size);
    return read > 0 || (read < 0 && HashOfStream(VFS_OpenFile(name, VFS_OPEN_EXISTING), hash));
}

// Whether the program's source and includes are still what the key was made from, by this
// compiler.
bool SourceKeyHolds(const SourceKey& key, const char* resolvedPath)
{
    uint64_t hash = 0;
    if (key.Compiler != kVeskHlslCompilerVersion || !HashOfFile(resolvedPath, hash) || hash != key.Source)
        return false;
    for (const auto& [name, included] : key.Includes)
        if (!FindInclude(name.c_str(), resolvedPath, [&hash](const char* file) { return HashOfFile(file, hash); }) ||
            hash != included)
            return false;
    return true;
}

// The value of the first "<keyword: value>" token of the text: the part before ':' must equal the
// keyword exactly, the value is the rest with leading spaces skipped, at most 31 characters. An
// empty value counts as none.
bool FindKeyword(const char* text, const char* keyword, char* value)
{
    value[0] = '\0';
    const size_t keywordLength = std::strlen(keyword);
    for (const char* open = std::strchr(text, '<'); open != nullptr; open = std::strchr(open, '<'))
    {
        const char* begin = open + 1;
        const char* close = std::strchr(begin, '>');
        const size_t length = close != nullptr ? size_t(close - begin) : std::strlen(begin);
        if (length > kMaxKeywordToken)
        {
            LogError("FindKeyword() -> Keyword broken or too long (>256)");
            return false;
        }
        if (close == nullptr)
            return false;
        const char* colon = static_cast<const char*>(std::memchr(begin, ':', length));
        if (colon != nullptr && size_t(colon - begin) == keywordLength &&
            !std::strncmp(begin, keyword, keywordLength))
        {
            const char* v = colon + 1;
            while (v < close && *v == ' ')
                ++v;
            const size_t n = std::min(size_t(close - v), kMaxKeywordValue);
            std::memcpy(value, v, n);
            value[n] = '\0';
            return n > 0;
        }
        open = close + 1;
    }
    return false;
}

// ---- The macro list ----

D3DXMACRO s_ShaderMacros[SHADER_MAX_MACROS];
char s_ShaderMacroValues[SHADER_MAX_MACROS][16];
uint32_t s_NumShaderMacros = 0;
uint32_t s_NumShaderMacrosDef = 0;

void ClearMacros()
{
    s_NumShaderMacros = 0;
    s_NumShaderMacrosDef = 0;
    s_ShaderMacros[0] = {nullptr, nullptr};
}

void AddMacro(const char* name, const char* definition)
{
    VESK_ASSERT_TEXT(s_NumShaderMacros + 1 < SHADER_MAX_MACROS, "s_NumShaderMacros<SHADER_MAX_MACROS");
    if (s_NumShaderMacros + 1 >= SHADER_MAX_MACROS)
        return;
    s_ShaderMacros[s_NumShaderMacros++] = {name, definition};
    s_ShaderMacros[s_NumShaderMacros] = {nullptr, nullptr};
}

void AddSwitch(const char* name)
{
    AddMacro(name, "");
}

void AddCount(const char* name, uint32_t value)
{
    VESK_ASSERT_TEXT(s_NumShaderMacrosDef < SHADER_MAX_MACROS, "s_NumShaderMacrosDef<SHADER_MAX_MACROS");
    if (s_NumShaderMacrosDef >= SHADER_MAX_MACROS)
        return;
    char* text = s_ShaderMacroValues[s_NumShaderMacrosDef++];
    std::snprintf(text, sizeof(s_ShaderMacroValues[0]), "%u", value);
    AddMacro(name, text);
}

void DumpLine(const char* label, uint32_t value)
{
    LogPrintf("%-20s: %d", label, int32_t(value));
}

// ---- Registry links ----

template <class T> T* FindFirstBrother(ShaderHashTable<T>& table, int32_t bucket, const char* path)
{
    for (T* s = table.m_Head[bucket]; s != nullptr; s = s->m_Next)
        if (faststricmp(s->GetName(), path))
            return s;
    return nullptr;
}

template <class T> void AddToBucket(ShaderHashTable<T>& table, T* s, int32_t bucket)
{
    s->m_HashID = uint16_t(bucket);
    s->m_Next = nullptr;
    s->m_Prev = table.m_Tail[bucket];
    if (table.m_Tail[bucket] != nullptr)
        table.m_Tail[bucket]->m_Next = s;
    else
        table.m_Head[bucket] = s;
    table.m_Tail[bucket] = s;
}

template <class T> void RemoveFromBucket(ShaderHashTable<T>& table, T* s)
{
    const int32_t bucket = s->m_HashID;
    if (s->m_Prev != nullptr)
        s->m_Prev->m_Next = s->m_Next;
    else
        table.m_Head[bucket] = s->m_Next;
    if (s->m_Next != nullptr)
        s->m_Next->m_Prev = s->m_Prev;
    else
        table.m_Tail[bucket] = s->m_Prev;
    s->m_Next = s->m_Prev = nullptr;
}

// Appends a new program as the last brother of the first one.
template <class T> void AddBrother(T* first, T* s)
{
    s->m_FirstBrother = first;
    s->m_PrevBrother = first->m_LastBrother;
    s->m_NextBrother = nullptr;
    if (first->m_LastBrother != nullptr)
        first->m_LastBrother->m_NextBrother = s;
    else
        first->m_NextBrother = s;
    first->m_LastBrother = s;
    s->m_HashID = first->m_HashID;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shader objects

const char* const PixelShader::s_RegisterNames[NUM_REGISTERS] = {
    "Color0",   "Color1",   "AmbientColor", "MatSpecular",
    "AlphaRef", "FogColor", "ChannelMask",  "TCameraWorldPos"};

const char* const VertexShader::s_RegisterNames[NUM_REGISTERS] = {
    "TBonesPalette",   "TWorldViewProjection",  "TWorldView",      "TWorld",
    "TWorldInverse",   "TCameraView",           "TInvCameraView",  "TCameraProj",
    "TCameraViewProj", "TClipPlane1",           "TClipPlane2",     "TClipPlane3",
    "TClipPlane4",     "TCameraPosition",       "TCameraWorldPos", nullptr,
    "TFogParameters",  "TBatchedWorldViewProj", "TDiffuseColor",   "TAmbientColor",
    "TProjection",     "TProjection2",          "TProjectmapID1",  "TProjectmapID2",
    "TDeformFactor1",  "TAmbientCube"};

template <class Self, class D3DShader, class Key, uint32_t N>
SharedShader<Self, D3DShader, Key, N>::~SharedShader()
{
    VESK_ASSERT_TEXT(m_RefCount == 0, "m_RefCount == 0");
    if (m_pShader != nullptr)
        m_pShader->Release();
    m_pShader = nullptr;
}

template <class Self, class D3DShader, class Key, uint32_t N>
int32_t SharedShader<Self, D3DShader, Key, N>::Release()
{
    if (m_RefCount > 0)
        return --m_RefCount;
    Self* self = static_cast<Self*>(this);
    if (m_RefServer == nullptr)
    {
        VESK_DELETE("SharedShader::Release", self);
        return -1;
    }
    if constexpr (std::is_same_v<Self, PixelShader>)
        m_RefServer->ReleasePixelShader(self);
    else
        m_RefServer->ReleaseVertexShader(self);
    return -1;
}

template class SharedShader<PixelShader, IDirect3DPixelShader9, PixelShaderKey, 8>;
template class SharedShader<VertexShader, IDirect3DVertexShader9, VertexShaderKey, 26>;

// ---------------------------------------------------------------------------------------
// Macros, key texts and dumps

const D3DXMACRO* MakeVertexShaderMacros(const VertexShaderKey& key, uint32_t bonesPaletteSize)
{
    ClearMacros();
    const uint32_t f = key.flags;
    if (key.numPointLights != 0)
        AddCount("NUM_POINTLIGHTS", key.numPointLights);
    if (key.numDirLights != 0)
        AddCount("NUM_DIRLIGHTS", key.numDirLights);
    if (key.numProjectors != 0)
        AddCount("NUM_PROJECTORS", key.numProjectors);
    AddCount("NUM_TEXCOORDS", key.numTexCoords);
    const struct
    {
        uint32_t bit;
        const char* name;
    } switches[] = {{VSK_FOG_ENABLED, "FOG_ENABLED"},
                    {VSK_LIGHTING_ENABLED, "LIGHTING_ENABLED"},
                    {VSK_BATCHING_ENABLED, "BATCHING_ENABLED"},
                    {VSK_VERTEX_COLORS_ENABLED, "VERTEX_COLORS_ENABLED"},
                    {VSK_INTENSITY_ENABLED, "INTENSITY_ENABLED"}};
    for (const auto& s : switches)
        if (f & s.bit)
            AddSwitch(s.name);
    if (!(f & VSK_AMBIENT_OFF))
        AddSwitch("AMBIENT_ENABLED");
    if (f & VSK_SPECULAR_ENABLED)
        AddSwitch("SPECULAR_ENABLED");
    if (f & VSK_AMBIENT_CUBE)
        AddSwitch("AMBIENT_CUBE");
    if (f & VSK_SPHERICAL_HARMONICS)
        AddSwitch("SPHERICAL_HARMONICS");
    if (f & VSK_SKIN_BONES_2)
        AddMacro("SKIN_BONES", "2");
    else if (f & VSK_SKIN_BONES_3)
        AddMacro("SKIN_BONES", "3");
    else if (f & VSK_SKIN_BONES_4)
        AddMacro("SKIN_BONES", "4");
    const struct
    {
        uint32_t bit;
        const char* name;
    } late[] = {{VSK_DEFORM_ENABLED, "DEFORM_ENABLED"},
                {VSK_BUMP_ENABLED, "BUMP_ENABLED"},
                {VSK_SHADOWS_ENABLED, "SHADOWS_ENABLED"},
                {VSK_PARALLAX_ENABLED, "PARALLAX_ENABLED"}};
    for (const auto& s : late)
        if (f & s.bit)
            AddSwitch(s.name);
    AddCount("BONES_PALETTE_SIZE", bonesPaletteSize);
    return s_ShaderMacros;
}

const D3DXMACRO* MakePixelShaderMacros(PixelShaderKey key, const char* shaderModel, uint32_t rendererFlags)
{
    ClearMacros();
    if (shaderModel != nullptr && shaderModel[0] != '\0')
        AddMacro("SHADER_MODEL", shaderModel);
    if (rendererFlags & RenderServer::RSF_HW_SHADOW_MAPS)
        AddSwitch("HARDWARE_SHADOWMAP");
    if (rendererFlags & RenderServer::RSF_3DC_TEXTURES)
        AddSwitch("USE_3DC");
    if (key != 0)
    {
        const struct
        {
            uint32_t bit;
            const char* name;
        } switches[] = {{PSK_SPECULARMASK_ENABLED, "SPECULARMASK_ENABLED"},
                        {PSK_PARALLAX_ENABLED, "PARALLAX_ENABLED"},
                        {PSK_AMBIENT_ENABLED, "AMBIENT_ENABLED"},
                        {PSK_FOG_ENABLED, "FOG_ENABLED"},
                        {PSK_AMBIENT_CUBE, "AMBIENT_CUBE"},
                        {PSK_SPECULAR_ENABLED, "SPECULAR_ENABLED"},
                        {PSK_DIFFUSE_ENABLED, "DIFFUSE_ENABLED"},
                        {PSK_SHADOWS_ENABLED, "SHADOWS_ENABLED"},
                        {PSK_LIGHTS_ENABLED, "LIGHTS_ENABLED"},
                        {PSK_DETAIL_ENABLED, "DETAIL_ENABLED"},
                        {PSK_LIGHTMAP_ENABLED, "LIGHTMAP_ENABLED"},
                        {PSK_RIMLIGHT_ENABLED, "RIMLIGHT_ENABLED"},
                        {PSK_BUMP_ENABLED, "BUMP_ENABLED"},
                        {PSK_EMISSIVECOLOR_ENABLED, "EMISSIVECOLOR_ENABLED"},
                        {PSK_ALPHATEST_ENABLED, "ALPHATEST_ENABLED"}};
        for (const auto& s : switches)
            if (key & s.bit)
                AddSwitch(s.name);
        if (const uint32_t lights = key >> PSK_POINTLIGHTS_SHIFT)
            AddCount("NUM_POINTLIGHTS", lights);
    }
    return s_NumShaderMacros != 0 ? s_ShaderMacros : nullptr;
}

void DumpShaderKey(const VertexShaderKey& key)
{
    const uint32_t f = key.flags;
    DumpLine("NumDirectionalLights", key.numDirLights);
    DumpLine("NumPointLights", key.numPointLights);
    DumpLine("NumTexCoords", key.numTexCoords);
    DumpLine("NumProjectors", key.numProjectors);
    DumpLine("FogEnabled", (f & VSK_FOG_ENABLED) != 0);
    DumpLine("LightingEnabled", (f & VSK_LIGHTING_ENABLED) != 0);
    DumpLine("SpecularEnabled", (f & VSK_SPECULAR_ENABLED) != 0);
    DumpLine("Batched", (f & VSK_BATCHING_ENABLED) != 0);
    DumpLine("Skinned_2", (f & VSK_SKIN_BONES_2) != 0);
    DumpLine("Skinned_3", (f & VSK_SKIN_BONES_3) != 0);
    DumpLine("Skinned_4", (f & VSK_SKIN_BONES_4) != 0);
    DumpLine("Deform", (f & VSK_DEFORM_ENABLED) != 0);
    DumpLine("Intensity", (f & VSK_INTENSITY_ENABLED) != 0);
    DumpLine("AmbientEnabled", (f & VSK_AMBIENT_OFF) == 0);
    DumpLine("SphericalHarmonics", (f & VSK_SPHERICAL_HARMONICS) != 0);
    DumpLine("AmbientCube", (f & VSK_AMBIENT_CUBE) != 0);
    DumpLine("BumpEnabled", (f & VSK_BUMP_ENABLED) != 0);
    DumpLine("ShadowsEnabled", (f & VSK_SHADOWS_ENABLED) != 0);
    DumpLine("ParallaxEnabled", (f & VSK_PARALLAX_ENABLED) != 0);
}

void DumpShaderKey(PixelShaderKey key)
{
    DumpLine("NumPointLights", key >> PSK_POINTLIGHTS_SHIFT);
    const struct
    {
        const char* label;
        uint32_t bit;
    } bits[] = {{"SpecularMask", PSK_SPECULARMASK_ENABLED},
                {"AmbientEnabled", PSK_AMBIENT_ENABLED},
                {"DiffuseEnabled", PSK_DIFFUSE_ENABLED},
                {"ShadowsEnabled", PSK_SHADOWS_ENABLED},
                {"LightsEnabled", PSK_LIGHTS_ENABLED},
                {"DetailEnabled", PSK_DETAIL_ENABLED},
                {"LightmapEnabled", PSK_LIGHTMAP_ENABLED},
                {"RimLightEnabled", PSK_RIMLIGHT_ENABLED},
                {"BumpEnabled", PSK_BUMP_ENABLED},
                {"AmbientCube", PSK_AMBIENT_CUBE},
                {"SpecularEnabled", PSK_SPECULAR_ENABLED},
                {"ParallaxEnabled", PSK_PARALLAX_ENABLED},
                {"FogEnabled", PSK_FOG_ENABLED}};
    for (const auto& b : bits)
        DumpLine(b.label, (key & b.bit) != 0);
}

std::string ShaderKeyText(const VertexShaderKey& key)
{
    // The four numbers are kept apart: joined without a separator, flags 1 with 12 point lights
    // and flags 11 with 2 would name one file.
    char text[64];
    std::snprintf(text, sizeof(text), "#%u_%u_%u_%u", key.flags, uint32_t(key.numPointLights),
                  uint32_t(key.numDirLights), key.GetPackedWord());
    return text;
}

std::string ShaderKeyText(PixelShaderKey key)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%u", key & ~PSK_NO_MACRO);
    return text;
}

// ---------------------------------------------------------------------------------------
// Cache files

namespace
{

constexpr size_t kCacheHeader = 16;

// The code size of a cache file whose header is the kind's and whose code lies within the file,
// leaving room for the registers; 0 when the file is refused.
uint32_t CheckedCodeSize(const uint8_t* bytes, size_t size, uint32_t magic, uint32_t numRegisters)
{
    if (bytes == nullptr || size < kCacheHeader)
        return 0;
    uint32_t header[4];
    std::memcpy(header, bytes, sizeof(header));
    if (header[0] != magic || header[1] != kShaderCacheVersion || header[2] != numRegisters)
        return 0;
    const uint32_t codeSize = header[3];
    const size_t registerBytes = size_t(numRegisters) * 2;
    if (codeSize == 0 || codeSize % 4 != 0 || codeSize > size - kCacheHeader ||
        size - kCacheHeader - codeSize < registerBytes)
        return 0;
    return codeSize;
}

// Whether the code is a whole program of the kind: its version token first and the end token last,
// so that nothing reads past it.
bool IsWholeProgram(const uint32_t* code, size_t count, uint32_t magic)
{
    const uint32_t versionMask = magic == kPixelCacheMagic ? 0xFFFF0000u : 0xFFFE0000u;
    return count >= 2 && (code[0] & 0xFFFF0000u) == versionMask && Gpu::ShaderTokenCount(code, count) == count;
}

} // namespace

bool ParseShaderCache(const void* data, size_t size, uint32_t magic, uint32_t numRegisters,
                      ShaderCacheImage& out)
{
    out = {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const uint32_t codeSize = CheckedCodeSize(bytes, size, magic, numRegisters);
    if (codeSize == 0)
        return false;
    std::vector<uint32_t> code(codeSize / 4);
    std::memcpy(code.data(), bytes + kCacheHeader, codeSize);
    if (!IsWholeProgram(code.data(), code.size(), magic))
        return false;
    out.code = std::move(code);
    out.registers.resize(numRegisters);
    std::memcpy(out.registers.data(), bytes + kCacheHeader + codeSize, size_t(numRegisters) * 2);
    return true;
}

std::vector<uint8_t> BuildShaderCache(uint32_t magic, const void* code, uint32_t codeSize,
                                      const uint16_t* registers, uint32_t numRegisters)
{
    std::vector<uint8_t> out(16 + size_t(codeSize) + size_t(numRegisters) * 2);
    const uint32_t header[4] = {magic, kShaderCacheVersion, numRegisters, codeSize};
    std::memcpy(out.data(), header, sizeof(header));
    if (codeSize != 0)
        std::memcpy(out.data() + 16, code, codeSize);
    if (numRegisters != 0)
        std::memcpy(out.data() + 16 + codeSize, registers, size_t(numRegisters) * 2);
    return out;
}

namespace
{

// The source key goes after the registers, where the layout ends, so that the fields it lays out
// stay as they are: "QSKY", the compiler's version, the source's hash, the number of includes,
// then each include's name (16-bit length and its bytes) and hash. A file without it was not
// keyed and is not served.
void AppendSourceKey(std::vector<uint8_t>& out, const SourceKey& key)
{
    auto put = [&out](const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const uint32_t head[2] = {kSourceKeyMagic, key.Compiler};
    put(head, sizeof(head));
    put(&key.Source, 8);
    const uint32_t count = uint32_t(key.Includes.size());
    put(&count, 4);
    for (const auto& [name, hash] : key.Includes)
    {
        const uint16_t length = uint16_t(name.size());
        put(&length, 2);
        put(name.data(), name.size());
        put(&hash, 8);
    }
}

// The source key of a cache file from the byte after its registers; false when there is none or
// it does not fit the file.
bool ReadSourceKey(const uint8_t* bytes, size_t size, size_t at, SourceKey& out)
{
    auto get = [&](void* p, size_t n)
    {
        if (at > size || size - at < n)
            return false;
        std::memcpy(p, bytes + at, n);
        at += n;
        return true;
    };
    uint32_t head[2];
    uint32_t count = 0;
    if (!get(head, sizeof(head)) || head[0] != kSourceKeyMagic || !get(&out.Source, 8) || !get(&count, 4) ||
        count > kMaxKeyIncludes)
        return false;
    out.Compiler = head[1];
    out.Includes.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint16_t length = 0;
        if (!get(&length, 2) || length == 0 || length > kMaxKeyIncludeName || size - at < length)
            return false;
        std::string name(reinterpret_cast<const char*>(bytes + at), length);
        at += length;
        uint64_t hash = 0;
        if (!get(&hash, 8))
            return false;
        out.Includes.emplace_back(std::move(name), hash);
    }
    return at == size;
}

// A folder on disk: '\' becomes '/', and a relative folder is taken from the current directory
// (read, never changed: other threads share it).
std::string AbsoluteDiskPath(const std::string& path)
{
    std::string disk = path;
    std::replace(disk.begin(), disk.end(), '\\', '/');
    if (disk.empty() || disk[0] != '/')
    {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr)
            disk = std::string(cwd) + "/" + disk;
    }
    return disk;
}

// Makes every missing level of "<shadercache>Cache".
void CreateShaderCacheFolder()
{
    const char* root = RenderServer::FindRootPath("shadercache");
    const std::string folder = AbsoluteDiskPath(std::string(root != nullptr ? root : "Shaders\\") + "Cache");
    VFS_CreateDirectory(folder.c_str());
}

// Writes a cache file beside its place and renames it over the old one when complete.
void WriteShaderCacheFile(const std::string& cachePath, const std::vector<uint8_t>& bytes, const char* kind)
{
    const std::string disk = AbsoluteDiskPath(cachePath);
    VFS_AtomicFile file;
    if (!file.Open(disk.c_str()))
    {
        CreateShaderCacheFolder();
        if (!file.Open(disk.c_str()))
        {
            LogPrintf("WARNING: Failed to cache %s shader %s", kind, cachePath.c_str());
            return;
        }
    }
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit())
    {
        file.Discard();
        LogPrintf("WARNING: Failed to cache %s shader %s", kind, cachePath.c_str());
    }
}

template <class Key> bool CachePath(const char* resolvedPath, const Key& key, std::string& out)
{
    out.clear();
    const char* root = RenderServer::FindRootPath("shadercache");
    if (root == nullptr || resolvedPath == nullptr)
        return false;
    // Only a plain file name: no folder of either separator and no parent.
    const char* base = BaseName(resolvedPath);
    if (base[0] == '\0' || !std::strcmp(base, ".") || !std::strcmp(base, ".."))
        return false;
    out = std::string(root) + "Cache\\" + base + "." + ShaderKeyText(key);
    return true;
}

} // namespace

bool RenderServer::GetShaderCachePath(const char* resolvedPath, const PixelShaderKey& key, std::string& out)
{
    return CachePath(resolvedPath, key, out);
}

bool RenderServer::GetShaderCachePath(const char* resolvedPath, const VertexShaderKey& key, std::string& out)
{
    return CachePath(resolvedPath, key, out);
}

namespace
{

// A cache file's bytes, in words so that the code after the header lies aligned; false when it
// cannot be read. Cache files are written straight to disk (never into archives or memory files):
// one on an absolute path is read straight from there. A file smaller than the first read's block
// takes one open and one read: a read of a file stops short of the block only at the file's end
// (and a file cut short by a read that stopped early fails the checks of its layout, which end
// exactly at its last byte, and is compiled again). Opened without waiting, so that a name that
// is not a file (a pipe, a device) reads nothing rather than blocking. A larger file takes a status
// query and reads of its size; any other path, and a file not found there, goes through the file
// system.
bool ReadShaderCacheFile(const char* cachePath, std::vector<uint32_t>& words, size_t& size)
{
    size = 0;
    if (cachePath[0] == '/' || cachePath[0] == '\\')
    {
        char disk[1024];
        const size_t length = std::strlen(cachePath);
        if (length < sizeof(disk))
        {
            for (size_t i = 0; i <= length; ++i)
                disk[i] = cachePath[i] == '\\' ? '/' : cachePath[i];
            uint8_t* const first = s_ReadBlock;
            bool larger = false;
            const int once = ::open(disk, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (once >= 0)
            {
                ssize_t n;
                do
                    n = ::read(once, first, sizeof(s_ReadBlock));
                while (n < 0 && errno == EINTR);
                ::close(once);
                if (n >= 0 && size_t(n) < sizeof(s_ReadBlock))
                {
                    size = size_t(n);
                    words.resize((size + 3) / 4);
                    if (size > 0) // an empty file leaves no words to copy into
                        std::memcpy(words.data(), first, size);
                    return true;
                }
                larger = n >= 0;
            }
            const int fd = larger ? ::open(disk, O_RDONLY | O_CLOEXEC) : -1;
            if (fd >= 0)
            {
                struct stat st;
                bool read = false;
                if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= 0xFFFFFFFFu)
                {
                    size = size_t(st.st_size);
                    words.resize((size + 3) / 4);
                    char* p = reinterpret_cast<char*>(words.data());
                    size_t got = 0;
                    while (got < size)
                    {
                        const ssize_t n = ::read(fd, p + got, size - got);
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0)
                            break;
                        got += size_t(n);
                    }
                    read = got == size;
                }
                ::close(fd);
                if (read)
                    return true;
                size = 0;
            }
        }
    }
    IFileStream* stream = VFS_OpenFile(cachePath, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    const void* data = stream->GetData();
    size = stream->GetSize();
    if (data != nullptr)
    {
        words.resize((size + 3) / 4);
        std::memcpy(words.data(), data, size);
    }
    else
        size = 0;
    VFS_CloseFile(stream);
    return true;
}

} // namespace

template <class Kind>
typename Kind::Shader* RenderServer::LoadCachedShader(const char* cachePath, const char* resolvedPath)
{
    using T = typename Kind::Shader;
    // The bytes stay for the next file: most programs are loaded at start-up, one after another.
    static std::vector<uint32_t> words;
    size_t size = 0;
    if (!ReadShaderCacheFile(cachePath, words, size))
        return nullptr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const uint32_t codeSize = CheckedCodeSize(size != 0 ? bytes : nullptr, size, Kind::kMagic, T::NUM_REGISTERS);
    const uint32_t* code = words.data() + kCacheHeader / 4;
    if (codeSize == 0 || !IsWholeProgram(code, codeSize / 4, Kind::kMagic))
        return nullptr;
    // A program whose source, includes or compiler changed since is built again.
    SourceKey key;
    if (!ReadSourceKey(bytes, size, kCacheHeader + codeSize + size_t(T::NUM_REGISTERS) * 2, key) ||
        !SourceKeyHolds(key, resolvedPath))
        return nullptr;
    typename Kind::D3D* d3d = nullptr;
    const HRESULT hr = CreateDeviceShader<Kind>(code, &d3d);
    if (FAILED(hr))
    {
        LogPrintf("WARNING: Failed to create %s cached shader <%s>, code(0x%X)", Kind::kName, cachePath,
                  uint32_t(hr));
        return nullptr;
    }
    T* shader = VESK_NEW("RenderServer::LoadCachedShader") T;
    shader->m_pShader = d3d;
    std::memcpy(shader->m_Registers, bytes + kCacheHeader + codeSize, sizeof(shader->m_Registers));
    return shader;
}

// ---------------------------------------------------------------------------------------
// Lookup and release

template <class Kind> HRESULT RenderServer::CreateDeviceShader(const uint32_t* code, typename Kind::D3D** out)
{
    *out = nullptr;
    if (m_pd3dDevice == nullptr)
        return D3DERR_INVALIDCALL;
    HRESULT hr = Kind::Create(m_pd3dDevice, code, out);
    if (hr == D3DERR_OUTOFVIDEOMEMORY)
    {
        m_pd3dDevice->EvictManagedResources();
        hr = Kind::Create(m_pd3dDevice, code, out);
    }
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

template <class Kind>
typename Kind::Shader* RenderServer::GetShader(ShaderHashTable<typename Kind::Shader>& table,
                                               const char* path, const typename Kind::Key& key)
{
    using T = typename Kind::Shader;
    if (!IsSafeSource(path))
    {
        LogPrintf("WARNING: Can't find/compile %s shader <%s>", Kind::kName, path);
        return nullptr;
    }
    BufString<32, 0> resolved;
    RenderServer::ResolveName(path, resolved);
    const int32_t bucket = GetNameHashIndex<ShaderHashTable<T>::kNumBuckets>(resolved.Get());
    T* first = FindFirstBrother(table, bucket, resolved.Get());
    for (T* s = first; s != nullptr; s = s->m_NextBrother)
        if (s->m_Key == key)
        {
            s->AddRef();
            return s;
        }

    T* shader = nullptr;
    std::string cachePath;
    if (r_shaderusecache.GetBool() && CachePath(resolved.Get(), key, cachePath))
        shader = LoadCachedShader<Kind>(cachePath.c_str(), resolved.Get());
    if (shader == nullptr)
    {
        {
            // The path of the program being built, for the includes it names.
            struct Compiling
            {
                explicit Compiling(const char* path) { ShaderIncluder::SetCompiling(path); }
                ~Compiling() { ShaderIncluder::SetCompiling(nullptr); }
            } compiling(resolved.Get());
            if (IsAssembly(path, Kind::kAsmExtension))
                shader = CreateAsmShader<Kind>(resolved.Get(), true);
            else
                shader = CreateHLSLShader<Kind>(resolved.Get(), key, true, nullptr);
        }
        if (shader == nullptr)
        {
            LogPrintf("WARNING: Can't find/compile %s shader <%s>", Kind::kName, path);
            return nullptr;
        }
    }
    shader->m_Name = resolved;
    shader->m_Key = key;
    if (first != nullptr)
        AddBrother(first, shader);
    else
        AddToBucket(table, shader, bucket);
    shader->m_RefServer = this;
    AddShaderReference();
    return shader;
}

PixelShader* RenderServer::GetPixelShader(const char* strPixelShader, const PixelShaderKey* key)
{
    VESK_ASSERT(g_pRenderSg);
    VESK_ASSERT_TEXT(strPixelShader != nullptr, "strPixelShader");
    if (strPixelShader == nullptr || m_Caps.PixelShaderVersion < D3DPS_VERSION(1, 1))
        return nullptr;
    return GetShader<PixelKind>(m_PixelShaders, strPixelShader, key != nullptr ? *key : PixelShaderKey(0));
}

VertexShader* RenderServer::GetVertexShader(const char* strVertexShder, const VertexShaderKey* key)
{
    VESK_ASSERT(g_pRenderSg);
    VESK_ASSERT_TEXT(strVertexShder != nullptr, "strVertexShder");
    if (strVertexShder == nullptr)
        return nullptr;
    return GetShader<VertexKind>(m_VertexShaders, strVertexShder, key != nullptr ? *key : VertexShaderKey());
}

template <class Kind>
void RenderServer::ReleaseShader(ShaderHashTable<typename Kind::Shader>& table, typename Kind::Shader* p)
{
    using T = typename Kind::Shader;
    if (p == nullptr)
        return;
    if (p->m_HashID != T::kNotListed)
    {
        if (T* first = p->m_FirstBrother)
        {
            VESK_ASSERT(p->m_Next == NULL);
            VESK_ASSERT(p != p->m_FirstBrother);
            if (p->m_PrevBrother != nullptr)
                p->m_PrevBrother->m_NextBrother = p->m_NextBrother;
            else
                first->m_NextBrother = p->m_NextBrother;
            if (p->m_NextBrother != nullptr)
                p->m_NextBrother->m_PrevBrother = p->m_PrevBrother;
            else
            {
                VESK_ASSERT(p == p->m_FirstBrother->m_LastBrother);
                first->m_LastBrother = p->m_PrevBrother;
            }
        }
        else
        {
            RemoveFromBucket(table, p);
            if (T* next = p->m_NextBrother)
            {
                VESK_ASSERT(p->m_PrevBrother == NULL);
                VESK_ASSERT(p->m_NextBrother->m_PrevBrother == NULL);
                VESK_ASSERT(p->m_LastBrother != NULL);
                // The second brother becomes the first, at the tail of the bucket.
                next->m_FirstBrother = nullptr;
                next->m_PrevBrother = nullptr;
                next->m_LastBrother = p->m_LastBrother != next ? p->m_LastBrother : nullptr;
                for (T* b = next->m_NextBrother; b != nullptr; b = b->m_NextBrother)
                    b->m_FirstBrother = next;
                if (next->m_NextBrother != nullptr)
                    next->m_NextBrother->m_PrevBrother = nullptr;
                AddToBucket(table, next, p->m_HashID);
            }
        }
        DropShaderReference();
    }
    p->m_NextBrother = p->m_PrevBrother = p->m_LastBrother = p->m_FirstBrother = nullptr;
    p->m_HashID = T::kNotListed;
    p->m_RefServer = nullptr;
    VESK_DELETE("RenderServer::ReleaseShader", p);
}

void RenderServer::ReleasePixelShader(PixelShader* p)
{
    VESK_ASSERT_TEXT(p == nullptr || p->GetRef() == 0, "p->GetRef()==0");
    VESK_ASSERT_TEXT(p == nullptr || p->m_HashID != PixelShader::kNotListed, "p->m_HashID!=0xFFFF");
    ReleaseShader<PixelKind>(m_PixelShaders, p);
}

void RenderServer::ReleaseVertexShader(VertexShader* v)
{
    VESK_ASSERT_TEXT(v == nullptr || v->GetRef() == 0, "v->GetRef()==0");
    VESK_ASSERT_TEXT(v == nullptr || v->m_HashID != VertexShader::kNotListed, "v->m_HashID!=0xFFFF");
    ReleaseShader<VertexKind>(m_VertexShaders, v);
}

template <class Kind> void RenderServer::RemoveShaders(ShaderHashTable<typename Kind::Shader>& table)
{
    using T = typename Kind::Shader;
    for (int32_t b = 0; b < ShaderHashTable<T>::kNumBuckets; ++b)
    {
        T* first = table.m_Head[b];
        while (first != nullptr)
        {
            T* nextFirst = first->m_Next;
            T* bs = first;
            while (bs != nullptr)
            {
                T* next = bs->m_NextBrother;
                VESK_ASSERT_TEXT(bs->m_RefServer == this, "bs->m_RefServer==this");
                DropShaderReference();
                // What holders kept goes with the server.
                bs->m_RefCount = 0;
                bs->m_Next = bs->m_Prev = nullptr;
                bs->m_NextBrother = bs->m_PrevBrother = bs->m_LastBrother = bs->m_FirstBrother = nullptr;
                bs->m_HashID = T::kNotListed;
                bs->m_RefServer = nullptr;
                VESK_DELETE("RenderServer::RemoveAllShaders", bs);
                bs = next;
            }
            first = nextFirst;
        }
        table.m_Head[b] = table.m_Tail[b] = nullptr;
    }
}

void RenderServer::RemoveAllShaders()
{
    m_HeldVertexShader = nullptr; // listed like every other program
    RemoveShaders<PixelKind>(m_PixelShaders);
    RemoveShaders<VertexKind>(m_VertexShaders);
}

// ---------------------------------------------------------------------------------------
// Assembling and compiling

template <class Kind> typename Kind::Shader* RenderServer::CreateAsmShader(const char* path, bool fatal)
{
    using T = typename Kind::Shader;
    BufString<32, 0> resolved;
    RenderServer::ResolveName(path, resolved);
    std::string text;
    if (!ReadSource(resolved.Get(), path, text))
        return nullptr;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr,
                                          &ShaderIncluder::Get(), 0, &code, &errors);
    if (FAILED(hr) || code == nullptr)
    {
        ReportCompileFailure(resolved.Get(), errors, code, hr, fatal);
        return nullptr;
    }
    ReleaseBuffer(errors);
    typename Kind::D3D* d3d = nullptr;
    const HRESULT created =
        CreateDeviceShader<Kind>(static_cast<const uint32_t*>(code->GetBufferPointer()), &d3d);
    ReleaseBuffer(code);
    if (FAILED(created))
    {
        LogPrintf("Failed to create %s shader <%s>, code(0x%X)", Kind::kName, resolved.Get(),
                  uint32_t(created));
        return nullptr;
    }
    T* shader = VESK_NEW("RenderServer::CreateAsmShader") T;
    shader->m_pShader = d3d;
    return shader;
}

PixelShader* RenderServer::CreateAsmPShader(const char* path, bool fatal)
{
    if (!IsSafeSource(path))
        return nullptr;
    return CreateAsmShader<PixelKind>(path, fatal);
}

VertexShader* RenderServer::CreateAsmVShader(const char* path, bool fatal)
{
    if (!IsSafeSource(path))
        return nullptr;
    return CreateAsmShader<VertexKind>(path, fatal);
}

std::string RenderServer::PixelProfile(const char* version, bool* upgraded)
{
    *upgraded = false;
    std::string target = version;
    if (target == "ps_1_1" || target == "ps_1_3" || target == "ps_1_4")
        target = "ps_2_0";
    const uint32_t both = D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_PREDICATION;
    const bool ps2a = (m_Caps.PS20Caps & both) == both;
    const bool ps3 = m_Caps.PixelShaderVersion >= D3DPS_VERSION(3, 0);
    if (r_use_ps2a.GetBool())
    {
        if (!ps2a)
            r_use_ps2a.SetBool(false);
        else if (target == "ps_2_0")
        {
            target = "ps_2_a";
            *upgraded = true;
        }
    }
    if (target == "ps_3_2")
        target = ps3 ? "ps_3_0" : (ps2a ? "ps_2_a" : "ps_2_0");
    if (s_ShaderModel[0] == '\0')
        s_ShaderModel[0] = ps3 ? '3' : (ps2a ? '2' : '1');
    return target;
}

std::string RenderServer::VertexProfile(const char* version) const
{
    if (std::strcmp(version, "vs_3_2") != 0)
        return version;
    if (m_Caps.VertexShaderVersion >= D3DVS_VERSION(3, 0))
        return "vs_3_0";
    if (m_Caps.VertexShaderVersion >= D3DVS_VERSION(2, 0))
        return "vs_2_0";
    return "vs_1_1";
}

template <class Kind>
typename Kind::Shader* RenderServer::CreateHLSLShader(const char* path, const typename Kind::Key& key,
                                                      bool fatal, ID3DXBuffer** outCode)
{
    using T = typename Kind::Shader;
    constexpr bool kPixel = std::is_same_v<Kind, PixelKind>;
    if (outCode != nullptr)
        *outCode = nullptr;
    BufString<32, 0> resolved;
    RenderServer::ResolveName(path, resolved);
    std::string text;
    if (!ReadSource(resolved.Get(), path, text))
        return nullptr;
    char head[kVersionWindow + 1] = {};
    std::memcpy(head, text.data(), std::min(text.size(), kVersionWindow));
    char version[kMaxKeywordValue + 1];
    if (!FindKeyword(head, "version", version))
    {
        if (fatal)
            LogError("Target version not specified for %s shader %s", Kind::kName, path);
        else
            LogPrintf("WARNING: Target version not specified for %s shader %s", Kind::kName, path);
        return nullptr;
    }
    // The key of the cache file: this source and the includes its compile opens.
    SourceKey sourceKey;
    sourceKey.Source = ContentHash(text.data(), text.size());
    struct Recording
    {
        explicit Recording(SourceKey* key) : m_Previous(s_IncludeRecord) { s_IncludeRecord = key; }
        ~Recording() { s_IncludeRecord = m_Previous; }
        SourceKey* m_Previous;
    } recording(&sourceKey);
    bool upgraded = false;
    std::string profile;
    const D3DXMACRO* macros;
    if constexpr (kPixel)
    {
        profile = PixelProfile(version, &upgraded);
        macros = MakePixelShaderMacros(key, s_ShaderModel, m_Flags);
    }
    else
    {
        profile = VertexProfile(version);
        macros = MakeVertexShaderMacros(key, m_BonesPaletteSize);
    }
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const uint32_t size = uint32_t(text.size());
    HRESULT hr = D3DXCompileShader(text.c_str(), size, macros, &ShaderIncluder::Get(), Kind::kEntry,
                                   profile.c_str(), 0, &code, &errors, nullptr);
    if (FAILED(hr) && upgraded)
    {
        ReleaseBuffer(code);
        ReleaseBuffer(errors);
        profile = "ps_2_0";
        hr = D3DXCompileShader(text.c_str(), size, macros, &ShaderIncluder::Get(), Kind::kEntry,
                               profile.c_str(), 0, &code, &errors, nullptr);
    }
    if (FAILED(hr) || code == nullptr)
    {
        LogPrintf("Shader: %s", path);
        DumpShaderKey(key);
        ReportCompileFailure(resolved.Get(), errors, code, hr, fatal);
        return nullptr;
    }
    ReleaseBuffer(errors);
    const uint32_t* tokens = static_cast<const uint32_t*>(code->GetBufferPointer());
    typename Kind::D3D* d3d = nullptr;
    const HRESULT created = CreateDeviceShader<Kind>(tokens, &d3d);
    if (FAILED(created))
    {
        if constexpr (kPixel)
            LogPrintf("Failed to create pixel shader <%s>, code(0x%X)", resolved.Get(), uint32_t(created));
        else
            LogPrintf("Failed to create vertex shader <%s,%s>, code(0x%X)", resolved.Get(), profile.c_str(),
                      uint32_t(created));
        ReleaseBuffer(code);
        return nullptr;
    }
    T* shader = VESK_NEW("RenderServer::CreateHLSLShader") T;
    shader->m_pShader = d3d;
    ID3DXConstantTable* table = nullptr;
    if (FAILED(D3DXGetShaderConstantTable(tokens, &table)) || table == nullptr)
        LogPrintf("WARNING: Failed to initialize %s shader constant table <%s>", Kind::kName, resolved.Get());
    else
    {
        for (uint32_t i = 0; i < T::NUM_REGISTERS; ++i)
            shader->m_Registers[i] = T::s_RegisterNames[i] != nullptr
                                         ? uint16_t(table->RegisterOf(T::s_RegisterNames[i]))
                                         : T::kUnusedRegister;
        table->Release();
        if constexpr (!kPixel)
            for (uint32_t slot : {VertexShader::R_BONESPALETTE, VertexShader::R_WORLDVIEWPROJ})
                if (shader->m_Registers[slot] == T::kUnusedRegister)
                    shader->m_Registers[slot] = 0;
    }
    if (r_shadercache.GetBool() && sourceKey.Complete)
    {
        std::string cachePath;
        if (CachePath(resolved.Get(), key, cachePath))
        {
            std::vector<uint8_t> bytes = BuildShaderCache(Kind::kMagic, tokens, code->GetBufferSize(),
                                                          shader->m_Registers, T::NUM_REGISTERS);
            AppendSourceKey(bytes, sourceKey);
            WriteShaderCacheFile(cachePath, bytes, Kind::kName);
        }
    }
    if (outCode != nullptr)
        *outCode = code;
    else
        ReleaseBuffer(code);
    return shader;
}

PixelShader* RenderServer::CreateHLSLPShader(const char* path, PixelShaderKey key, bool fatal,
                                             ID3DXBuffer** code)
{
    if (!IsSafeSource(path))
        return nullptr;
    return CreateHLSLShader<PixelKind>(path, key, fatal, code);
}

VertexShader* RenderServer::CreateHLSLVShader(const char* path, const VertexShaderKey& key, bool fatal,
                                              ID3DXBuffer** code)
{
    if (!IsSafeSource(path))
        return nullptr;
    return CreateHLSLShader<VertexKind>(path, key, fatal, code);
}

// ---------------------------------------------------------------------------------------
// Include handler

namespace
{
std::string s_CompilingShader;
bool s_Compiling = false;
} // namespace

ShaderIncluder& ShaderIncluder::Get()
{
    static ShaderIncluder includer;
    return includer;
}

void ShaderIncluder::SetCompiling(const char* resolvedPath)
{
    s_Compiling = resolvedPath != nullptr;
    s_CompilingShader = resolvedPath != nullptr ? resolvedPath : "";
}

const char* ShaderIncluder::GetCompiling()
{
    return s_Compiling ? s_CompilingShader.c_str() : nullptr;
}

ShaderIncluder::~ShaderIncluder()
{
    for (uint8_t* buffer : m_Buffers)
        VESK_DELETE_ARRAY("ShaderIncluder", buffer);
    m_Buffers.clear();
}

HRESULT ShaderIncluder::Open(D3DXINCLUDE_TYPE, const char* fileName, const void*, const void** data,
                             uint32_t* bytes)
{
    *data = nullptr;
    *bytes = 0;
    IFileStream* stream = FindIncludeStream(fileName, GetCompiling());
    if (stream == nullptr)
    {
        LogError("Include file <%s> not found.", fileName != nullptr ? fileName : "");
        return E_OUTOFMEMORY;
    }
    const uint32_t size = stream->GetSize();
    if (size == 0)
    {
        VFS_CloseFile(stream);
        LogError("Include file <%s> zero sized.", fileName);
        return E_OUTOFMEMORY;
    }
    uint8_t* buffer = VESK_NEW("ShaderIncluder::Open") uint8_t[size];
    const bool read = stream->Read(buffer, size) != 0;
    VFS_CloseFile(stream);
    if (!read)
    {
        VESK_DELETE_ARRAY("ShaderIncluder::Open", buffer);
        LogError("Include file <%s> not found.", fileName);
        return E_OUTOFMEMORY;
    }
    if (s_IncludeRecord != nullptr)
    {
        const size_t length = std::strlen(fileName);
        if (s_IncludeRecord->Includes.size() < kMaxKeyIncludes && length > 0 && length <= kMaxKeyIncludeName)
            s_IncludeRecord->Includes.emplace_back(fileName, ContentHash(buffer, size));
        else
            s_IncludeRecord->Complete = false;
    }
    m_Buffers.push_back(buffer);
    *data = buffer;
    *bytes = size;
    return D3D_OK;
}

HRESULT ShaderIncluder::Close(const void* data)
{
    for (auto it = m_Buffers.begin(); it != m_Buffers.end(); ++it)
        if (*it == data)
        {
            VESK_DELETE_ARRAY("ShaderIncluder::Close", *it);
            m_Buffers.erase(it);
            break;
        }
    return D3D_OK;
}

} // namespace Vesk
