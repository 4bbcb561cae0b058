/*
 * Builds the demo's pair of vertex and pixel shaders and feeds the vertex program its constants. A
 * pair comes from source text through CompileDemoShaders or from the render server through
 * LoadDemoShaders; both store the shader pointers and the registers named by the vertex program's
 * constant table. SetDemoShaderConstants uploads to those registers, and ReleaseDemoShaders gives
 * back either kind of pair. The DemoShaders passed in must be initialised, since both builders
 * release its old contents first.
 */
#include "game/tests/showcase/DemoShaders.h"

#include "Core/Log.h"
#include "Platform/d3dx/D3DXShader.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/ConVar.h"
#include "resvault/resvault.h"

#include <cstring>
#include <vector>

namespace Vesk::kavrel
{

namespace
{

// Compiles one program; the code buffer and the constant table on success.
bool CompileOne(const std::string& text, const char* name, bool pixel, ID3DXBuffer** code,
                ID3DXConstantTable** table)
{
    std::string target = ShaderTarget(text);
    if (target.empty())
    {
        LogWarning("WARNING: Target version not specified for %s shader %s", pixel ? "pixel" : "vertex",
                   name);
        return false;
    }
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCompileShader(text.data(), uint32_t(text.size()), nullptr, nullptr, pixel ? "PS" : "VS",
                                   target.c_str(), 0, code, &errors, table);
    if (FAILED(hr))
    {
        LogWarning("WARNING: Failed to compile (%s) -> line %s", name,
                   errors ? static_cast<const char*>(errors->GetBufferPointer()) : "?");
        if (errors)
            errors->Release();
        return false;
    }
    // The compiler can hand back messages on success too, so the buffer is released on this path
    // as well.
    if (errors)
        errors->Release();
    return true;
}

} // namespace

// Finds the compile target in a tag within the first 384 characters; a tag that closes later is
// not seen. "<version: vs_2_0>" gives the token "version: vs_2_0", then " vs_2_0" after the colon
// and "vs_2_0" without the leading space. Other tags are passed over, and without a match the
// result is empty, which CompileOne treats as a failure.
std::string ShaderTarget(const std::string& text)
{
    // The first '<' ... '>' token whose name before ':' is "version".
    std::string head = text.substr(0, 384);
    for (size_t open = head.find('<'); open != std::string::npos; open = head.find('<', open + 1))
    {
        size_t close = head.find('>', open);
        if (close == std::string::npos)
            break;
        std::string token = head.substr(open + 1, close - open - 1);
        size_t colon = token.find(':');
        if (colon == std::string::npos || token.substr(0, colon) != "version")
            continue;
        std::string value = token.substr(colon + 1);
        // If only spaces follow the colon, the search gives npos and the whole value is erased.
        value.erase(0, value.find_first_not_of(' '));
        return value.substr(0, 31);
    }
    return {};
}

bool CompileDemoShaders(IDirect3DDevice9* device, const std::string& vertexText, const std::string& pixelText,
                        const char* vertexName, const char* pixelName, DemoShaders& out)
{
    ReleaseDemoShaders(out);
    ID3DXBuffer* vs = nullptr;
    ID3DXBuffer* ps = nullptr;
    ID3DXConstantTable* table = nullptr;
    // The pixel program is compiled only if the vertex program was. It is not asked for a constant
    // table, because all the registers used here belong to the vertex program.
    bool ok = CompileOne(vertexText, vertexName, false, &vs, &table) &&
              CompileOne(pixelText, pixelName, true, &ps, nullptr);
    if (ok &&
        FAILED(device->CreateVertexShader(static_cast<const uint32_t*>(vs->GetBufferPointer()), &out.vertex)))
    {
        LogWarning("WARNING: Failed to create vertex shader <%s>", vertexName);
        ok = false;
    }
    if (ok &&
        FAILED(device->CreatePixelShader(static_cast<const uint32_t*>(ps->GetBufferPointer()), &out.pixel)))
    {
        LogWarning("WARNING: Failed to create pixel shader <%s>", pixelName);
        ok = false;
    }
    if (ok && table)
    {
        out.worldViewProj = table->RegisterOf("TWorldViewProjection");
        out.world = table->RegisterOf("TWorld");
        out.lightDirection = table->RegisterOf("LightDirection");
        out.lightColor = table->RegisterOf("LightColor");
        out.ambient = table->RegisterOf("TAmbientColor");
    }
    // Reached on success and failure alike, so each pointer may still be null. The created shaders
    // do not need the code buffers any more.
    if (table)
        table->Release();
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
    // A pair that is only half built is dropped, so the caller gets both shaders or neither.
    if (!ok)
        ReleaseDemoShaders(out);
    else
        LogPrintf("Shaders %s and %s compiled", vertexName, pixelName);
    return ok;
}

namespace
{

// Whether the request will be served from the shader cache: the cache is read and the program's
// file is there.
bool FromCache(const char* path, const VertexShaderKey* vertexKey)
{
    const ConVar* use = ConVar::Find("r_shaderusecache");
    if (use == nullptr || !use->GetBool())
        return false;
    BufString<32, 0> resolved;
    RenderServer::ResolveName(path, resolved);
    std::string cache;
    // A null vertexKey marks the path as a pixel program's, which is looked up with key 0.
    const bool named = vertexKey != nullptr
                           ? RenderServer::GetShaderCachePath(resolved.Get(), *vertexKey, cache)
                           : RenderServer::GetShaderCachePath(resolved.Get(), PixelShaderKey(0), cache);
    return named && VFS_IsFileExist(cache.c_str());
}

} // namespace

bool LoadDemoShaders(RenderServer& server, DemoShaders& out)
{
    ReleaseDemoShaders(out);
    const char* vsName = "vs:Cube.vsh";
    const char* psName = "ps:Cube.psh";
    const VertexShaderKey key;
    // Asked before the shaders are requested, because a request that compiles may itself put the
    // files into the cache. The answer only chooses the words of the log line, and both programs
    // must be found for it to be yes.
    const bool cached = FromCache(vsName, &key) && FromCache(psName, nullptr);
    out.sharedVertex = server.GetVertexShader(vsName);
    out.sharedPixel = server.GetPixelShader(psName);
    if (out.sharedVertex == nullptr || out.sharedPixel == nullptr)
    {
        // Also gives back the one shader that did load.
        ReleaseDemoShaders(out);
        return false;
    }
    // These two pointers are borrowed from the shared objects, which hold the references.
    out.vertex = out.sharedVertex->GetShader();
    out.pixel = out.sharedPixel->GetShader();
    // The light's registers are the program's own: its constant table names them.
    ID3DXConstantTable* table = nullptr;
    // A missing table is not a failure: the registers then keep the defaults of DemoShaders.
    if (SUCCEEDED(D3DXGetShaderConstantTable(out.vertex->Tokens().data(), &table)) && table != nullptr)
    {
        out.worldViewProj = table->RegisterOf("TWorldViewProjection");
        out.world = table->RegisterOf("TWorld");
        out.lightDirection = table->RegisterOf("LightDirection");
        out.lightColor = table->RegisterOf("LightColor");
        out.ambient = table->RegisterOf("TAmbientColor");
        table->Release();
    }
    LogPrintf("Shaders %s and %s %s", vsName, psName, cached ? "taken from the shader cache" : "compiled");
    return true;
}

void ReleaseDemoShaders(DemoShaders& shaders)
{
    // The plain pointer is released only without a shared object. Releasing both would give back a
    // reference that this struct does not hold.
    if (shaders.sharedVertex)
        shaders.sharedVertex->Release();
    else if (shaders.vertex)
        shaders.vertex->Release();
    if (shaders.sharedPixel)
        shaders.sharedPixel->Release();
    else if (shaders.pixel)
        shaders.pixel->Release();
    // Resetting the struct leaves no stale pointers, so releasing it a second time does nothing.
    shaders = DemoShaders();
}

void SetDemoShaderConstants(IDirect3DDevice9* device, const DemoShaders& shaders, const D3DXMATRIX& world,
                            const D3DXMATRIX& viewProj, const float* tint)
{
    // Row-vector matrices go up transposed: each register is a column.
    D3DXMATRIX wvp, t;
    // With row vectors a point passes through the left matrix first, so world comes before
    // viewProj.
    D3DXMatrixMultiply(&wvp, &world, &viewProj);
    auto set = [&](uint32_t reg, const float* v, uint32_t count)
    {
        // A register of 0xFFFF is skipped, so a program that lacks one of the constants can still
        // be used.
        if (reg != 0xFFFF)
            device->SetVertexShaderConstantF(reg, v, count);
    };
    D3DXMatrixTranspose(&t, &wvp);
    set(shaders.worldViewProj, &t.m[0][0], 4);
    // Three registers hold the first three columns, which is enough for x, y and z of a
    // transformed point.
    D3DXMatrixTranspose(&t, &world);
    set(shaders.world, &t.m[0][0], 3);
    // The direction already has unit length: 0.1296 + 0.64 + 0.2304 = 1.
    const float light[4] = {0.36f, 0.8f, -0.48f, 0.0f};
    float color[4] = {0.95f, 0.9f, 0.8f, 1.0f};
    float ambient[4] = {0.2f, 0.22f, 0.3f, 1.0f};
    // A null tint leaves both colours alone, and the fourth component is never scaled. A red tint
    // of 0.5 turns 0.95 into 0.475 and the ambient 0.2 into 0.1.
    for (int c = 0; tint != nullptr && c < 3; ++c)
    {
        color[c] *= tint[c];
        ambient[c] *= tint[c];
    }
    set(shaders.lightDirection, light, 1);
    set(shaders.lightColor, color, 1);
    set(shaders.ambient, ambient, 1);
}

} // namespace Vesk::kavrel
