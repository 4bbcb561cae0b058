// Sprites built in code and read from sprite files, and the server's sprite containers.
#include "UITestSupport.h"

#include "RenderSystem/Texture.h"
#include "support/FatalTrap.h"

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

class UISpriteTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start(64, 64));
    }
    // Writes the tree as a file of the data folder and as a fuzz seed of sprite files.
    std::string WriteFile(const char* name, const Block& root)
    {
        const std::string bytes = uiwriters::VScriptBytes(root);
        Write(name, bytes);
        RenderTest::WriteFuzzSeed("ui_sprite", name, bytes);
        return name;
    }
    // A negative width or height leaves its key out of the file altogether, which is not the same
    // as writing 0.
    static Block* SpriteBlock(Block& root, const char* name, int32_t w, int32_t h)
    {
        Block* b = root.NewBlock("sprite", name);
        if (w >= 0)
            b->NewKey("width")->AddInt(w);
        if (h >= 0)
            b->NewKey("height")->AddInt(h);
        return b;
    }
    // Only a negative width leaves the size key out. A negative height is written as it stands,
    // and the range test below depends on that.
    static Block* Layer(Block* sprite, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        Block* l = sprite->NewBlock("layer");
        auto* p = l->NewKey("position");
        p->AddInt(x);
        p->AddInt(y);
        if (w >= 0)
        {
            auto* s = l->NewKey("size");
            s->AddInt(w);
            s->AddInt(h);
        }
        return l;
    }
    static void Tc(Block* layer, const char* key, float u, float v)
    {
        auto* k = layer->NewKey(key);
        k->AddFloat(u);
        k->AddFloat(v);
    }
};

TEST_F(UISpriteTest, ASpriteFileLoadsItsSpritesInFileOrder)
{
    Block root{Block::Root{}};
    Block* a = SpriteBlock(root, "Button", 64, 32);
    Block* l0 = Layer(a, 2, 3, 10, 20);
    Tc(l0, "tc0", 0.0f, 0.0f);
    Tc(l0, "tc1", 0.5f, 0.0f);
    Tc(l0, "tc2", 0.5f, 0.25f);
    Tc(l0, "tc3", 0.0f, 0.25f);
    Layer(a, 5, 6, -1, 0); // no size, no texture coordinates
    a->NewKey("texture")->AddString("textures:checker.tga");
    SpriteBlock(root, "button", 8, 8);                           // the same name in other case
    SpriteBlock(root, "AVeryLongSpriteNameIndeed", 4, 4);       // cut to 15 characters
    SpriteBlock(root, "Empty", 1, 1);                            // no layers
    root.NewBlock("other", "NotASprite");

    SpriteContainer* c = m_UI->LoadSprites(MakeTypeTag('C', 'O', 'M', 'N'), WriteFile("sprites.veskvs", root).c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_Id, uint32_t(MakeTypeTag('C', 'O', 'M', 'N')));
    const std::string name = c->m_Name.Get(); // the resolved path it was read from
    EXPECT_NE(name.find("sprites.veskvs"), std::string::npos) << name;
    // Five blocks were written and four sprites come out: the block of another type is skipped,
    // while the second "button" keeps its place although its name is taken.
    ASSERT_EQ(c->m_NumSprites, 4);

    // Letter case does not count in the search, so both "Button" and "button" match and the
    // earlier one wins.
    Sprite* sp = m_UI->FindSprite("BUTTON");
    ASSERT_EQ(sp, &c->m_Sprites[0]); // the first of equal names
    EXPECT_EQ(sp->m_Width, 64);
    EXPECT_EQ(sp->m_Height, 32);
    ASSERT_EQ(sp->m_dwNumSubSprites, 2u);
    const SubSprite& s0 = sp->m_SubSprites[0];
    EXPECT_EQ(s0.left, 2);
    EXPECT_EQ(s0.top, 3);
    // Position and size become edges: 2 + 10 = 12 across and 3 + 20 = 23 down.
    EXPECT_EQ(s0.right, 12);
    EXPECT_EQ(s0.bottom, 23);
    EXPECT_EQ(s0.u[1], 0.5f);
    EXPECT_EQ(s0.v[2], 0.25f);
    const SubSprite& s1 = sp->m_SubSprites[1];
    EXPECT_EQ(s1.left, 5);
    // Without a size key the far edges are not derived from the position at all: right stays 0
    // although left is 5.
    EXPECT_EQ(s1.right, 0);
    EXPECT_EQ(s1.bottom, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s1.u[i] + s1.v[i], 0.0f);
    ASSERT_NE(sp->m_pTexture, nullptr);
    EXPECT_EQ(sp->m_TexWidth, 64);
    EXPECT_EQ(sp->m_TexHeight, 32);

    // The stored name was cut but the name searched for is not, so the long form finds nothing and
    // only its first 15 characters match.
    EXPECT_EQ(m_UI->FindSprite("AVeryLongSpriteNameIndeed"), nullptr);
    EXPECT_EQ(m_UI->FindSprite("AVeryLongSprite"), &c->m_Sprites[2]);
    EXPECT_EQ(m_UI->FindSprite("Empty")->m_dwNumSubSprites, 0u);
    EXPECT_EQ(m_UI->FindSprite("NotASprite"), nullptr);
}

