// The UI server's text: fonts, drawing and measuring strings, the text clip and its stack, and
// the local and HUD string tables.
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"

namespace Vesk::ui
{

namespace
{

// Stands in a HUD table slot that no loaded text fills. It is a literal, so it can sit beside
// pointers into the string arena: FreeStrings() deletes the table and the arena, never a single
// text.
const char kUnfilledHudString[] = "?";

// Writes one glyph as two triangles, bottom-left, top-left, bottom-right and top-right,
// bottom-right, top-left, both clockwise on the screen. The last two vertices are copies, so they
// must come after v[1] and v[2]. The caller provides room for six vertices.
void GlyphQuad(UIVertex* v, float l, float t, float r, float b, float z, uint32_t color, const FontChar& ch)
{
    v[0] = {l, b, z, color, ch.m_ULeft, ch.m_VBottom};
    v[1] = {l, t, z, color, ch.m_ULeft, ch.m_VTop};
    v[2] = {r, b, z, color, ch.m_URight, ch.m_VBottom};
    v[3] = {r, t, z, color, ch.m_URight, ch.m_VTop};
    v[4] = v[2];
    v[5] = v[1];
}

// Turns the six corners about (px, py). Since y grows downwards, a positive angle turns clockwise
// on the screen: with s = 1 and c = 0 a corner 10 pixels right of the pivot ends up 10 pixels
// below it.
void RotateGlyph(UIVertex* v, float s, float c, float px, float py)
{
    for (int i = 0; i < 6; ++i)
    {
        // Both distances are taken before x is overwritten, because the new y needs the old x as
        // well.
        const float dx = v[i].x - px, dy = v[i].y - py;
        v[i].x = c * dx - s * dy + px;
        v[i].y = s * dx + c * dy + py;
    }
}

} // namespace

// A font's number is its index in m_FntArr, so the order of the successful loads decides it; a
// font that fails to load takes no number. The server owns the fonts and deletes them in its
// destructor.
bool Server::LoadFont(const char* strFont, const char* strFontTexture)
{
    VESK_ASSERT(strFont);
    VESK_ASSERT(strFontTexture);
    Font* font = new Font();
    if (!font->Load(strFont, strFontTexture))
    {
        delete font;
        return false;
    }
    m_FntArr.Add(font);
    return true;
}

Font* Server::GetFont(int32_t font) const
{
    return font >= 0 && font < m_FntArr.Size() ? m_FntArr[font] : nullptr;
}

// A font number outside the fonts draws and measures nothing, with one warning.
bool Server::CheckFont(int32_t font, const char* str, bool drawing)
{
    VESK_ASSERT_TEXT(str != nullptr, drawing ? "szStr" : "str");
    if (str == nullptr)
        return false;
    if (font < 0 || font >= m_FntArr.Size() || m_FntArr[font]->m_arChars == nullptr)
    {
        if (!m_bWarnedFont)
            LogPrintf("WARNING: UI font %d is not loaded; its text is not drawn", font);
        // One flag serves all font numbers, so after the first warning a different bad number
        // stays silent too.
        m_bWarnedFont = true;
        return false;
    }
    return true;
}

// The scale makes a line m_TextScaleY of the screen height tall, whatever the font's own size.
// With a 1024 x 768 buffer, a line height of 16 and both text scales at 0.02, sx is 20.48 / 16 =
// 1.28 and sy is 15.36 / 16 = 0.96. A missing font or a line height of 0 gives zero scales instead
// of a division by zero.
void Server::GetFontScale(int32_t font, float& sx, float& sy)
{
    Font* f = GetFont(font);
    if (f == nullptr || f->m_LineHeight == 0)
    {
        sx = sy = 0.0f;
        return;
    }
    const float h = float(f->m_LineHeight);
    sx = m_TextScaleX * float(GetWidth()) / h;
    sy = m_TextScaleY * float(GetHeight()) / h;
}

// Measures unscaled text as DrawText() lays it out: the widest line's sum of advances, and the
// line height times the number of lines. With advances 7, 8 and 6, "ab\nc" is 15 wide and two
// lines high. An empty string is still one line high, and a newline at the end adds a line.
void Server::GetTextExtentPixels(int32_t font, const char* str, int32_t& width, int32_t& height)
{
    width = height = 0;
    if (!CheckFont(font, str, false))
        return;
    const Font& f = *m_FntArr[font];
    int32_t widest = 0, line = 0, lines = 1;
    // Read as unsigned bytes, so that a character above 127 does not become a negative index into
    // m_arChars.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(str); *p != 0; ++p)
    {
        if (*p == '\n')
        {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        }
        else
            line += f.m_arChars[*p].m_Advance;
    }
    width = std::max(widest, line);
    height = lines * f.m_LineHeight;
}

// Measures text as the scaled drawing lays it out, in pixels of the current buffer size, so a
// result is good only until the buffer size or the text scales change.
void Server::GetTextExtent(int32_t font, const char* str, int32_t& width, int32_t& height)
{
    width = height = 0;
    if (!CheckFont(font, str, false))
        return;
    const Font& f = *m_FntArr[font];
    float sx, sy;
    GetFontScale(font, sx, sy);
    float widest = 0, line = 0;
    int32_t lines = 1;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(str); *p != 0; ++p)
    {
        if (*p == '\n')
        {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
        }
        else
            line += std::ceil(float(f.m_arChars[*p].m_Advance) * sx);
    }
    const float lineHeight = m_TextScaleY * float(GetHeight());
    width = TruncToInt(std::max(widest, line));
    height = TruncToInt(lineHeight * float(lines));
}

