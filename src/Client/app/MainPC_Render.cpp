// The renderer's set-up for the game: the shader cache's device identity, the shaders (the arena
// or the shader list), the texture options and fixed states, the game's render targets and pools,
// their rebuild after a device reset, the dynamic-object heap and the effects.
#include "Client/app/MainPC.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "EffectSystem/EffectManager.h"
#include "RenderSystem/IndexPool.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/RenderTarget.h"
#include "RenderSystem/ShaderEffect.h"
#include "RenderSystem/VertexPool.h"
#include "UI/ConVar.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;

// Readies the renderer in two parts. PrepareShaders compares the adapter with the one the shader
// cache was made for, then loads the shaders. SetRendererDefaults sets the fixed device states,
// creates targets and then pools, and last registers the process, so that RestoreDeviceObjects can
// resize the targets after a device reset. ReleaseRenderTargets undoes the targets and the
// registration. A null pointer marks a target that is not there, and g_PostSceneTarget is a second
// pointer to m_PostSceneTarget that must be set and cleared along with it.
RenderTarget* g_PostSceneTarget = nullptr;
// Index i goes with kTagBloom[i]; an entry stays null when its creation failed, so users have to
// test it.
RenderTarget* g_BloomTargets[2] = {nullptr, nullptr};
// g_DynamicObjectMemory is defined with the level's objects (LevelObjects.cpp).

namespace
{

// Two 4-byte halves of the driver version and the 16-byte adapter identifier: 4 + 4 + 16 = 24.
constexpr uint32_t kDeviceIdSize = 24;
constexpr const char* kArenaFile = "Shaders\\Shaders.vfxa";
constexpr const char* kShaderList = "Shaders\\shaders.veskvs";
constexpr uint32_t kTagSimple = MakeCommandCode('S', 'I', 'M', 'P');
constexpr uint32_t kTagPost = MakeCommandCode('P', 'O', 'S', 'T');
constexpr uint32_t kTagBloom[2] = {MakeCommandCode('B', 'L', 'M', '1'), MakeCommandCode('B', 'L', 'M', '2')};

// Takes the highest byte as the first character: 0x53544731 gives "STG1". The fifth element ends
// the string.
std::string TagText(uint32_t tag)
{
    const char text[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
    return text;
}

// Reads the arena through the file system and hands its bytes to the effect system. False when
// the file does not open; refused tells a file that opened but did not load.
bool LoadArenaFile(bool& refused)
{
    // Cleared first, so a file that does not open leaves it false and LoadShaders falls back to
    // the list without a warning.
    refused = false;
    IFileStream* f = VFS_OpenFile(kArenaFile, VFS_OPEN_EXISTING);
    if (f == nullptr)
        return false;
    LogPrintf("Load shader arena..");
    std::vector<uint8_t> bytes(f->GetSize());
    // An empty file counts as read without calling Read, and the arena loader then decides on zero
    // bytes.
    const bool read = bytes.empty() || f->Read(bytes.data(), uint32_t(bytes.size())) != 0;
    const bool loaded = read && Shader::LoadShaderArena(bytes.data(), bytes.size());
    VFS_CloseFile(f);
    refused = !loaded;
    return loaded;
}

// The new target is not yet known to the render server: the caller adds it, and later gives it up
// through DropTarget. Null means that creation failed and the object has already been released.
RenderTarget* NewTarget(uint32_t width, uint32_t height, uint32_t tag)
{
    auto* target = new RenderTarget();
    if (!target->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, tag))
    {
        target->Release();
        return nullptr;
    }
    return target;
}

// The server forgets the target before the reference is released, while the pointer is still
// valid. The pointer is taken by reference and nulled, so a second call does nothing and
// CreateRenderTargets sees an empty slot.
void DropTarget(RenderTarget*& target)
{
    if (target != nullptr)
    {
        if (g_pRenderSg != nullptr)
            g_pRenderSg->RemoveRenderTarget(target);
        target->Release();
    }
    target = nullptr;
}

} // namespace