TEST_F(UISpriteTest, KeysThatDoNotMatchTheirSignatureAreWarnedAboutAndIgnored)
{
    Block root{Block::Root{}};
    // The sizes are left out here so that the test can write a width of the wrong type itself.
    Block* a = SpriteBlock(root, "Odd", -1, -1);
    a->NewKey("width")->AddString("wide");
    a->NewKey("height")->AddInt(7);
    Block* l = a->NewBlock("layer");
    auto* p = l->NewKey("position");
    p->AddInt(1); // one value of two
    auto* t = l->NewKey("tc2");
    // Texture coordinates have to be floats; two integers have the right count but the wrong type.
    t->AddInt(1);
    t->AddInt(1);
    a->NewKey("texture")->AddInt(3);
    RenderTest::LogLines log;
    SpriteContainer* c = m_UI->LoadSprites(MakeTypeTag('O', 'D', 'D', ' '), WriteFile("odd.veskvs", root).c_str());
    ASSERT_NE(c, nullptr);
    const Sprite& sp = c->m_Sprites[0];
    EXPECT_EQ(sp.m_Width, 0);
    EXPECT_EQ(sp.m_Height, 7);
    ASSERT_EQ(sp.m_dwNumSubSprites, 1u);
    // A position with one value of two is dropped as a whole, so left is 0 and not the 1 from the
    // file. The layer itself still counts.
    EXPECT_EQ(sp.m_SubSprites[0].left, 0);
    EXPECT_EQ(sp.m_SubSprites[0].u[2], 0.0f);
    EXPECT_EQ(sp.m_pTexture, nullptr);
    // One warning each for width, position, tc2 and texture; the valid height beside them is read
    // without one.
    EXPECT_EQ(log.Count("WARNING: Sprite(Odd)"), 4);
}

TEST_F(UISpriteTest, LayerEdgesPastTheIntRangeAreHeldAtItsEnds)
{
    Block root{Block::Root{}};
    Block* a = SpriteBlock(root, "Far", 8, 8);
    // The right edge would be INT32_MAX + 19 and the bottom INT32_MIN - 19. Each is held at its
    // end of the range instead of wrapping round to the other.
    Layer(a, INT32_MAX - 1, INT32_MIN + 1, 20, -20);
    Layer(a, -5, 7, 10, 3);
    SpriteContainer* c = m_UI->LoadSprites(MakeTypeTag('F', 'A', 'R', ' '), WriteFile("far.veskvs", root).c_str());
    ASSERT_NE(c, nullptr);
    const Sprite& sp = c->m_Sprites[0];
    ASSERT_EQ(sp.m_dwNumSubSprites, 2u);
    EXPECT_EQ(sp.m_SubSprites[0].right, INT32_MAX);
    EXPECT_EQ(sp.m_SubSprites[0].bottom, INT32_MIN);
    // An ordinary layer is left as it is, even from a negative start: -5 + 10 = 5 and 7 + 3 = 10.
    EXPECT_EQ(sp.m_SubSprites[1].right, 5);
    EXPECT_EQ(sp.m_SubSprites[1].bottom, 10);
}

