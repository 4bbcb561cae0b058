// The HUD's drawing seam: each call goes to the UI server (or the device), and to the record when
// one is asked for.
#include "Client/hud/HudDraw.h"

#include "Client/hud/HudInternal.h"

#include "Math/Vector4.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud::draw
{

// Forwards HUD draw calls to the UI server or the Direct3D device and, while s_Record points to a
// vector, appends a Step holding the same arguments. Replay carries out such a list again, and
// Bounds works out from it which screen quads each named element covers. The slot order in a
// step's floats is a contract between the recording function, Replay and Bounds, so the three must
// change together. Steps hold plain pointers to sprites, textures and vertex programs, which must
// outlive the record.
std::vector<Step>* s_Record = nullptr;
// Stamped on each step as it is added, so it has to be set before the element draws. Steps added
// while it is null are still replayed but left out by Bounds.
const char* s_Element = nullptr;

namespace
{

// Needs a non-null s_Record. The reference returned holds only until the next Add, because growing
// the vector may move its steps.
Step& Add(Step::Kind kind)
{
    s_Record->emplace_back();
    Step& s = s_Record->back();
    s.kind = kind;
    s.element = s_Element;
    return s;
}

// Fills the slots from 0 upwards and leaves the rest alone. A text step may pass at most 14
// values, since slots 14 and 15 hold its scale.
void Floats(Step& s, std::initializer_list<float> values)
{
    int32_t i = 0;
    for (float v : values)
        s.f[i++] = v;
}

// A text step keeps the scale it is drawn at in its last two floats.
constexpr int32_t kScaleX = 14, kScaleY = 15;
// Takes the text scale off the server at the moment of drawing, because later calls may change it
// before the step is replayed or measured. The text is copied, so the caller may reuse its buffer;
// null is stored as an empty string.
Step& AddText(Step::Kind kind, const ui::Server* ui, int32_t font, uint32_t colour, const char* text)
{
    Step& r = Add(kind);
    r.font = font;
    r.colour = colour;
    r.text = text != nullptr ? text : "";
    r.f[kScaleX] = ui->m_TextScaleX;
    r.f[kScaleY] = ui->m_TextScaleY;
    return r;
}

// Null when there is no render server. Callers then skip the device state but still record the
// step.
IDirect3DDevice9* Device()
{
    RenderServer* rs = g_pRenderSg;
    return rs != nullptr ? rs->GetDevice() : nullptr;
}

} // namespace

// Keeps the sprite's address rather than a copy. The corners go to slots 0 to 3 in pixels, and the
// colour carries its opacity in the top byte, which Bounds tests.
void Sprite(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, uint32_t colour)
{
    ui->DrawSprite(s, x1, y1, x2, y2, colour);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE);
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2});
    }
}

// Resolves the sprite's own colour and leaves drawing and recording to the overload above, so one
// step is added and a later change of the sprite's colour does not alter it.
void Sprite(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2)
{
    Sprite(ui, s, x1, y1, x2, y2, s.m_dwColor);
}

void SpriteDepth(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float z,
                 uint32_t colour)
{
    ui->DrawSpriteDepth(s, x1, y1, x2, y2, z, colour);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE_DEPTH);
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2, z});
    }
}

// The angle is in radians. While recording, pivot is read as two floats and so must not be null;
// it lands in slots 5 and 6.
void SpriteRotated(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float angle,
                   uint32_t colour, const float* pivot)
{
    ui->DrawSpriteRotatedAbout(s, x1, y1, x2, y2, angle, colour, pivot);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE_ROTATED);
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2, angle, pivot[0], pivot[1]});
    }
}

// Here the pivot is a fraction of the drawn size, not a pixel position as in SpriteRotated, which
// is why the two have separate step kinds.
void SpriteTurned(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float angle,
                  uint32_t colour, float pivotX, float pivotY, float scaleY)
{
    ui->DrawSpriteRotated(s, x1, y1, x2, y2, angle, colour, pivotX, pivotY, scaleY);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE_TURNED);
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2, angle, pivotX, pivotY, scaleY});
    }
}