// Gives the place for the next six vertices, or null when nothing is locked. Callers must first
// have chosen the font's texture through Reserve(). The last position with enough room is 5556 - 6
// = 5550.
UIVertex* Server::GlyphRoom()
{
    if (m_pLocked != nullptr && m_VBPos > kMaxVertices - 6)
    {
        m_VBPos = kMaxVertices;
        Flush();
    }
    // Read again after the flush, which can leave another pointer or none; callers therefore test
    // the result for each glyph.
    return m_pLocked;
}

// Draws unscaled text with its pen starting at pixel (x, y). Glyphs are clipped whole: one that
// straddles an edge of the clip is drawn completely.
void Server::DrawText(int32_t font, float x, float y, uint32_t color, const char* szStr)
{
    VESK_ASSERT(m_Renderer);
    if (!CheckFont(font, szStr, true))
        return;
    const Font& f = *m_FntArr[font];
    const float h = float(f.m_LineHeight);
    // Tested before Reserve(), so that rejected text does not change the current texture and break
    // up a batch.
    if (y > float(m_TextClip.bottom) || y + h <= float(m_TextClip.top))
        return;
    // Asks for no vertices: this only selects the font's texture and finds out whether drawing is
    // possible. Room is found glyph by glyph in GlyphRoom(), so a text may be longer than the
    // buffer holds.
    if (Reserve(0, f.m_FontTexture) == nullptr)
        return;
    // Direct3D 9 has its pixel centres on whole coordinates, so glyph edges belong half a pixel
    // away from them; x = 100 starts the pen at 99.5.
    float penX = x - 0.5f, penY = y - 0.5f;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(szStr); *p != 0; ++p)
    {
        const uint8_t c = *p;
        if (c == '\n')
        {
            penX = x - 0.5f;
            penY += h;
            continue;
        }
        if (c < 32)
            continue;
        const FontChar& ch = f.m_arChars[c];
        // A glyph that ends left of the clip is skipped but still moves the pen. With the clip's
        // left at 100 and the pen at 95.5, a width of 4 ends at 99.5 and is skipped, while a width
        // of 6 reaches 101.5 and is drawn.
        if (c != ' ' && penX + float(ch.m_Width) > float(m_TextClip.left))
        {
            if (penX > float(m_TextClip.right))
                return;
            UIVertex* v = GlyphRoom();
            if (v == nullptr)
                return;
            const float l = penX + float(ch.m_OffsetX), t = penY - float(ch.m_OffsetY);
            GlyphQuad(v, l, t, l + float(ch.m_Width), t + float(ch.m_Height), 0.0f, color, ch);
            Commit(6);
        }
        penX += float(ch.m_Advance);
    }
}