void RegisterShaderConditions()
{
    // The first condition stands for all three, which lets LoadShaders run again without
    // registering them twice.
    if (Shader::FindShaderConditionMask("SHADER_PLANTS") != 0)
        return;
    // Each mask is a single bit, 16 to 18, so conditions can be combined in one word.
    Shader::RegisterShaderCondition("SHADER_PLANTS", 0x10000);
    Shader::RegisterShaderCondition("SHADER_LOD", 0x20000);
    Shader::RegisterShaderCondition("SHADER_LIGHTMAP", 0x40000);
}

// The conditions are registered before either source is read. The arena is tried first if asked
// for; a missing or refused one leads to the list, and None is returned only when the list fails
// too.
ShaderSource LoadShaders(bool useArena)
{
    RegisterShaderConditions();
    bool refused = false;
    if (useArena && LoadArenaFile(refused))
    {
        LogPrintf("Shader arena loaded: %d effects, %d aliases", Shader::GetNumLoadedEffects(),
                  Shader::GetNumShaderAliases());
        return ShaderSource::Arena;
    }
    if (refused)
        LogWarning("WARNING: The shader arena %s was refused; the shader list is read instead", kArenaFile);
    if (!Shader::Initialize(kShaderList, "shaders"))
    {
        LogWarning("WARNING: Failed to read the shader list %s", kShaderList);
        return ShaderSource::None;
    }
    LogPrintf("Shader list read: %d aliases", Shader::GetNumShaderAliases());
    return ShaderSource::ShaderList;
}

// True only when the stored identity equals this adapter's. Without a shader cache root it returns
// false and leaves both the console variable and the disk alone.
bool CheckShaderCacheDevice(const D3DADAPTER_IDENTIFIER9& adapter)
{
    const char* folder = RenderServer::FindRootPath("shadercache");
    if (folder == nullptr)
        return false;
    uint8_t expected[kDeviceIdSize];
    std::memcpy(expected, &adapter.DriverVersionHighPart, 4);
    std::memcpy(expected + 4, &adapter.DriverVersionLowPart, 4);
    std::memcpy(expected + 8, adapter.DeviceIdentifier, 16);
    const std::string name = std::string(folder) + "Cache\\device.id";
    bool same = false;
    if (IFileStream* f = VFS_OpenFile(name.c_str(), VFS_OPEN_EXISTING))
    {
        uint8_t stored[kDeviceIdSize];
        // The size is tested first, so a shorter or longer file is a mismatch and the stored bytes
        // are compared only after a full read.
        same = f->GetSize() == kDeviceIdSize && f->Read(stored, kDeviceIdSize) &&
               std::memcmp(stored, expected, kDeviceIdSize) == 0;
        VFS_CloseFile(f);
    }
    if (same)
        return true;
    // Programs compiled for another adapter or driver are not taken this run.
    if (ConVar* useCache = ConVar::Find("r_shaderusecache"))
        useCache->SetBool(false);
    std::string disk = name;
    std::replace(disk.begin(), disk.end(), '\\', '/');
    VFS_CreateDirectory((std::string(folder) + "Cache").c_str());
    VFS_AtomicFile file;
    // The chain stops at the first failure, so a failed write is never committed; the caller still
    // gets false either way.
    if (file.Open(disk.c_str()) && file.Write(expected, kDeviceIdSize) && file.Commit())
        LogPrintf("Shader cache: made anew for this adapter (%s)", disk.c_str());
    else
        LogPrintf("WARNING: Shader cache: can't write %s", disk.c_str());
    return false;
}

void MainProcess::PrepareShaders()
{
    if (m_Renderer == nullptr)
        return;
    // This check comes before the shaders load because it may switch r_shaderusecache off. Without
    // driver information it is skipped and the shaders load all the same.
    if (VideoDriverInfo* info = m_Renderer->GetVideoDriverInfo(m_Renderer->GetAdapterIndex()))
        CheckShaderCacheDevice(info->m_Identifier);
    LoadShaders(m_UseShaderArena != 0);
}

