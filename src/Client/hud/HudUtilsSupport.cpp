/*
 * Wraps the global UI server, the input server and the HUD's host so that menu code can ask for
 * sizes, input, sprites and text without testing for them: where one is absent, the calls return
 * zero, null, false or an empty string, or draw nothing. Layout scales come from the back buffer's
 * size against a width of 1280. The text scale is state shared on the UI server: callers compute a
 * scale for a font, apply it, and only then measure or draw, since TextSize, FitText and DrawText
 * work with whatever scale was applied last.
 */
#include "Client/hud/HudUtilsSupport.h"
#include "Client/hud/HudDraw.h"

#include "Client/hud/HudUtils.h"

#include "Client/hud/Hud.h"
#include "Core/BufString.h"
#include "Input/InputServer.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud::menu
{

int32_t ScreenWidth()
{
    return ui::g_sgUI != nullptr ? int32_t(ui::g_sgUI->GetWidth()) : 0;
}

int32_t ScreenHeight()
{
    return ui::g_sgUI != nullptr ? int32_t(ui::g_sgUI->GetHeight()) : 0;
}

namespace
{
// The layout's aspect scale: a 4:3 layout for screens at least 3/4 as high as wide, else wide.
float AspectScale(bool& wide)
{
    const int32_t w = ScreenWidth(), h = ScreenHeight();
    if (w < 1 || h < 1)
    {
        wide = true;
        return 1.0f;
    }
    // At 1280x720 the ratio is 0.5625 and the scale 1; 1280x800 gives 0.625 and 1.11, still wide.
    // 1024x768 reaches 0.75 and starts the 4:3 layout at 1 again. The max keeps screens flatter
    // than 16:9 from shrinking the layout vertically.
    const float r = float(h) / float(w);
    wide = r < 0.75f;
    return wide ? std::max(1.0f, r / 0.5625f) : r / 0.75f;
}
} // namespace

float ScaleX()
{
    return float(ScreenWidth()) / 1280.0f;
}

float ScaleY()
{
    bool wide = false;
    return ScaleX() * AspectScale(wide);
}

bool WideScreen()
{
    bool wide = false;
    AspectScale(wide);
    return wide;
}

InputXPad* ActivePad()
{
    return s_MenuHost.pad != nullptr ? s_MenuHost.pad() : nullptr;
}

uint16_t LastKey()
{
    InputServer* in = g_sgInputServer;
    // The count is tested first because the index below is the count less one.
    if (in == nullptr || in->m_nNumKeys < 1)
        return 0;
    const uint16_t key = in->GetKey(in->m_nNumKeys - 1);
    return key == INPUT_NO_KEY ? 0 : key;
}

int32_t MouseX()
{
    return g_sgInputServer != nullptr ? g_sgInputServer->m_CursorX : 0;
}

int32_t MouseY()
{
    return g_sgInputServer != nullptr ? g_sgInputServer->m_CursorY : 0;
}

bool LeftDown()
{
    return g_sgInputServer != nullptr && g_sgInputServer->m_bMouseButton0 != 0;
}

bool LeftChanged()
{
    return g_sgInputServer != nullptr && g_sgInputServer->m_bMouseButton0Changed != 0;
}

bool RightDown()
{
    return g_sgInputServer != nullptr && g_sgInputServer->m_bMouseButton1 != 0;
}

bool RightChanged()
{
    return g_sgInputServer != nullptr && g_sgInputServer->m_bMouseButton1Changed != 0;
}

void ResetInput()
{
    if (g_sgInputServer != nullptr)
        g_sgInputServer->ResetState();
}

const ui::Sprite* Sprite(const char* name)
{
    return ui::g_sgUI != nullptr ? ui::g_sgUI->FindSprite(name) : nullptr;
}

bool HasHighlightShader()
{
    return ui::g_sgUI != nullptr && ui::g_sgUI->m_uiShaderAlpha != nullptr;
}

void BeginHighlight()
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || ui->m_uiShaderAlpha == nullptr || ui->m_Renderer == nullptr)
        return;
    // Sprites queued so far must go out under the old shader before the switch, and EndHighlight
    // flushes for the same reason.
    draw::Flush(ui);
    ui->m_bCustomPixelShader = true;
    ui->m_Renderer->SetPixelShader(ui->m_uiShaderAlpha->GetShader());
}

