// Any bytes as a subtitle from a level script: cut to its 383 bytes, wrapped into at most eight
// lines that all lie inside the subtitle's buffer, and drawn inside a scene.
#include "Client/hud/Hud.h"

#include <cstring>
#include <string>

#include "ImageWriter.h"
#include "../MemoryFile.h"
#include "../ui/UIFuzz.h"
#include "ui/UIWriters.h"

namespace
{

// Three fonts (the HUD's texts use font 2) whose characters advance 9, the space 5.
bool StartSubtitles()
{
    // The lambda runs once per process and its result is kept, so a failed start is not retried:
    // each later call returns the same false at once.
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
        // An 8 by 8 image with every bit of every pixel set; one small texture serves all the
        // glyphs.
        const std::string tga = imagewriter::Tga(8, 8, [](uint32_t, uint32_t, uint32_t, uint32_t) { return ~0u; });
        if (!vfuzz::AddMemoryFile("fuzz_sub.vfnt", font.data(), font.size()) ||
            !vfuzz::AddMemoryFile("fuzz_sub.tga", tga.data(), tga.size()))
            return false;
        Vesk::ui::Server* ui = Vesk::ui::g_sgUI;
        vfuzz::RunInput([ui] { ui->Initialize(); });
        // Initialize's outcome is judged by the renderer it leaves behind, and the fonts are
        // loaded only once there is one.
        if (ui->m_Renderer == nullptr)
            return false;
        // The same pair of files is loaded three times so that index 2, the font the HUD's texts
        // use, exists.
        for (int i = 0; i < 3; ++i)
            if (!ui->LoadFont("fuzz_sub.vfnt", "fuzz_sub.tga"))
                return false;
        Vesk::hud::ComputeScreenMetrics(1280, 720, 0);
        return true;
    }();
    return started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    if (!StartSubtitles() || size > 4096)
        return 0;
    // The copy supplies the terminator the raw input lacks. A zero byte inside still ends the text
    // early: "ab", zero, "cd" reaches SetSubtitle as "ab".
    const std::string text(reinterpret_cast<const char*>(data), size);
    vfuzz::RunInput(
        [&]
        {
            hud::SetSubtitle(text.c_str(), false, 5.0f);
            if (hud::s_SubtitleLineCount < 0 || hud::s_SubtitleLineCount > hud::kMaxSubtitleLines)
                __builtin_trap();
            // Strictly less, because the terminator needs one of the kSubtitleSize bytes.
            if (std::strlen(hud::GetSubtitle()) >= hud::kSubtitleSize)
                __builtin_trap();
            for (int32_t i = 0; i < hud::s_SubtitleLineCount; ++i)
            {
                // Lines are pointers into s_SubtitleText, so a valid one starts inside that array;
                // one just past its end is refused.
                const char* line = hud::s_SubtitleLines[i];
                if (line < hud::s_SubtitleText || line >= hud::s_SubtitleText + hud::kSubtitleSize)
                    __builtin_trap();
            }
            ui::Server* ui = ui::g_sgUI;
            ui->BeginScene();
            hud::DrawSubtitle(0.1f, 1.0f);
            ui->EndScene(false);
            // The subtitle is global state that outlives this input, so it is set to null once the
            // scene has ended.
            hud::SetSubtitle(nullptr, false, 0.0f);
        });
    return 0;
}