// The pair is sine first, then cosine. Both pairs are stored side by side, so Replay and Bounds
// can pass pointers straight into the step's floats.
void SpriteSinCos(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2,
                  const float* sinCos, uint32_t colour, const float* pivot)
{
    ui->DrawSpriteRotatedSinCos(s, x1, y1, x2, y2, sinCos, colour, pivot);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE_SINCOS);
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2, sinCos[0], sinCos[1], pivot[0], pivot[1]});
    }
}

// The position is a fraction of the screen, unlike the pixel positions of the rotated texts;
// Bounds multiplies it by the screen size.
void Text(ui::Server* ui, int32_t font, float fx, float fy, uint32_t colour, const char* text)
{
    ui->DrawTextScaled(font, fx, fy, colour, text);
    if (s_Record != nullptr)
        Floats(AddText(Step::TEXT, ui, font, colour, text), {fx, fy});
}

void TextDepth(ui::Server* ui, int32_t font, float fx, float fy, float z, uint32_t colour, const char* text)
{
    ui->DrawTextScaledDepth(font, fx, fy, z, colour, text);
    if (s_Record != nullptr)
        Floats(AddText(Step::TEXT_DEPTH, ui, font, colour, text), {fx, fy, z});
}

// Does not record by itself: TextSinCos adds the step, so the text appears once in the record, as
// sine and cosine.
void TextRotated(ui::Server* ui, int32_t font, float x, float y, uint32_t colour, const char* text,
                 float angle, const float* pivot)
{
    const float sc[2] = {std::sin(angle), std::cos(angle)};
    TextSinCos(ui, font, x, y, colour, text, sc, pivot, nullptr);
}

void TextSinCos(ui::Server* ui, int32_t font, float x, float y, uint32_t colour, const char* text,
                const float* sinCos, const float* pivot, const int32_t* size)
{
    ui->DrawTextRotated(font, x, y, colour, text, sinCos, pivot, size);
    if (s_Record != nullptr)
    {
        Step& r = AddText(Step::TEXT_ROTATED, ui, font, colour, text);
        Floats(r, {x, y, sinCos[0], sinCos[1], pivot != nullptr ? pivot[0] : 0.0f,
                   pivot != nullptr ? pivot[1] : 0.0f, size != nullptr ? float(size[0]) : 0.0f,
                   size != nullptr ? float(size[1]) : 0.0f});
        // A missing pivot or size is stored as zeros, which could also be real values, so bit 0
        // marks a given pivot and bit 1 a given size. With both present the value is 3.
        r.colours[0] = (pivot != nullptr ? 1u : 0u) | (size != nullptr ? 2u : 0u);
    }
}

// Expects 12 floats: four corners of x, y and z in order round the outline.
void Quad(ui::Server* ui, const float* corners, uint32_t colour, Texture* texture)
{
    ui->DrawQuad(corners, nullptr, colour, texture);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::QUAD);
        r.colour = colour;
        r.texture = texture;
        std::memcpy(r.f, corners, 12 * sizeof(float));
    }
}

// Takes three x, y pairs. The copy reads as many colours as the step's array holds, so the
// caller's array must be at least that long.
void Triangle(ui::Server* ui, const float* xy, const uint32_t* colours)
{
    ui->DrawTriangles(xy, 1, colours);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::TRIANGLE);
        std::memcpy(r.f, xy, 6 * sizeof(float));
        std::memcpy(r.colours, colours, sizeof(r.colours));
    }
}

void Rect(ui::Server* ui, float x1, float y1, float x2, float y2, uint32_t colour)
{
    ui->DrawRect(x1, y1, x2, y2, colour);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::RECT);
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2});
    }
}

