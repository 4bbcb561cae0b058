// The draws of the radar, the compass, the sense marks and the objective widgets: each goes to
// the UI server, and to the record when one is asked for (the frame's benchmark replays it).
#include "Client/HudRadarShared.h"

#include "Math/Vector4.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <cmath>
#include <cstring>

namespace Vesk::hud::draw
{

// While this is null nothing is recorded. Nothing here frees the vector, so whoever sets the
// pointer keeps the vector alive and clears the pointer in time.
std::vector<Step>* s_Record = nullptr;

namespace
{

// Callers test s_Record for null first. The returned reference lasts only until the next Add,
// whose emplace_back may move the steps.
Step& Add(Step::Kind kind)
{
    s_Record->emplace_back();
    Step& s = s_Record->back();
    s.kind = kind;
    return s;
}

// Fills f from index 0 in list order, with no bounds check. Replay reads the same positions, so a
// change of order here has to be made there too.
void Floats(Step& s, std::initializer_list<float> values)
{
    int32_t i = 0;
    for (float v : values)
        s.f[i++] = v;
}

} // namespace

void Sprite(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, uint32_t colour)
{
    ui->DrawSprite(s, x1, y1, x2, y2, colour);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE);
        // Only the sprite's address is kept, so the sprite must live until the last Replay of this
        // record.
        r.sprite = &s;
        r.colour = colour;
        Floats(r, {x1, y1, x2, y2});
    }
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

void SpriteRotated(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float angle,
                   uint32_t colour, const float* pivot)
{
    ui->DrawSpriteRotatedAbout(s, x1, y1, x2, y2, angle, colour, pivot);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::SPRITE_ROTATED);
        r.sprite = &s;
        r.colour = colour;
        // The angle lands in f[4] and the pivot in f[5] and f[6], from which Replay rebuilds the
        // pair. Recording reads pivot directly, so it must not be null then.
        Floats(r, {x1, y1, x2, y2, angle, pivot[0], pivot[1]});
    }
}

void Text(ui::Server* ui, int32_t font, float fx, float fy, uint32_t colour, const char* text)
{
    ui->DrawTextScaled(font, fx, fy, colour, text);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::TEXT);
        r.font = font;
        r.colour = colour;
        r.text = text;
        Floats(r, {fx, fy});
    }
}

void TextDepth(ui::Server* ui, int32_t font, float fx, float fy, float z, uint32_t colour, const char* text)
{
    ui->DrawTextScaledDepth(font, fx, fy, z, colour, text);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::TEXT_DEPTH);
        r.font = font;
        r.colour = colour;
        r.text = text;
        Floats(r, {fx, fy, z});
    }
}

void TextRotated(ui::Server* ui, int32_t font, float x, float y, uint32_t colour, const char* text, float angle,
                 const float* pivot)
{
    // DrawTextRotated takes a sine and cosine pair, not the angle: an angle of 0 gives {0, 1}. The
    // pair is recorded in f[2] and f[3] and the pivot after it, so Replay passes f + 2 and f + 4
    // without computing anything.
    const float sc[2] = {std::sin(angle), std::cos(angle)};
    ui->DrawTextRotated(font, x, y, colour, text, sc, pivot, nullptr);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::TEXT_ROTATED);
        r.font = font;
        r.colour = colour;
        r.text = text;
        Floats(r, {x, y, sc[0], sc[1], pivot[0], pivot[1]});
    }
}

void Quad(ui::Server* ui, const float* corners, uint32_t colour, Texture* texture)
{
    ui->DrawQuad(corners, nullptr, colour, texture);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::QUAD);
        r.colour = colour;
        r.texture = texture;
        // All 12 floats are read, so corners must hold that many; Replay hands f to DrawQuad as it
        // is.
        std::memcpy(r.f, corners, 12 * sizeof(float));
    }
}

void Triangle(ui::Server* ui, const float* xy, const uint32_t* colours)
{
    ui->DrawTriangles(xy, 1, colours);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::TRIANGLE);
        std::memcpy(r.f, xy, 6 * sizeof(float));
        // The size comes from the step's own array, so the caller must pass at least as many
        // colours as r.colours holds.
        std::memcpy(r.colours, colours, sizeof(r.colours));
    }
}

void Flush(ui::Server* ui)
{
    ui->Flush();
    if (s_Record != nullptr)
        Add(Step::FLUSH);
}

// The scale is a setting rather than a draw, but it is recorded in its place among the draws so
// that replayed text meets the same scale.
void FontScale(int32_t font, float factorX, float factorY, float ratio, float aspect)
{
    SetFontScale(font, factorX, factorY, ratio, aspect);
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::FONT_SCALE);
        r.font = font;
        Floats(r, {factorX, factorY, ratio, aspect});
    }
}