void EndHighlight()
{
    ui::Server* ui = ui::g_sgUI;
    // The flag is set only when BeginHighlight really bound the shader, so the pair may be called
    // without checking for one.
    if (ui == nullptr || !ui->m_bCustomPixelShader)
        return;
    draw::Flush(ui);
    ui->m_bCustomPixelShader = false;
}

float FontHeight(int32_t font)
{
    ui::Server* ui = ui::g_sgUI;
    // The check comes first and guards the array access; an empty font entry gives 0 without a
    // report.
    if (!VESK_HUD_CHECK_ONCE(ui != nullptr && font >= 0 && font < ui->m_FntArr.Size(),
                             "f >= 0 && f < m_FntArr.Size()") ||
        ui->m_FntArr[font] == nullptr)
        return 0.0f;
    return float(ui->m_FntArr[font]->m_LineHeight);
}

bool TextScaleOf(int32_t font, float factorX, float factorY, float& scaleX, float& scaleY)
{
    scaleX = scaleY = 0.0f;
    const float h = FontHeight(font);
    const int32_t w = ScreenWidth(), hs = ScreenHeight();
    if (h <= 0.0f || hs < 1)
        return false;
    // With a line height of 20 and factors of 1 at 1280x720 this gives 20 / 1280 and 20 / 720.
    // Both axes follow the width, so glyphs keep their shape on any aspect.
    scaleX = h * factorX / 1280.0f;
    scaleY = h * factorY * float(w) / (1280.0f * float(hs));
    return true;
}

float LeastCapitalPixels()
{
    // 720 lines give 12 pixels; 480 would give 8, so the constant wins.
    return std::max(kLeastCapitalPixels, float(ScreenHeight()) / 60.0f);
}

namespace
{
// The height in pixels of the font's capital at its own size: its glyph is as tall as its ink.
// 0 for a font the server does not have or one without the capital's glyph.
float CapitalHeight(int32_t font)
{
    // FontHeight has tested the server, the index and the entry, which the unguarded access below
    // relies on.
    if (FontHeight(font) <= 0.0f)
        return 0.0f;
    return float(ui::g_sgUI->m_FntArr[font]->m_arChars[uint8_t('H')].m_Height);
}
} // namespace

float ReadableFactor(int32_t font, float factor)
{
    const int32_t w = ScreenWidth();
    const float capital = CapitalHeight(font);
    if (capital <= 0.0f || w < 1)
        return factor;
    // At a factor the capital comes out factor x W / 1280 times its height in the font.
    return std::max(factor, LeastCapitalPixels() * 1280.0f / (capital * float(w)));
}

void ReadableTextScale(int32_t font, float& scaleX, float& scaleY)
{
    const int32_t h = ScreenHeight();
    const float capital = CapitalHeight(font);
    if (capital <= 0.0f || h < 1 || scaleY <= 0.0f)
        return;
    // The server draws a glyph scaleY x H / (line height) times its height in the font.
    const float pixels = capital * scaleY * float(h) / FontHeight(font);
    // Example: capital 14, line height 20 and scaleY 0.02 on 720 lines make about 10.1 pixels,
    // under the 12 wanted, so both scales grow by about 1.19.
    if (pixels >= LeastCapitalPixels())
        return;
    const float grow = LeastCapitalPixels() / pixels;
    scaleX *= grow;
    scaleY *= grow;
}

void ApplyTextScale(float scaleX, float scaleY)
{
    if (ui::g_sgUI != nullptr)
    {
        ui::g_sgUI->m_TextScaleX = scaleX;
        ui::g_sgUI->m_TextScaleY = scaleY;
    }
}