namespace
{
// Shared body of the two pies; a kind other than PIE_CW is drawn counterclockwise, so pass only
// the two pie kinds. The radii sit in slots 2 and 3, the sweep in 4.
void Pie(Step::Kind kind, ui::Server* ui, float cx, float cy, float rx, float ry, uint32_t colour,
         float sweep, const ui::Sprite* s)
{
    if (kind == Step::PIE_CW)
        ui->DrawPieCW(cx, cy, rx, ry, colour, sweep, s);
    else
        ui->DrawPieCCW(cx, cy, rx, ry, colour, sweep, s);
    if (s_Record != nullptr)
    {
        Step& r = Add(kind);
        r.sprite = s;
        r.colour = colour;
        Floats(r, {cx, cy, rx, ry, sweep});
    }
}
} // namespace

void PieCW(ui::Server* ui, float cx, float cy, float rx, float ry, uint32_t colour, float sweep,
           const ui::Sprite* s)
{
    Pie(Step::PIE_CW, ui, cx, cy, rx, ry, colour, sweep, s);
}

void PieCCW(ui::Server* ui, float cx, float cy, float rx, float ry, uint32_t colour, float sweep,
            const ui::Sprite* s)
{
    Pie(Step::PIE_CCW, ui, cx, cy, rx, ry, colour, sweep, s);
}

// Recorded as a step of its own, so a replay splits the batches at the same places.
void Flush(ui::Server* ui)
{
    ui->Flush();
    if (s_Record != nullptr)
        Add(Step::FLUSH);
}

// Flushes only when triangles are waiting, which keeps empty flushes out of the record.
void FlushBatch()
{
    if (ui::g_sgUI != nullptr && ui::g_sgUI->m_NumBatchTris > 0)
        Flush(ui::g_sgUI);
}

// c0 must point to four floats, the value of pixel constant 0. Without a device or either shader
// nothing is set and no step is added. The batch is not flushed here, unlike in DestBlend, so that
// is left to the caller.
void ConePrograms(const float* c0)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (device == nullptr || s_ShaderActorRadarClip == nullptr || s_ShaderCopyRHW == nullptr)
        return;
    rs->SetVertexShader(s_ShaderCopyRHW->GetShader());
    rs->SetPixelShader(s_ShaderActorRadarClip->GetShader());
    device->SetPixelShaderConstantF(0, c0, 1);
    // Stays set until UIPrograms or AlphaProgram(false) clears it.
    if (ui::g_sgUI != nullptr)
        ui::g_sgUI->m_bCustomPixelShader = true;
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::CONE_PROGRAMS);
        std::memcpy(r.f, c0, 4 * sizeof(float));
    }
}

void FootPrograms(const VertexShader* program, const Matrix4& viewProj)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (device == nullptr || program == nullptr)
        return;
    rs->SetVertexShader(program->GetShader());
    // From here on colours are added to what is on screen; UIPrograms(true) puts the usual blend
    // back.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const uint16_t reg = program->GetRegister(VertexShader::R_CAMERAVIEWPROJ);
    if (reg != VertexShader::kUnusedRegister)
    {
        // The transposed copy goes to the shader's four registers, while the record keeps the
        // matrix as passed. Replay calls this function again, so storing the transposed one would
        // turn it twice.
        Matrix4 transposed = viewProj;
        transposed.Transpose();
        device->SetVertexShaderConstantF(reg, &transposed.m[0][0], 4);
    }
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::FOOT_PROGRAMS);
        r.program = program;
        std::memcpy(r.f, &viewProj.m[0][0], 16 * sizeof(float));
    }
}

// Undoes ConePrograms and FootPrograms. additiveWas tells whether the destination blend was
// changed and must go back; with false it is left as it stands. The step keeps that flag in its
// colour field.
void UIPrograms(bool additiveWas)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (ui::g_sgUI != nullptr)
    {
        ui::g_sgUI->m_bCustomPixelShader = false;
        ui::g_sgUI->RestoreUIVertexShader();
    }
    if (additiveWas && device != nullptr)
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (s_Record != nullptr)
        Add(Step::UI_PROGRAMS).colour = additiveWas ? 1u : 0u;
}