TEST_F(UISpriteTest, FilesWithoutSpritesOrNotVScriptAtAll)
{
    Block root{Block::Root{}};
    SpriteContainer* empty = m_UI->LoadSprites(MakeTypeTag('N', 'O', 'N', 'E'), WriteFile("empty.veskvs", root).c_str());
    // A valid file without sprites still gives a container, just an empty one; null is kept for
    // files that cannot be read or parsed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->m_NumSprites, 0);
    Write("broken.veskvs", "not a vscript file");
    EXPECT_EQ(m_UI->LoadSprites(MakeTypeTag('B', 'R', 'K', 'N'), "broken.veskvs"), nullptr);
    EXPECT_EQ(m_UI->LoadSprites(MakeTypeTag('M', 'I', 'S', 'S'), "missing.veskvs"), nullptr);
    // Head and tail are the same container, so the two failed loads left nothing behind in the
    // list.
    EXPECT_EQ(m_UI->m_SpriteContainers.m_Head, empty);
    EXPECT_EQ(m_UI->m_SpriteContainers.m_Tail, empty);
}

TEST_F(UISpriteTest, ALoadWithoutTextureOrSizeKeepsWhatTheSpriteHad)
{
    Sprite sp;
    sp.BeginSprite("textures:checker.tga", 40, 20, 1);
    ASSERT_NE(sp.m_pTexture, nullptr);
    Texture* texture = sp.m_pTexture;
    Block root{Block::Root{}};
    // This block names neither size nor texture, so what the load does not mention can be told
    // from what it replaces: only the name changes.
    Layer(SpriteBlock(root, "Again", -1, -1), 0, 0, 4, 4);
    const std::string bytes = uiwriters::VScriptBytes(root);
    VScript script;
    ASSERT_NE(script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "again"), nullptr);
    sp.Load(script.GetRootBlock()->GetBlock(0));
    EXPECT_EQ(sp.m_pTexture, texture);
    EXPECT_EQ(sp.m_TexWidth, 64);
    EXPECT_EQ(sp.m_Width, 40);
    EXPECT_EQ(sp.m_Height, 20);
    EXPECT_STREQ(sp.m_Name, "Again");
}

TEST_F(UISpriteTest, SubSpritesFromPixelsOrTheWholeTexture)
{
    Sprite sp;
    sp.BeginSprite("textures:checker.tga", 64, 32, 3);
    ASSERT_EQ(sp.m_TexWidth, 64);
    // Three sub-sprites need an array on the heap; a single one, further down, uses the storage
    // inside the sprite.
    ASSERT_NE(sp.m_HeapSubSprites, nullptr);
    const SubSprite* whole = sp.SetSubSprite(0, nullptr, nullptr);
    EXPECT_EQ(whole->u[1], 1.0f);
    EXPECT_EQ(whole->v[3], 1.0f);
    EXPECT_EQ(whole->right, 64);
    EXPECT_EQ(whole->bottom, 32);
    // Texels are divided by the texture's size of 64 by 32, so 32 across becomes 0.5 and 8 down
    // becomes 0.25. The place is taken over as edges, unchanged.
    const RECT texels = {0, 0, 32, 8}, place = {1, 2, 3, 4};
    const SubSprite* part = sp.SetSubSprite(1, &place, &texels);
    EXPECT_EQ(part->u[2], 0.5f);
    EXPECT_EQ(part->v[2], 0.25f);
    EXPECT_EQ(part->left, 1);
    EXPECT_EQ(part->bottom, 4);
    // With three sub-sprites the last valid index is 2, so 3 is the first one refused.
    EXPECT_FATAL(sp.SetSubSprite(3, nullptr, nullptr), "n >= 0 && n < m_dwNumSubSprites");

    // No sub-sprites: the texture goes and none is loaded, though a name is given.
    sp.BeginSprite("textures:white.tga", 1, 1, 0);
    EXPECT_EQ(sp.m_pTexture, nullptr);
    EXPECT_EQ(sp.m_dwNumSubSprites, 0u);
    // Without a texture, pixels pass through as coordinates.
    sp.BeginSprite(nullptr, 8, 8, 1);
    EXPECT_EQ(sp.m_SubSprites, &sp.m_InlineSubSprite);
    const RECT px = {0, 0, 3, 5};
    // There is no texture size to divide by, so 3 pixels stay 3.0.
    EXPECT_EQ(sp.SetSubSprite(0, nullptr, &px)->u[1], 3.0f);
}

} // namespace