void SetTextScale(int32_t font, float factorX, float factorY)
{
    float sx = 0, sy = 0;
    // For a bad font the scale set before stays in force.
    if (TextScaleOf(font, factorX, factorY, sx, sy))
        ApplyTextScale(sx, sy);
}

void TextSize(int32_t font, const char* text, float& width, float& height)
{
    width = height = 0.0f;
    if (ui::g_sgUI == nullptr || text == nullptr)
        return;
    int32_t w = 0, h = 0;
    ui::g_sgUI->GetTextExtent(font, text, w, h);
    width = float(w);
    height = float(h);
}

void FitText(int32_t font, const char* text, float width, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    if (text == nullptr)
        return;
    SafeStrCopy(out, text, size);
    float w = 0.0f, h = 0.0f;
    TextSize(font, out, w, h);
    if (w <= width)
        return;
    // The longest head of the text that fits with the three dots after it (none at all when not
    // even the dots fit).
    size_t length = std::strlen(out);
    // Shortens from the end one byte at a time. The dots only overwrite bytes at or after length,
    // so the byte tested next is still the text's own.
    while (length > 0)
    {
        --length;
        // Never inside a character of several bytes.
        if ((static_cast<unsigned char>(out[length]) & 0xC0) == 0x80 || size < length + 4)
            continue;
        std::memcpy(out + length, "...", 4);
        TextSize(font, out, w, h);
        if (w <= width)
            return;
    }
    out[0] = '\0';
}

void DrawText(int32_t font, float x, float y, uint32_t colour, const char* text, const float* turn)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || text == nullptr || ScreenWidth() < 1 || ScreenHeight() < 1)
        return;
    // The rotated call takes pixels, the plain one fractions of the screen, hence the divisions
    // and the size test above.
    if (turn != nullptr)
        draw::TextSinCos(ui, font, x, y, colour, text, turn, turn + 2, nullptr);
    else
        draw::Text(ui, font, x / float(ScreenWidth()), y / float(ScreenHeight()), colour, text);
}

void DrawSprite(const ui::Sprite* sprite, float x1, float y1, float x2, float y2, uint32_t colour,
                const float* turn)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || sprite == nullptr)
        return;
    if (turn != nullptr)
        draw::SpriteSinCos(ui, *sprite, x1, y1, x2, y2, turn, colour, turn + 2);
    else
        draw::Sprite(ui, *sprite, x1, y1, x2, y2, colour);
}

const char* LocalString(uint32_t id)
{
    const char* s = ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(id) : nullptr;
    return s != nullptr ? s : "";
}

const char* HudString(uint32_t index)
{
    return GetHudString(index);
}

void PlaySound(int32_t id)
{
    PlayHudSound(id);
}

void Unrotate(const float* turn, float& x, float& y)
{
    if (turn == nullptr)
        return;
    const float dx = x - turn[2], dy = y - turn[3];
    // The transpose of the matrix in Rotate. With sine 1, cosine 0 and centre (100, 100), Rotate
    // takes (110, 100) to (100, 110) and this takes it back. It lets the mouse be tested against
    // unrotated rectangles.
    x = turn[2] + turn[1] * dx + turn[0] * dy;
    y = turn[3] + turn[1] * dy - turn[0] * dx;
}

void Rotate(const float* turn, float& x, float& y)
{
    if (turn == nullptr)
        return;
    const float dx = x - turn[2], dy = y - turn[3];
    x = turn[2] + turn[1] * dx - turn[0] * dy;
    y = turn[3] + turn[0] * dx + turn[1] * dy;
}

uint32_t WithAlpha(uint32_t rgb, float alpha)
{
    // Clamped so that the product fits the top byte; the fraction is cut, so 0.5 gives 127. Any
    // alpha already in rgb is replaced.
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (uint32_t(a * 255.0f) << 24) | (rgb & 0xFFFFFFu);
}

} // namespace Vesk::hud::menu