void MainProcess::SetRendererDefaults()
{
    VESK_ASSERT_TEXT(m_Renderer, "m_Renderer");
    if (m_Renderer == nullptr)
        return;
    IDirect3DDevice9* device = m_Renderer->GetDevice();
    if (device == nullptr)
        return;
    // Read before the targets and pools below take their share.
    m_VideoMemoryAtStart = int32_t(device->GetAvailableTextureMem());
    m_Renderer->InitPostProcessFilters();
    const uint32_t constants = m_Renderer->GetDeviceCaps().MaxVertexShaderConst;
    // Some constants are held back and each bone takes three of the rest: 256 constants give (256
    // - 48) / 3 = 69 bones.
    m_Renderer->SetBonesPaletteSize(constants < 256 ? (constants - 24) / 3 : (constants - 48) / 3);
    m_Renderer->SetTextureOption(RenderServer::TO_KEEP_FORMATS, 1);
    m_Renderer->SetTextureOption(RenderServer::TO_KEEP_32BIT, 1);
    m_Renderer->SetTextureOption(3, 4);
    m_Renderer->SetTextureOption(5, 0);
    // Must follow the line above, since it writes option 5 again: at quality 0 the option ends as
    // 512, not 0.
    ApplyTextureQuality(m_TextureQuality);
    m_Renderer->SetTextureFiltering(2, uint32_t(-1), 4);
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // With ALWAYS and KEEP, a pass that merely enables the stencil rejects no pixel and changes no
    // stencil value until it sets its own rules.
    device->SetRenderState(D3DRS_STENCILREF, 0);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    device->SetRenderState(D3DRS_STENCILENABLE, 0);
    for (uint32_t stage = 0; stage < m_Renderer->GetDeviceCaps().MaxSimultaneousTextures; ++stage)
        device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    // Only a missing post-scene target stops here; then no pools are made and the process is not
    // registered for device resets.
    if (!CreateRenderTargets())
        return;
    CreateRenderPools(9000, 11000, MakeCommandCode('S', 'T', 'G', '1'));
    CreateRenderPools(9000, 11000, MakeCommandCode('S', 'T', 'G', '2'));
    if (!m_Renderer->IsRestorableResourceRegistered(this))
        m_Renderer->RegisterRestorableResource(this);
}

// Fills only the empty slots, so a repeated call keeps existing targets. The simple and bloom
// targets may fail with a warning; the result depends on the post-scene target alone.
bool MainProcess::CreateRenderTargets()
{
    const uint32_t width = m_Renderer->GetWidth(), height = m_Renderer->GetHeight();
    if (m_SimpleTarget == nullptr)
    {
        m_SimpleTarget = NewTarget(512, 512, kTagSimple);
        if (m_SimpleTarget != nullptr)
            m_Renderer->AddRenderTarget(m_SimpleTarget);
        else
            LogWarning("WARNING: Failed to create simple render target..");
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        if (g_BloomTargets[i] != nullptr)
            continue;
        // A quarter of each side: a 1920x1080 screen gives 480x270.
        g_BloomTargets[i] = NewTarget(width / 4, height / 4, kTagBloom[i]);
        if (g_BloomTargets[i] != nullptr)
            m_Renderer->AddRenderTarget(g_BloomTargets[i]);
        else
            LogWarning("WARNING: Failed to create bloom render target (%d)", i);
    }
    if (m_PostSceneTarget == nullptr)
    {
        m_PostSceneTarget = NewTarget(width, height, kTagPost);
        // The fallback is square, and RestoreDeviceObjects goes by that shape to leave its size
        // alone.
        if (m_PostSceneTarget == nullptr)
            m_PostSceneTarget = NewTarget(1024, 1024, kTagPost);
        if (m_PostSceneTarget == nullptr)
        {
            LogWarning("WARNING: Failed to initialize post scene target");
            return false;
        }
        m_Renderer->AddRenderTarget(m_PostSceneTarget);
    }
    g_PostSceneTarget = m_PostSceneTarget;
    return true;
}

