// Sprites and sprite containers.
#include "UI/UISprite.h"

#include <cstring>
#include <strings.h>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "UI/UICheck.h"

namespace Vesk::ui
{

namespace
{

// A key's values when they spell the signature; a key that does not is outside input gone wrong:
// it is warned about and ignored.
const VScriptKey* CheckedKey(const VScriptBlock* block, const char* name, const char* signature,
                             const char* owner)
{
    const VScriptKey* key = block->GetKey(name);
    // A missing key is normal and gives no warning; callers then keep the value they already have.
    if (key == nullptr)
        return nullptr;
    if (!key->CheckArgs(signature))
    {
        LogPrintf("WARNING: Sprite(%s): key '%s' is not \"%s\", ignored", owner, name, signature);
        return nullptr;
    }
    return key;
}

} // namespace

Sprite::Sprite()
{
    // m_Name is the one member without an initialiser in the class, so it is made an empty string
    // here before FindSprite or a warning can read it.
    m_Name[0] = '\0';
}

Sprite::~Sprite()
{
    FreeSubSprites();
    ReleaseTexture();
}

void Sprite::FreeSubSprites()
{
    // Only a heap array is deleted. With one sub-sprite m_SubSprites points at m_InlineSubSprite,
    // which is part of this object, and m_HeapSubSprites is null.
    delete[] m_HeapSubSprites;
    m_HeapSubSprites = nullptr;
    m_SubSprites = nullptr;
    m_dwNumSubSprites = 0;
}

// FreeSubSprites must run first: this overwrites m_HeapSubSprites without deleting it, and for n =
// 0 it relies on m_SubSprites being null already.
void Sprite::TakeSubSprites(uint32_t n)
{
    m_dwNumSubSprites = n;
    if (n == 0)
        return;
    if (n == 1)
        m_SubSprites = &m_InlineSubSprite;
    else
        m_SubSprites = m_HeapSubSprites = new SubSprite[n];
    // Load fills in only the fields whose keys are present, so the rest must start at zero.
    std::memset(m_SubSprites, 0, sizeof(SubSprite) * n);
}

void Sprite::ReleaseTexture()
{
    if (m_pTexture == nullptr)
        return;
    VESK_ASSERT(g_pRenderSg);
    m_pTexture->Release();
    m_pTexture = nullptr;
}

void Sprite::MeasureTexture()
{
    // The size falls back to 1 by 1 because SetSubSprite divides by it; without a texture, texel
    // values then pass through unchanged.
    m_TexWidth = m_TexHeight = 1;
    if (m_pTexture != nullptr)
    {
        m_TexWidth = m_pTexture->GetTextureWidth();
        m_TexHeight = m_pTexture->GetTextureHeight();
    }
}

// Sprite textures are one level at full size, whatever the texture quality says.
void Sprite::LoadTexture(const char* strTexture)
{
    // Overwrites m_pTexture, so callers release the old texture first. The two options belong to
    // the render server, not to this sprite: they are read, changed for the one CreateTexture call
    // and put back, or textures created later would get the sprite settings.
    VESK_ASSERT(g_pRenderSg);
    if (g_pRenderSg != nullptr)
    {
        uint32_t levels = 0, maxSize = 0;
        g_pRenderSg->GetTextureOption(RenderServer::TO_MIP_LEVELS, &levels);
        g_pRenderSg->GetTextureOption(RenderServer::TO_MAX_SIZE, &maxSize);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MIP_LEVELS, 1);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MAX_SIZE, 0);
        m_pTexture = g_pRenderSg->CreateTexture(strTexture);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MIP_LEVELS, levels);
        g_pRenderSg->SetTextureOption(RenderServer::TO_MAX_SIZE, maxSize);
    }
    MeasureTexture();
}

void Sprite::BeginSprite(const char* strTexture, int32_t width, int32_t height, uint32_t numSubSprites)
{
    m_Width = width;
    m_Height = height;
    FreeSubSprites();
    ReleaseTexture();
    TakeSubSprites(numSubSprites);
    // With no sub-sprites the measured texture size is left as it was; SetSubSprite refuses every
    // index then, so nothing divides by it.
    if (numSubSprites == 0)
        return;
    if (strTexture != nullptr)
        LoadTexture(strTexture);
    else
        MeasureTexture();
}