// The glyphs of scaled text from the pen at (x, y): edges on whole pixels plus one half,
// advances rounded up; with clipRight the first glyph past the clip's right edge ends the text;
// with a turn (sine, cosine, pivot x, pivot y) every corner is rotated about the pivot.
void Server::ScaledGlyphs(const Font& f, float x, float y, float sx, float sy, float z, uint32_t color,
                          const char* text, bool clipRight, const float* turn)
{
    const float lineHeight = float(f.m_LineHeight) * sy;
    float penX = x, penY = y;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
    {
        const uint8_t c = *p;
        if (c == '\n')
        {
            penY += lineHeight;
            penX = x;
            continue;
        }
        if (c < 32)
            continue;
        const FontChar& ch = f.m_arChars[c];
        if (c != ' ')
        {
            if (clipRight && penX > float(m_TextClip.right))
                return;
            UIVertex* v = GlyphRoom();
            if (v == nullptr)
                return;
            const float A = penX + float(ch.m_OffsetX) * sx, T = penY - float(ch.m_OffsetY) * sy;
            // Each edge is snapped by itself, so the drawn width follows from both positions: a
            // left edge at 10.3 and a scaled width of 8.96 give 10.5 and 19.5.
            GlyphQuad(v, std::floor(A) + 0.5f, std::floor(T) + 0.5f, std::floor(A + float(ch.m_Width) * sx) + 0.5f,
                      std::floor(T + float(ch.m_Height) * sy) + 0.5f, z, color, ch);
            // Rotated after the snapping, which needs upright edges; the turned corners stay
            // between pixels.
            if (turn != nullptr)
                RotateGlyph(v, turn[0], turn[1], turn[2], turn[3]);
            Commit(6);
        }
        penX += std::ceil(float(ch.m_Advance) * sx);
    }
}

// Takes the position as fractions of the buffer: on 1024 x 768, (0.5, 0.25) is pixel (512, 192).
// The depth z goes into every vertex unchanged.
void Server::TextScaled(int32_t font, float fx, float fy, float z, uint32_t color, const char* szStr)
{
    VESK_ASSERT(m_Renderer);
    if (!CheckFont(font, szStr, true))
        return;
    const Font& f = *m_FntArr[font];
    if (Reserve(0, f.m_FontTexture) == nullptr)
        return;
    float sx, sy;
    GetFontScale(font, sx, sy);
    const float h = float(f.m_LineHeight);
    const float x = float(GetWidth()) * fx, y = float(GetHeight()) * fy;
    if (y > float(m_TextClip.bottom) || y + h * sy <= float(m_TextClip.top))
        return;
    ScaledGlyphs(f, x, y, sx, sy, z, color, szStr, true, nullptr);
}

void Server::DrawTextScaled(int32_t font, float fx, float fy, uint32_t color, const char* szStr)
{
    TextScaled(font, fx, fy, 0.0f, color, szStr);
}

void Server::DrawTextScaledDepth(int32_t font, float fx, float fy, float z, uint32_t color, const char* szStr)
{
    TextScaled(font, fx, fy, z, color, szStr);
}