bool HasAlphaProgram()
{
    const ui::Server* ui = ui::g_sgUI;
    return ui != nullptr && ui->m_uiShaderAlpha != nullptr && ui->m_Renderer != nullptr;
}

// Switching on without the alpha shader does nothing and adds no step, so drawing goes on with the
// program in force. Switching off needs only the UI server.
void AlphaProgram(bool on)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || (on && !HasAlphaProgram()))
        return;
    // Triangles already batched must go out under the old setting before the flag changes. This
    // flush is not recorded, since a replayed ALPHA_PROGRAM step runs this function and flushes
    // again.
    if (ui->m_NumBatchTris > 0)
        ui->Flush();
    ui->m_bCustomPixelShader = on;
    if (on)
        ui->m_Renderer->SetPixelShader(ui->m_uiShaderAlpha->GetShader());
    if (s_Record != nullptr)
        Add(Step::ALPHA_PROGRAM).colour = on ? 1u : 0u;
}

void DepthTest(bool on)
{
    if (IDirect3DDevice9* device = Device())
        device->SetRenderState(D3DRS_ZENABLE, on ? 1u : 0u);
    if (s_Record != nullptr)
        Add(Step::DEPTH_TEST).colour = on ? 1u : 0u;
}

void DestBlend(uint32_t blend)
{
    // Render state counts when the batch is drawn, not when it is filled, so waiting triangles
    // would otherwise take on the new blend. The record then shows a FLUSH ahead of the
    // DEST_BLEND.
    FlushBatch();
    if (IDirect3DDevice9* device = Device())
        device->SetRenderState(D3DRS_DESTBLEND, blend);
    if (s_Record != nullptr)
        Add(Step::DEST_BLEND).colour = blend;
}

void Scissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    FlushBatch();
    if (IDirect3DDevice9* device = Device())
    {
        // Right and bottom are raised to at least left and top, so inverted input becomes an empty
        // rectangle: left 50 with right 30 gives 50 to 50.
        const RECT r = {left, top, std::max(left, right), std::max(top, bottom)};
        device->SetScissorRect(&r);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    }
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SCISSOR);
        // Colour 1 means on and 0 means off, as ScissorOff stores it. The edges are kept as
        // passed; negative ones survive the trip through unsigned and back, and bottom goes into
        // the first float.
        r.colour = 1;
        r.colours[0] = uint32_t(left);
        r.colours[1] = uint32_t(top);
        r.colours[2] = uint32_t(right);
        r.f[0] = float(bottom);
    }
}

void ScissorOff()
{
    FlushBatch();
    if (IDirect3DDevice9* device = Device())
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    if (s_Record != nullptr)
        Add(Step::SCISSOR).colour = 0;
}