// Binds a vertex and pixel shader pair and loads c0, four floats, into pixel constant register 0.
// When the device or either shader is missing, it changes nothing and records nothing.
void ConePrograms(const float* c0)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (device == nullptr || s_ShaderActorRadarClip == nullptr || s_ShaderCopyRHW == nullptr)
        return;
    rs->SetVertexShader(s_ShaderCopyRHW->GetShader());
    rs->SetPixelShader(s_ShaderActorRadarClip->GetShader());
    device->SetPixelShaderConstantF(0, c0, 1);
    // Stays set until UIPrograms clears it.
    if (ui::g_sgUI != nullptr)
        ui::g_sgUI->m_bCustomPixelShader = true;
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::CONE_PROGRAMS);
        std::memcpy(r.f, c0, 4 * sizeof(float));
    }
}

// Binds the given vertex shader and sets the destination blend to ONE, so that what is already on
// the target is kept in full under the following draws. That blend stays until UIPrograms is
// called with true.
void FootPrograms(const VertexShader* program, const Matrix4& viewProj)
{
    RenderServer* rs = g_pRenderSg;
    IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr;
    if (device == nullptr || program == nullptr)
        return;
    rs->SetVertexShader(program->GetShader());
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // A program without a register for the camera matrix skips the upload but is still bound and
    // recorded.
    const uint16_t reg = program->GetRegister(VertexShader::R_CAMERAVIEWPROJ);
    if (reg != VertexShader::kUnusedRegister)
    {
        // The constants take the transposed matrix as four registers of four floats; a copy is
        // turned because viewProj is recorded below.
        Matrix4 transposed = viewProj;
        transposed.Transpose();
        device->SetVertexShaderConstantF(reg, &transposed.m[0][0], 4);
    }
    if (s_Record != nullptr)
    {
        Step& r = Add(Step::FOOT_PROGRAMS);
        r.program = program;
        // Recorded untransposed, because Replay goes through FootPrograms again and a transposed
        // matrix would be turned twice. This is the largest payload: f needs room for 16 floats.
        std::memcpy(r.f, &viewProj.m[0][0], 16 * sizeof(float));
    }
}

// Returns to the UI's own programs after ConePrograms or FootPrograms. additiveWas is true after
// FootPrograms, whose blend of ONE then goes back to INVSRCALPHA.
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
    // The step has no field for a flag, so colour carries it as 1 or 0; DepthTest does the same.
    if (s_Record != nullptr)
        Add(Step::UI_PROGRAMS).colour = additiveWas ? 1u : 0u;
}

void DepthTest(bool on)
{
    RenderServer* rs = g_pRenderSg;
    if (IDirect3DDevice9* device = rs != nullptr ? rs->GetDevice() : nullptr)
        device->SetRenderState(D3DRS_ZENABLE, on ? 1u : 0u);
    if (s_Record != nullptr)
        Add(Step::DEPTH_TEST).colour = on ? 1u : 0u;
}

// Repeats the steps in recorded order, since program, blend, depth and font scale steps act on the
// draws after them. Draws go straight to the UI server, but program and depth steps go through the
// functions above, which record again while s_Record is set. steps must therefore not be the
// vector s_Record points at, or it would grow during the loop.
void Replay(const std::vector<Step>& steps)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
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
        case Step::TEXT:
            ui->DrawTextScaled(s.font, f[0], f[1], s.colour, s.text.c_str());
            break;
        case Step::TEXT_DEPTH:
            ui->DrawTextScaledDepth(s.font, f[0], f[1], f[2], s.colour, s.text.c_str());
            break;
        case Step::TEXT_ROTATED:
            ui->DrawTextRotated(s.font, f[0], f[1], s.colour, s.text.c_str(), f + 2, f + 4, nullptr);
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
        case Step::FONT_SCALE:
            SetFontScale(s.font, f[0], f[1], f[2], f[3]);
            break;
        case Step::CONE_PROGRAMS:
            ConePrograms(f);
            break;
        case Step::FOOT_PROGRAMS:
        {
            Matrix4 m;
            std::memcpy(&m.m[0][0], f, 16 * sizeof(float));
            FootPrograms(s.program, m);
            break;
        }
        case Step::UI_PROGRAMS:
            UIPrograms(s.colour != 0);
            break;
        case Step::DEPTH_TEST:
            DepthTest(s.colour != 0);
            break;
        }
    }
}

} // namespace Vesk::hud::draw