// Here x and y are pixels, although the glyphs are scaled as in DrawTextScaled(). The text clip is
// not applied. Without sinCos nothing is drawn.
void Server::DrawTextRotated(int32_t font, float x, float y, uint32_t color, const char* szStr, const float* sinCos,
                             const float* pivot, const int32_t* size)
{
    VESK_ASSERT(m_Renderer);
    if (!CheckFont(font, szStr, true) || sinCos == nullptr)
        return;
    const Font& f = *m_FntArr[font];
    if (Reserve(0, f.m_FontTexture) == nullptr)
        return;
    float sx, sy;
    GetFontScale(font, sx, sy);
    float px, py;
    // A given pivot wins; without one the text turns about the middle of its box, whose size comes
    // from the caller or, failing that, is measured. Passing the size saves the measuring pass.
    if (pivot != nullptr)
    {
        px = pivot[0];
        py = pivot[1];
    }
    else
    {
        int32_t w, h;
        if (size != nullptr)
        {
            w = size[0];
            h = size[1];
        }
        else
            GetTextExtent(font, szStr, w, h);
        // The middle of the text's box, exact also for an odd size.
        px = x + float(w) / 2.0f;
        py = y + float(h) / 2.0f;
    }
    const float turn[4] = {sinCos[0], sinCos[1], px, py};
    ScaledGlyphs(f, x, y, sx, sy, 0.0f, color, szStr, false, turn);
}

// A push onto a full stack warns and saves nothing, and the pop that matches it restores
// nothing; a pop on an empty stack is reported and does nothing.
void Server::PushTextClip(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The new clip is cut with the current one, so a nested clip can only shrink: inside 0 to 800,
    // a push of -20 to 300 gives 0 to 300.
    TextClip clip = {std::max(left, m_TextClip.left), std::max(top, m_TextClip.top),
                     std::min(right, m_TextClip.right), std::min(bottom, m_TextClip.bottom)};
    if (m_tcStackTop >= kTextClipStackSize)
    {
        LogPrintf("WARNING: Server::PushTextClip() -> Stack overflow.");
        // Counted although nothing was saved, to keep pushes and pops paired. After 17 pushes the
        // first pop goes to 16 and restores nothing; the next goes to 15 and restores that slot.
        ++m_tcStackTop;
        return;
    }
    m_tcStack[m_tcStackTop++] = m_TextClip;
    m_TextClip = clip;
}

void Server::PopTextClip()
{
    VESK_UI_CHECK(m_tcStackTop > 0, "m_tcStackTop > 0");
    if (m_tcStackTop <= 0)
        return;
    --m_tcStackTop;
    if (m_tcStackTop < kTextClipStackSize)
        m_TextClip = m_tcStack[m_tcStackTop];
}

// ---- Strings ----

uint32_t Server::MakeStringId(const char* name)
{
    // The first character lands in the highest byte: "AB" becomes 0x41422020. Case counts, and
    // names that share their first four characters share an id. Once the terminator is met, name
    // is not read any further.
    uint32_t id = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i)
    {
        const char c = ended ? '\0' : name[i];
        ended = ended || c == '\0';
        id = (id << 8) | uint8_t(ended ? ' ' : c);
    }
    return id;
}

// Leaves null pointers and zero counts, so it can run again; both the loader and the destructor
// use it. Texts handed out earlier by GetLocalString() die with the arena.
void Server::FreeStrings()
{
    delete[] m_LocalStrings;
    m_LocalStrings = nullptr;
    m_NumLocalStrings = 0;
    delete[] m_LocalStringsArena;
    m_LocalStringsArena = nullptr;
    delete[] m_HudStrings;
    m_HudStrings = nullptr;
    m_NumHudStrings = 0;
}

void Server::LoadLocalStrings(const char* path)
{
    VScript script;
    // When the file does not load, the strings already present stay. The texts are copied into the
    // arena, so the tables outlive this local script.
    if (path == nullptr || !script.Load(path, 1))
        return;
    LoadLocalStrings(script.GetRootBlock());
}