// Drawing steps go straight to the UI server, while state steps run through the functions above
// with their own checks and flushes. Does nothing without a UI server.
void Replay(const std::vector<Step>& steps)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    // The record's own calls are carried out, not recorded again.
    std::vector<Step>* const record = s_Record;
    // The state functions called below would otherwise append steps, and if the list replayed is
    // the record itself, that could move the vector in the middle of the loop.
    s_Record = nullptr;
    // Puts back the scale AddText saved; it must run before the text call, which takes no scale as
    // an argument.
    const auto scaled = [ui](const Step& s)
    {
        ui->m_TextScaleX = s.f[kScaleX];
        ui->m_TextScaleY = s.f[kScaleY];
    };
    for (const Step& s : steps)
    {
        const float* f = s.f;
        switch (s.kind)
        {
        case Step::SPRITE:
            ui->DrawSprite(*s.sprite, f[0], f[1], f[2], f[3], s.colour);
            break;
        case Step::SPRITE_DEPTH:
            ui->DrawSpriteDepth(*s.sprite, f[0], f[1], f[2], f[3], f[4], s.colour);
            break;
        case Step::SPRITE_ROTATED:
        {
            const float pivot[2] = {f[5], f[6]};
            ui->DrawSpriteRotatedAbout(*s.sprite, f[0], f[1], f[2], f[3], f[4], s.colour, pivot);
            break;
        }
        case Step::SPRITE_TURNED:
            ui->DrawSpriteRotated(*s.sprite, f[0], f[1], f[2], f[3], f[4], s.colour, f[5], f[6], f[7]);
            break;
        case Step::SPRITE_SINCOS:
            // Slots 4 and 5 are sine and cosine, 6 and 7 the pivot.
            ui->DrawSpriteRotatedSinCos(*s.sprite, f[0], f[1], f[2], f[3], f + 4, s.colour, f + 6);
            break;
        case Step::TEXT:
            scaled(s);
            ui->DrawTextScaled(s.font, f[0], f[1], s.colour, s.text.c_str());
            break;
        case Step::TEXT_DEPTH:
            scaled(s);
            ui->DrawTextScaledDepth(s.font, f[0], f[1], f[2], s.colour, s.text.c_str());
            break;
        case Step::TEXT_ROTATED:
        {
            scaled(s);
            // The size was stored as floats, so it is turned back into integers; the flag bits
            // decide whether it and the pivot are passed or null.
            const int32_t size[2] = {int32_t(f[6]), int32_t(f[7])};
            ui->DrawTextRotated(s.font, f[0], f[1], s.colour, s.text.c_str(), f + 2,
                                (s.colours[0] & 1u) != 0 ? f + 4 : nullptr,
                                (s.colours[0] & 2u) != 0 ? size : nullptr);
            break;
        }
        case Step::RECT:
            ui->DrawRect(f[0], f[1], f[2], f[3], s.colour);
            break;
        case Step::PIE_CW:
            ui->DrawPieCW(f[0], f[1], f[2], f[3], s.colour, f[4], s.sprite);
            break;
        case Step::PIE_CCW:
            ui->DrawPieCCW(f[0], f[1], f[2], f[3], s.colour, f[4], s.sprite);
            break;
        case Step::QUAD:
            ui->DrawQuad(f, nullptr, s.colour, s.texture);
            break;
        case Step::TRIANGLE:
            ui->DrawTriangles(f, 1, s.colours);
            break;
        case Step::FLUSH:
            ui->Flush();
            break;
        case Step::CONE_PROGRAMS:
            ConePrograms(f);
            break;
        case Step::FOOT_PROGRAMS:
        {
            Matrix4 m;
            // The matrix was saved untransposed, just as FootPrograms expects it.
            std::memcpy(&m.m[0][0], f, 16 * sizeof(float));
            FootPrograms(s.program, m);
            break;
        }
        case Step::UI_PROGRAMS:
            UIPrograms(s.colour != 0);
            break;
        case Step::ALPHA_PROGRAM:
            AlphaProgram(s.colour != 0);
            break;
        case Step::DEPTH_TEST:
            DepthTest(s.colour != 0);
            break;
        case Step::DEST_BLEND:
            DestBlend(s.colour);
            break;
        case Step::SCISSOR:
            if (s.colour != 0)
                Scissor(int32_t(s.colours[0]), int32_t(s.colours[1]), int32_t(s.colours[2]), int32_t(f[0]));
            else
                ScissorOff();
            break;
        }
    }
    s_Record = record;
}

