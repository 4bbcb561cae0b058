// How the render server builds its shader programs: the macro lists of the two feature keys, the
// key dump after a failed compile, the cache files' names and layout, and the include handler of
// every assemble and compile.
#pragma once

#include "Platform/d3dx/D3DXShader.h"
#include "RenderSystem/Shaders.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vesk
{

// ---- Macros, key dumps and cache files ----

inline constexpr uint32_t SHADER_MAX_MACROS = 32;

// The macros a key compiles with: the process-wide list, valid until the next call, ending in a
// null entry. The pixel list is null when it holds nothing (shaderModel null: not yet known;
// rendererFlags: the server's flags, for HARDWARE_SHADOWMAP and USE_3DC).
const D3DXMACRO* MakeVertexShaderMacros(const VertexShaderKey& key, uint32_t bonesPaletteSize);
const D3DXMACRO* MakePixelShaderMacros(PixelShaderKey key, const char* shaderModel, uint32_t rendererFlags);
// Logs one line per field of a key (after a failed compile).
void DumpShaderKey(const VertexShaderKey& key);
void DumpShaderKey(PixelShaderKey key);
// The key's part of a cache file name: "#<flags>_<point lights>_<dir lights>_<packed word>" for
// a vertex key, "#<key without bit 12>" for a pixel key.
std::string ShaderKeyText(const VertexShaderKey& key);
std::string ShaderKeyText(PixelShaderKey key);

// A shader cache file: magic, version 256, register count, code size, the code, the registers.
inline constexpr uint32_t kShaderCacheVersion = 256;
inline constexpr uint32_t kVertexCacheMagic = 0x53565351; // the bytes "QSVS"
inline constexpr uint32_t kPixelCacheMagic = 0x53505351;  // the bytes "QSPS"
struct ShaderCacheImage
{
    std::vector<uint32_t> code;
    std::vector<uint16_t> registers;
};
// Reads a cache file's bytes. False when the header is not the expected one, or when the code
// does not fit in the bytes there are, is not whole tokens of the kind's program ending in the
// end token, or the registers are cut short.
bool ParseShaderCache(const void* data, size_t size, uint32_t magic, uint32_t numRegisters,
                      ShaderCacheImage& out);
std::vector<uint8_t> BuildShaderCache(uint32_t magic, const void* code, uint32_t codeSize,
                                      const uint16_t* registers, uint32_t numRegisters);

// ---- Include handler ----

// The include handler of every assemble and compile: opens an included file through the file
// system (a name with a root identifier is resolved first; a name not found is tried again in
// the folder of the shader being compiled) and keeps the buffers it handed out until they are
// closed.
class ShaderIncluder : public ID3DXInclude
{
public:
    ShaderIncluder() = default;
    ~ShaderIncluder() override;
    ShaderIncluder(const ShaderIncluder&) = delete;
    ShaderIncluder& operator=(const ShaderIncluder&) = delete;

    HRESULT Open(D3DXINCLUDE_TYPE type, const char* fileName, const void* parentData, const void** data,
                 uint32_t* bytes) override;
    HRESULT Close(const void* data) override;

    // Buffers handed out and not yet closed.
    size_t GetOpenCount() const { return m_Buffers.size(); }

    // The process-wide handler.
    static ShaderIncluder& Get();
    // The resolved path of the shader being assembled or compiled (null between compiles).
    static void SetCompiling(const char* resolvedPath);
    static const char* GetCompiling();

private:
    std::vector<uint8_t*> m_Buffers;
};

} // namespace Vesk