void Server::LoadLocalStrings(const VScriptBlock* root)
{
    if (root == nullptr)
        return;
    // A load replaces both tables, even when the new block holds no strings. A table sized by
    // CreateHudStrings() is lost as well, so that call belongs after the load.
    FreeStrings();
    const VScriptBlock* hud = root->GetBlockByPath("HUD_STRINGS");
    auto isString = [](const VScriptKey* k)
    { return k->GetNumValues() > 0 && k->GetValues()[0]->Type == VScriptKey::T_STRING; };

    // The first pass counts the strings and their bytes with terminators, the second copies them.
    // Both passes must use the same isString test, or the tables and the arena would not fit their
    // contents.
    size_t total = 0;
    int32_t numLocal = 0, numHud = 0;
    for (uint32_t k = 0; hud != nullptr && k < hud->GetNumKeys(); ++k)
        if (isString(hud->GetKey(int32_t(k))))
        {
            ++numHud;
            total += std::strlen(hud->GetKey(int32_t(k))->GetString(0)) + 1;
        }
    for (uint32_t k = 0; k < root->GetNumKeys(); ++k)
        if (isString(root->GetKey(int32_t(k))))
        {
            ++numLocal;
            total += std::strlen(root->GetKey(int32_t(k))->GetString(0)) + 1;
        }
    // Even an empty text counts one byte for its terminator, so zero means there is no string at
    // all.
    if (total == 0)
        return;
    m_LocalStringsArena = new char[total + 16];
    char* at = m_LocalStringsArena;
    auto copy = [&at](const char* text)
    {
        const size_t n = std::strlen(text) + 1;
        std::memcpy(at, text, n);
        char* placed = at;
        at += n;
        return placed;
    };
    if (numLocal > 0)
    {
        m_LocalStrings = new LocalString[size_t(numLocal)];
        for (uint32_t k = 0; k < root->GetNumKeys(); ++k)
        {
            const VScriptKey* key = root->GetKey(int32_t(k));
            if (isString(key))
                m_LocalStrings[m_NumLocalStrings++] = {MakeStringId(key->GetName()), copy(key->GetString(0))};
        }
    }
    // A HUD string is known by its position among the string keys, not by its name; keys of other
    // types take no number.
    if (numHud > 0)
    {
        m_HudStrings = new const char*[size_t(numHud)];
        for (uint32_t k = 0; k < hud->GetNumKeys(); ++k)
        {
            const VScriptKey* key = hud->GetKey(int32_t(k));
            if (isString(key))
                m_HudStrings[m_NumHudStrings++] = copy(key->GetString(0));
        }
    }
    VESK_ASSERT_TEXT(at <= m_LocalStringsArena + total, "strPointer <= (m_LocalStringsArena+numStringArena)");
}

// Searches in file order, so the first of two equal ids wins. An unknown id gives a valid text
// rather than null. The pointer lasts until the next load.
const char* Server::GetLocalString(uint32_t id) const
{
    for (int32_t i = 0; i < m_NumLocalStrings; ++i)
        if (m_LocalStrings[i].m_Id == id)
            return m_LocalStrings[i].m_Text;
    return "";
}

// Fits the table to the count the caller expects. With 3 loaded strings and a count of 5, the last
// two slots get the placeholder. A smaller count only lowers m_NumHudStrings and keeps the array;
// a count of zero or less changes nothing.
void Server::CreateHudStrings(int32_t count)
{
    if (count <= 0 || count == m_NumHudStrings)
        return;
    if (m_HudStrings != nullptr && count < m_NumHudStrings)
    {
        m_NumHudStrings = count;
        return;
    }
    const char** table = new const char*[size_t(count)];
    for (int32_t i = 0; i < count; ++i)
        table[i] = i < m_NumHudStrings && m_HudStrings != nullptr ? m_HudStrings[i] : kUnfilledHudString;
    delete[] m_HudStrings;
    // Only the pointers move to the new table; the texts themselves stay in the arena.
    m_HudStrings = table;
    m_NumHudStrings = count;
}

} // namespace Vesk::ui