namespace
{

// The quads one step drew, as their corners in order.
struct Extent
{
    std::vector<DrawnQuad> quads;
    // Takes four corners in order round the outline, not crosswise.
    void Add(const float* x, const float* y)
    {
        DrawnQuad q;
        for (int32_t k = 0; k < 4; ++k)
        {
            q.x[k] = x[k];
            q.y[k] = y[k];
        }
        quads.push_back(q);
    }
    // The box (l, t)-(r, b), turned by (sine, cosine) about the pivot when a turn is given.
    void AddBox(float l, float t, float r, float b, const float* sinCos, float px, float py)
    {
        // Top left, top right, bottom right, bottom left.
        float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
        if (sinCos != nullptr)
            for (int32_t k = 0; k < 4; ++k)
            {
                // With sine 1 and cosine 0, a corner 10 to the right of the pivot ends up 10 below
                // it: clockwise on screen, where y grows downwards.
                const float dx = xs[k] - px, dy = ys[k] - py;
                xs[k] = dx * sinCos[1] - dy * sinCos[0] + px;
                ys[k] = dx * sinCos[0] + dy * sinCos[1] + py;
            }
        Add(xs, ys);
    }
};

// The quads of a sprite's sub-sprites as the UI server places them, turned about the pivot (null:
// the rectangle's middle) when a turn is given.
void SpriteExtent(Extent& e, const ui::Sprite& sp, const float* f, const float* sinCos, const float* pivot)
{
    // Written as negated comparisons so that NaN corners are refused along with empty and inverted
    // rectangles.
    if (sp.m_Width <= 0 || sp.m_Height <= 0 || !(f[2] > f[0]) || !(f[3] > f[1]))
        return;
    const float sx = (f[2] - f[0]) / float(sp.m_Width), sy = (f[3] - f[1]) / float(sp.m_Height);
    // A given pivot is moved by half a pixel; the rectangle's middle is used as it is.
    const float px = pivot != nullptr ? pivot[0] + 0.5f : (f[0] + f[2]) * 0.5f;
    const float py = pivot != nullptr ? pivot[1] + 0.5f : (f[1] + f[3]) * 0.5f;
    for (uint32_t i = 0; i < sp.m_dwNumSubSprites; ++i)
    {
        const ui::SubSprite& sub = sp.m_SubSprites[i];
        // Rounds down the scaled offset before adding the corner, so a fraction in the corner
        // survives: offset 33 at scale 1.5 from 10.25 gives 49 + 10.25 = 59.25.
        e.AddBox(std::floor(float(sub.left) * sx) + f[0], std::floor(float(sub.top) * sy) + f[1],
                 std::floor(float(sub.right) * sx) + f[0], std::floor(float(sub.bottom) * sy) + f[1], sinCos, px, py);
    }
}

// The corners of a sprite turned by the angle about a pivot given in fractions of its size, its
// height scaled, as the UI server turns it.
void TurnedExtent(Extent& e, const float* f)
{
    const float c = std::cos(f[4]), s = std::sin(f[4]), scaleY = f[7];
    const float W = f[2] - f[0], H = f[3] - f[1];
    const float px = W * f[5], py = H * f[6];
    // X0, Y0 is where the top left corner lands after the turn; at angle 0 it is f[0], f[1]. The
    // other corners follow by adding the turned width and height.
    const float X0 = px - c * px + s * py + f[0];
    const float Y0 = py - s * px - c * py + f[1];
    const float a = W * s, b = H * c;
    const float x[4] = {X0, X0 + W * c, X0 + W * c - H * s, X0 - H * s};
    float y[4] = {Y0, Y0 + scaleY * a, Y0 + scaleY * (a + b), Y0 + scaleY * b};
    // Scaling the heights from Y0 would shift the middle, so d is the scaled mean minus the
    // unscaled one. At angle 0 with Y0 = 0, H = 10 and scaleY = 0.5, the means are 2.5 and 5, d is
    // -2.5, and the sprite spans 2.5 to 7.5, still centred on 5.
    const float d = (y[0] + y[1] + y[2] + y[3]) / 4.0f - (4.0f * Y0 + 2.0f * a + 2.0f * b) / 4.0f;
    for (float& yy : y)
        yy -= d;
    e.Add(x, y);
}

// The glyphs of a text from the pen at (x, y) at the server's text scale of the step, turned by
// (sine, cosine) about the pivot when a turn is given.
void TextExtent(Extent& e, ui::Server* ui, const Step& st, float x, float y, const float* sinCos, float px,
                float py)
{
    const Font* font = ui->GetFont(st.font);
    if (font == nullptr || font->m_LineHeight <= 0)
        return;
    float sx = 0.0f, sy = 0.0f;
    // Bounds has put the step's text scale on the server before this call.
    ui->GetFontScale(st.font, sx, sy);
    const float lineHeight = float(font->m_LineHeight) * sy;
    float penX = x, penY = y;
    for (const char* p = st.text.c_str(); *p != '\0'; ++p)
    {
        // Plain char may be signed; without the cast a byte such as 0xE9 would index the glyph
        // table at -23 instead of 233.
        const auto c = uint8_t(*p);
        if (c == '\n')
        {
            penY += lineHeight;
            penX = x;
            continue;
        }
        // Control characters other than the newline take no room and draw nothing.
        if (c < 32)
            continue;
        const FontChar& ch = font->m_arChars[c];
        // Spaces and glyphs without a size add no quad but still move the pen.
        if (c != ' ' && ch.m_Width > 0 && ch.m_Height > 0)
        {
            // The vertical offset counts upwards from the pen, hence the minus.
            const float A = penX + float(ch.m_OffsetX) * sx, T = penY - float(ch.m_OffsetY) * sy;
            e.AddBox(std::floor(A), std::floor(T), std::floor(A + float(ch.m_Width) * sx),
                     std::floor(T + float(ch.m_Height) * sy), sinCos, px, py);
        }
        // Each advance is rounded up to whole pixels: 7 at scale 0.8 is 5.6 and moves the pen by
        // 6. Rounding only the total would let long texts drift from this.
        penX += std::ceil(float(ch.m_Advance) * sx);
    }
}

} // namespace

