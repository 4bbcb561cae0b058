// The UI's pictures. A sprite is a named set of textured quads (its sub-sprites), all cut from one
// texture and placed in the sprite's own pixel frame of m_Width by m_Height; the UI server maps
// that frame onto whatever rectangle it draws the sprite into. Sprites are built in code
// (BeginSprite, SetSubSprite) or read in sets from sprite files into a sprite container, which
// the UI server keeps in a list under a four-character id. Main thread only.
#pragma once

#include <cstdint>

#include "Core/BufString.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"
#include "Platform/Rect.h"

namespace Vesk
{

class Texture;
class VScriptBlock;

namespace ui
{

// One textured quad: the u and v of its corners (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left), then its placement in the sprite's frame (right and bottom are the far edges).
struct SubSprite
{
    float u[4];
    float v[4];
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class Sprite : public RefClass
{
public:
    static constexpr uint32_t kNameSize = 16;

    Sprite();
    ~Sprite() override;

    // Rebuilds the sprite: its size, n zeroed sub-sprites and, for n above 0, the texture of the
    // file (none for a null name). n = 0 drops the texture and loads none.
    void BeginSprite(const char* strTexture, int32_t width, int32_t height, uint32_t numSubSprites);
    // Sets sub-sprite n from a placement (null: the whole frame) and a texture rectangle in
    // texels (null: the whole texture); the sub-sprite, or null for an index outside the sprite.
    SubSprite* SetSubSprite(uint32_t n, const RECT* placement, const RECT* texels);
    // Reads one "sprite" block of a sprite file.
    void Load(const VScriptBlock* block);

    char m_Name[kNameSize];
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint32_t m_dwColor = 0xFFFFFFFFu;
    SubSprite m_InlineSubSprite = {};
    SubSprite* m_HeapSubSprites = nullptr; // two or more sub-sprites
    SubSprite* m_SubSprites = nullptr;     // the ones in use: inline or heap
    uint32_t m_dwNumSubSprites = 0;
    Texture* m_pTexture = nullptr;
    uint16_t m_TexWidth = 1;
    uint16_t m_TexHeight = 1;

private:
    void FreeSubSprites();
    void TakeSubSprites(uint32_t n);
    void ReleaseTexture();
    void LoadTexture(const char* strTexture);
    void MeasureTexture();
};

// The sprites of one sprite file: every "sprite" block of its root, in file order.
class SpriteContainer : public ListClass, public RefClass
{
public:
    SpriteContainer();
    ~SpriteContainer() override;

    // Replaces the sprites with the "sprite" blocks of the block; always true.
    bool Load(const VScriptBlock* block);
    // Reads the sprite file at the (resolved) path; false when it is no VScript file.
    bool LoadFile(const char* path);
    void SetId(uint32_t id) { m_Id = id; }
    void SetName(const char* name);
    // The first sprite of that name (compared without regard to case), or null.
    Sprite* FindSprite(const char* name) const;

    uint32_t m_Id = 0;
    BufString<32, 0> m_Name;
    Sprite* m_Sprites = nullptr;
    int32_t m_NumSprites = 0;
};

} // namespace ui
} // namespace Vesk