SubSprite* Sprite::SetSubSprite(uint32_t n, const RECT* placement, const RECT* texels)
{
    VESK_ASSERT_TEXT(n < m_dwNumSubSprites, "n >= 0 && n < m_dwNumSubSprites");
    if (n >= m_dwNumSubSprites)
        return nullptr;
    SubSprite& s = m_SubSprites[n];
    if (texels != nullptr)
    {
        // Texels become fractions of the texture: in one of 256 by 128, left 64 and right 128 give
        // u 0.25 and 0.5, and top 32 and bottom 64 give v 0.25 and 0.5.
        const float w = float(m_TexWidth), h = float(m_TexHeight);
        const float uL = float(uint32_t(texels->left)) / w, uR = float(uint32_t(texels->right)) / w;
        const float vT = float(uint32_t(texels->top)) / h, vB = float(uint32_t(texels->bottom)) / h;
        const float u[4] = {uL, uR, uR, uL}, v[4] = {vT, vT, vB, vB};
        std::memcpy(s.u, u, sizeof(u));
        std::memcpy(s.v, v, sizeof(v));
    }
    else
    {
        const float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        std::memcpy(s.u, u, sizeof(u));
        std::memcpy(s.v, v, sizeof(v));
    }
    if (placement != nullptr)
    {
        s.left = placement->left;
        s.top = placement->top;
        s.right = placement->right;
        s.bottom = placement->bottom;
    }
    else
    {
        s.left = s.top = 0;
        s.right = m_Width;
        s.bottom = m_Height;
    }
    return &s;
}

void Sprite::Load(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "b_sprite");
    if (block == nullptr)
        return;
    // The name comes first because the warnings below print it. strncpy writes no terminator when
    // the id fills the space, hence the next line; longer ids are cut to 15 characters.
    std::strncpy(m_Name, block->GetId() != nullptr ? block->GetId() : "", kNameSize - 1);
    m_Name[kNameSize - 1] = '\0';
    if (const VScriptKey* k = CheckedKey(block, "width", "i", m_Name))
        m_Width = k->GetInt(0);
    if (const VScriptKey* k = CheckedKey(block, "height", "i", m_Name))
        m_Height = k->GetInt(0);

    FreeSubSprites();
    TakeSubSprites(block->CountBlocks("layer"));
    VScriptIterator it;
    uint32_t n = 0;
    for (const VScriptBlock* layer = block->FindFirstBlock("layer", it); layer != nullptr && n < m_dwNumSubSprites;
         layer = block->FindNextBlock(it), ++n)
    {
        SubSprite& s = m_SubSprites[n];
        if (const VScriptKey* k = CheckedKey(layer, "position", "ii", m_Name))
        {
            s.left = k->GetInt(0);
            s.top = k->GetInt(1);
        }
        if (const VScriptKey* k = CheckedKey(layer, "size", "ii", m_Name))
        {
            // Needs left and top, so "position" is read before "size": position 10 20 with size 30
            // 40 gives right 40 and bottom 60.
            s.right = SaturatingAdd(s.left, k->GetInt(0));
            s.bottom = SaturatingAdd(s.top, k->GetInt(1));
        }
        static const char* const kCorners[4] = {"tc0", "tc1", "tc2", "tc3"};
        for (int c = 0; c < 4; ++c)
            if (const VScriptKey* k = CheckedKey(layer, kCorners[c], "ff", m_Name))
            {
                s.u[c] = k->GetFloat(0);
                s.v[c] = k->GetFloat(1);
            }
    }

    if (const VScriptKey* k = CheckedKey(block, "texture", "s", m_Name))
    {
        // The old texture goes only when a valid key names a new one; otherwise it survives a
        // reload.
        ReleaseTexture();
        LoadTexture(k->GetString(0));
    }
    MeasureTexture();
}

SpriteContainer::SpriteContainer() = default;

SpriteContainer::~SpriteContainer()
{
    delete[] m_Sprites;
    m_Sprites = nullptr;
    m_NumSprites = 0;
}

bool SpriteContainer::Load(const VScriptBlock* block)
{
    delete[] m_Sprites;
    m_Sprites = nullptr;
    // A null block, or one with no "sprite" blocks, leaves an empty container and still counts as
    // success.
    m_NumSprites = block != nullptr ? int32_t(block->CountBlocks("sprite")) : 0;
    if (m_NumSprites <= 0)
        return true;
    m_Sprites = new Sprite[size_t(m_NumSprites)];
    VScriptIterator it;
    int32_t s = 0;
    for (const VScriptBlock* b = block->FindFirstBlock("sprite", it); b != nullptr && s < m_NumSprites;
         b = block->FindNextBlock(it))
        m_Sprites[s++].Load(b);
    VESK_ASSERT_TEXT(s == m_NumSprites, "s == m_NumSprites");
    return true;
}

bool SpriteContainer::LoadFile(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path, 0))
        return false;
    return Load(script.GetRootBlock());
}

void SpriteContainer::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
}

Sprite* SpriteContainer::FindSprite(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Of several sprites with one name the first in file order wins. The pointer refers into the
    // container's array, so it lasts only until the next Load or the container's end.
    for (int32_t i = 0; i < m_NumSprites; ++i)
        if (strcasecmp(m_Sprites[i].m_Name, name) == 0)
            return &m_Sprites[i];
    return nullptr;
}

} // namespace Vesk::ui