// Returns one entry per element name, in the order the elements first cover anything, with the box
// around its quads and the quads themselves. Nothing is drawn; without a UI server the text steps
// are passed over. Scissor steps are not applied, so boxes may reach beyond a clip rectangle.
std::vector<ElementBounds> Bounds(const std::vector<Step>& steps)
{
    std::vector<ElementBounds> out;
    ui::Server* ui = ui::g_sgUI;
    // Text steps overwrite the server's scale while being measured; these copies put it back at
    // the end.
    const float keepX = ui != nullptr ? ui->m_TextScaleX : 0.0f, keepY = ui != nullptr ? ui->m_TextScaleY : 0.0f;
    for (const Step& st : steps)
    {
        if (st.element == nullptr)
            continue;
        const float* f = st.f;
        Extent e;
        switch (st.kind)
        {
        case Step::SPRITE:
        case Step::SPRITE_DEPTH:
            // The top byte is the opacity; a fully transparent step covers nothing and must not
            // widen the box.
            if ((st.colour >> 24) != 0 && st.sprite != nullptr)
                SpriteExtent(e, *st.sprite, f, nullptr, nullptr);
            break;
        case Step::SPRITE_ROTATED:
            if ((st.colour >> 24) != 0 && st.sprite != nullptr)
            {
                const float sc[2] = {std::sin(f[4]), std::cos(f[4])};
                SpriteExtent(e, *st.sprite, f, sc, f + 5);
            }
            break;
        case Step::SPRITE_SINCOS:
            if ((st.colour >> 24) != 0 && st.sprite != nullptr)
                SpriteExtent(e, *st.sprite, f, f + 4, f + 6);
            break;
        case Step::SPRITE_TURNED:
            if ((st.colour >> 24) != 0 && st.sprite != nullptr && st.sprite->m_dwNumSubSprites > 0)
                TurnedExtent(e, f);
            break;
        case Step::TEXT:
        case Step::TEXT_DEPTH:
        case Step::TEXT_ROTATED:
        {
            if ((st.colour >> 24) == 0 || ui == nullptr)
                break;
            ui->m_TextScaleX = f[kScaleX];
            ui->m_TextScaleY = f[kScaleY];
            if (st.kind != Step::TEXT_ROTATED)
            {
                // Turns screen fractions into pixels: 0.5 on a 1280 wide screen is 640.
                TextExtent(e, ui, st, f[0] * float(ui->GetWidth()), f[1] * float(ui->GetHeight()), nullptr, 0.0f,
                           0.0f);
                break;
            }
            float px = f[4], py = f[5];
            // Without a recorded pivot the text turns about its middle, taken from the recorded
            // size or, failing that, measured at the step's scale. A 40 by 10 text at (100, 50)
            // turns about (120, 55).
            if ((st.colours[0] & 1u) == 0)
            {
                int32_t w = int32_t(f[6]), h = int32_t(f[7]);
                if ((st.colours[0] & 2u) == 0)
                    ui->GetTextExtent(st.font, st.text.c_str(), w, h);
                px = f[0] + float(w) / 2.0f;
                py = f[1] + float(h) / 2.0f;
            }
            TextExtent(e, ui, st, f[0], f[1], f + 2, px, py);
            break;
        }
        case Step::QUAD:
            if ((st.colour >> 24) != 0)
            {
                // Picks x and y out of the x, y, z triples; the depth plays no part.
                const float x[4] = {f[0], f[3], f[6], f[9]}, y[4] = {f[1], f[4], f[7], f[10]};
                e.Add(x, y);
            }
            break;
        case Step::TRIANGLE:
            // One corner with some opacity is enough to make the triangle count.
            if ((st.colours[0] | st.colours[1] | st.colours[2]) >> 24 != 0)
            {
                // The third corner is given twice to fit a triangle into a quad.
                const float x[4] = {f[0], f[2], f[4], f[4]}, y[4] = {f[1], f[3], f[5], f[5]};
                e.Add(x, y);
            }
            break;
        case Step::RECT:
            if ((st.colour >> 24) != 0)
                e.AddBox(f[0], f[1], f[2], f[3], nullptr, 0.0f, 0.0f);
            break;
        case Step::PIE_CW:
        case Step::PIE_CCW:
            if ((st.colour >> 24) != 0)
                e.AddBox(f[0] - f[2], f[1] - f[3], f[0] + f[2], f[1] + f[3], nullptr, 0.0f, 0.0f);
            break;
        default:
            break;
        }
        // State changes and invisible steps end here, so an element that shows nothing gets no
        // entry.
        if (e.quads.empty())
            continue;
        auto at = std::find_if(out.begin(), out.end(), [&](const ElementBounds& b) { return b.name == st.element; });
        if (at == out.end())
        {
            // The box starts as a single point on the first quad; starting from zero would pull
            // the screen's origin into it.
            out.push_back({st.element, e.quads[0].x[0], e.quads[0].y[0], e.quads[0].x[0], e.quads[0].y[0], {}});
            // push_back may move the vector, so the old iterator must not be used any more.
            at = out.end() - 1;
        }
        for (const DrawnQuad& q : e.quads)
        {
            for (int32_t k = 0; k < 4; ++k)
            {
                at->left = std::min(at->left, q.x[k]);
                at->right = std::max(at->right, q.x[k]);
                at->top = std::min(at->top, q.y[k]);
                at->bottom = std::max(at->bottom, q.y[k]);
            }
            at->quads.push_back(q);
        }
    }
    if (ui != nullptr)
    {
        ui->m_TextScaleX = keepX;
        ui->m_TextScaleY = keepY;
    }
    return out;
}

} // namespace Vesk::hud::draw
