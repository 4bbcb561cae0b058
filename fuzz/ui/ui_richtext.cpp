// Any bytes as a rich-text page: read through LoadFile, laid out at several widths in every
// alignment, unscaled and scaled, and drawn at several scroll positions inside a scene.
#include "UI/RichText.h"

#include <cstdlib>
#include <cstring>

#include "ImageWriter.h"
#include "UI/UISprite.h"
#include "../MemoryFile.h"
#include "UIFuzz.h"
#include "resvault/resvault.h"
#include "ui/UIWriters.h"

namespace
{

// A font whose characters advance 9 (the space 5), 16 high, and a sprite named knife.
bool StartPages()
{
    static const bool started = []
    {
        if (!vfuzz::StartUI())
            return false;
        Vesk::uiwriters::FontDesc f;
        f.lineHeight = 16;
        f.baseline = 4;
        for (Vesk::uiwriters::GlyphRecord& g : f.glyphs)
            g = {8, 10, 1, 12, 9, 0, 0, 1, 1};
        f.glyphs[0] = {0, 0, 0, 0, 5, 0, 0, 0, 0};
        const std::string font = Vesk::uiwriters::FontFile(f);
        const std::string tga = imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t) { return ~0u; });
        if (!vfuzz::AddMemoryFile("fuzz_rt.vfnt", font.data(), font.size()) || !vfuzz::AddMemoryFile("fuzz_rt.tga", tga.data(), tga.size()))
            return false;
        Vesk::ui::Server* ui = Vesk::ui::g_sgUI;
        // Drawing needs the server on the renderer (its shader pass may fail without the data
        // folder's programs; the batch is still there).
        vfuzz::RunInput([ui] { ui->Initialize(); });
        if (ui->m_Renderer == nullptr || !ui->LoadFont("fuzz_rt.vfnt", "fuzz_rt.tga"))
            return false;
        auto* sprites = new Vesk::ui::SpriteContainer();
        sprites->m_Sprites = new Vesk::ui::Sprite[1];
        sprites->m_NumSprites = 1;
        sprites->m_Sprites[0].BeginSprite(nullptr, 32, 16, 0);
        std::strcpy(sprites->m_Sprites[0].m_Name, "knife");
        ui->m_SpriteContainers.AddTail(sprites);
        return true;
    }();
    return started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StartPages() || size > (1u << 16))
        return 0;
    if (!vfuzz::AddMemoryFile("fuzz_page.txt", data, size))
        return 0;
    vfuzz::RunInput(
        [&]
        {
            Vesk::ui::Server* ui = Vesk::ui::g_sgUI;
            auto* page = new Vesk::ui::RichText();
            if (page->LoadFile("fuzz_page.txt"))
            {
                ui->BeginScene();
                for (uint32_t width : {0u, 37u, 300u})
                    for (int32_t align = 0; align < 4; ++align)
                    {
                        page->Format(width, align, 0);
                        for (int32_t scroll : {0, -20, -1000})
                            page->Draw(ui, 5, 5, scroll, 100, 200);
                        (void)page->GetTextHeight();
                    }
                page->SetScaling(true, 0.05f, 0.07f, 0.5f);
                page->Format(150, Vesk::ui::RTALIGN_JUSTIFY, 0);
                page->Draw(ui, 0, 0, -8, 60, 255);
                page->ResetLinkStates();
                ui->EndScene(false);
            }
            page->Release();
        });
    VFS_RemoveMemoryFile("fuzz_page.txt", 1);
    return 0;
}