void MainProcess::ReleaseRenderTargets()
{
    // Cleared before the target is dropped, as it would otherwise point to a released object; a
    // pointer to some other target is kept.
    if (g_PostSceneTarget == m_PostSceneTarget)
        g_PostSceneTarget = nullptr;
    DropTarget(m_PostSceneTarget);
    DropTarget(m_SimpleTarget);
    DropTarget(g_BloomTargets[0]);
    DropTarget(g_BloomTargets[1]);
    if (m_Renderer != nullptr && m_Renderer->IsRestorableResourceRegistered(this))
        m_Renderer->UnregisterRestorableResource(this);
}

bool MainProcess::RestoreDeviceObjects(IDirect3DDevice9*)
{
    if (m_Renderer == nullptr)
        return true;
    // The targets are made again in place: the server is walking its list of restorable
    // resources, the targets among them, while this runs.
    const uint32_t width = m_Renderer->GetWidth(), height = m_Renderer->GetHeight();
    RenderTarget* post = m_PostSceneTarget;
    // A screen-sized target is remade only if the size changed, as from 1920x1080 to 1280x720.
    // Equal sides mean the 1024x1024 fallback, which does not follow the screen.
    if (post != nullptr && post->m_rtWidth != post->m_rtHeight &&
        (post->m_rtWidth != width || post->m_rtHeight != height))
    {
        if (!post->Create(width, height, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, post->GetId()))
            LogWarning("WARNING: Failed to restore PostSceneTarget");
    }
    for (int32_t i = 0; i < 2; ++i)
    {
        RenderTarget* bloom = g_BloomTargets[i];
        // Made again without comparing sizes, under its own id. A failure is only logged, and the
        // method still returns true.
        if (bloom != nullptr && !bloom->Create(width / 4, height / 4, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, bloom->GetId()))
            LogWarning("WARNING: Failed to restore bloom render target (%d)", i);
    }
    return true;
}

// Quality 0 sets options 4 and 5 to 256 and 512, quality 1 to 512 and 0, and any other value sets
// both to 0.
void MainProcess::ApplyTextureQuality(int32_t quality)
{
    VESK_ASSERT_TEXT(m_Renderer, "m_Renderer");
    if (m_Renderer == nullptr)
        return;
    m_Renderer->SetTextureOption(4, quality == 0 ? 256 : quality == 1 ? 512 : 0);
    m_Renderer->SetTextureOption(5, quality == 0 ? 512 : 0);
}

// Counts become sizes here: 9000 vertices ask for 576000 and 11000 indices for 66000. If the
// vertex pool fails, the index pool is still tried.
void CreateRenderPools(uint32_t vertices, uint32_t indices, uint32_t tag)
{
    RenderServer* server = g_pRenderSg;
    if (server == nullptr)
        return;
    if (server->CreateVertexPool(vertices * 64, tag) == nullptr)
        LogWarning("WARNING: Failed to initialize vertex pool '%s'..", TagText(tag).c_str());
    if (server->CreateIndexPool(indices * 6, tag) == nullptr)
        LogWarning("WARNING: Failed to initialize index pool '%s'...", TagText(tag).c_str());
}

void MainProcess::InitializeMemoryPools()
{
    VESK_ASSERT_TEXT(g_DynamicObjectMemory == nullptr, "g_DynamicObjectMemory==NULL");
    // An existing heap is kept, never replaced, since objects may still live in it.
    if (g_DynamicObjectMemory == nullptr)
        g_DynamicObjectMemory = new MSpace(0x40000, "DynamicObjects");
}

void MainProcess::InitializeEffectSystem()
{
    m_EffectsManager = new EffectManager();
    // The count is only logged, so a folder that yields no effects does not stop the start.
    const int32_t loaded = m_EffectsManager->LoadEffectFolder(EFFECT_FOLDER);
    LogPrintf("Effects: %d effect file(s) of %s", loaded, EFFECT_FOLDER);
}
