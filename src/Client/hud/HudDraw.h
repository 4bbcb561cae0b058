// The HUD's drawing seam: every widget of the in-game frame draws through these calls, which go
// to the UI server (and to the render device for the few states the widgets change), and are
// appended to a record when one is asked for. The frame's benchmark and its picture tests replay
// a record straight on the UI server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk
{
class Texture;
class VertexShader;
class Matrix4;
namespace ui
{
class Server;
class Sprite;
} // namespace ui
} // namespace Vesk

namespace Vesk::hud::draw
{

// One call of the widgets, with its arguments. Text steps also keep the UI server's text scale
// of the moment (it is what they are drawn at).
struct Step
{
    enum Kind : uint8_t
    {
        SPRITE,
        SPRITE_DEPTH,
        SPRITE_ROTATED,
        SPRITE_TURNED,
        SPRITE_SINCOS,
        TEXT,
        TEXT_DEPTH,
        TEXT_ROTATED,
        QUAD,
        TRIANGLE,
        RECT,
        PIE_CW,
        PIE_CCW,
        FLUSH,
        CONE_PROGRAMS,
        FOOT_PROGRAMS,
        UI_PROGRAMS,
        ALPHA_PROGRAM,
        DEPTH_TEST,
        DEST_BLEND,
        SCISSOR,
    };
    Kind kind = FLUSH;
    const ui::Sprite* sprite = nullptr;
    Texture* texture = nullptr;
    const VertexShader* program = nullptr;
    int32_t font = 0;
    uint32_t colour = 0;
    uint32_t colours[3] = {};
    float f[16] = {};
    std::string text;
    // The HUD element it was drawn for (null: none named).
    const char* element = nullptr;
};

// While set, every call below is appended to it as well as carried out.
extern std::vector<Step>* s_Record;

// The HUD element the calls below draw for; recorded steps keep it.
extern const char* s_Element;

// Names the element that the calls within its life draw for, and gives the outer one back after.
class ElementScope
{
public:
    explicit ElementScope(const char* name) : m_Outer(s_Element) { s_Element = name; }
    ~ElementScope() { s_Element = m_Outer; }
    ElementScope(const ElementScope&) = delete;
    ElementScope& operator=(const ElementScope&) = delete;

private:
    const char* m_Outer;
};

// One drawn quad: its corners in order, in pixels (a triangle repeats its last corner).
struct DrawnQuad
{
    float x[4], y[4];
};

// What one element drew in a frame: the screen rectangle that holds it, in pixels, and the quads
// themselves (a turned plate's rectangle holds more than the plate).
struct ElementBounds
{
    std::string name;
    float left, top, right, bottom;
    std::vector<DrawnQuad> quads;
};

// Each named element's bounds in a record, in the order the elements first drew: a sprite by the
// quads of its sub-sprites, a turned sprite or text by its turned corners, a text by its glyphs'
// quads at the text scale it was drawn at, a pie by its ellipse's box. Unnamed steps and draws of
// alpha 0 count for nothing; the texts are measured on the UI server's fonts, which must still be
// loaded.
std::vector<ElementBounds> Bounds(const std::vector<Step>& steps);

void Sprite(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, uint32_t colour);
// In the sprite's own colour.
void Sprite(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2);
void SpriteDepth(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float z,
                 uint32_t colour);
// Turned by the angle about the pivot (two floats).
void SpriteRotated(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float angle,
                   uint32_t colour, const float* pivot);
// Turned by the angle about (pivotX, pivotY), its height scaled by scaleY.
void SpriteTurned(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2, float angle,
                  uint32_t colour, float pivotX, float pivotY, float scaleY);
// Turned by the sine and cosine about the pivot.
void SpriteSinCos(ui::Server* ui, const ui::Sprite& s, float x1, float y1, float x2, float y2,
                  const float* sinCos, uint32_t colour, const float* pivot);
void Text(ui::Server* ui, int32_t font, float fx, float fy, uint32_t colour, const char* text);
void TextDepth(ui::Server* ui, int32_t font, float fx, float fy, float z, uint32_t colour, const char* text);
void TextRotated(ui::Server* ui, int32_t font, float x, float y, uint32_t colour, const char* text,
                 float angle, const float* pivot);
// Turned by the sine and cosine; the pivot and the size may be null.
void TextSinCos(ui::Server* ui, int32_t font, float x, float y, uint32_t colour, const char* text,
                const float* sinCos, const float* pivot, const int32_t* size);
void Quad(ui::Server* ui, const float* corners, uint32_t colour, Texture* texture);
void Triangle(ui::Server* ui, const float* xy, const uint32_t* colours);
void Rect(ui::Server* ui, float x1, float y1, float x2, float y2, uint32_t colour);
void PieCW(ui::Server* ui, float cx, float cy, float rx, float ry, uint32_t colour, float sweep,
           const ui::Sprite* s);
void PieCCW(ui::Server* ui, float cx, float cy, float rx, float ry, uint32_t colour, float sweep,
            const ui::Sprite* s);
void Flush(ui::Server* ui);
// Flushes the UI server's batch when it holds triangles.
void FlushBatch();
// The radar's clipping programs with their constant; the footprints' world program with the
// view-projection (its register, or none) and the additive blend; back to the UI's.
void ConePrograms(const float* c0);
void FootPrograms(const VertexShader* program, const Matrix4& viewProj);
void UIPrograms(bool additiveWas);
// The UI server's alpha pixel program kept for the batches that follow, or back to the UI's own
// (the batch is flushed first either way). Without the program the UI's own stays.
void AlphaProgram(bool on);
bool HasAlphaProgram();
// The device's depth test on or off.
void DepthTest(bool on);
// The device's destination blend (a D3DBLEND value); the batch is flushed first.
void DestBlend(uint32_t blend);
// Scissor testing on the rectangle, or off; the batch is flushed first.
void Scissor(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ScissorOff();
// Carries the steps out again, straight on the UI server.
void Replay(const std::vector<Step>& steps);

} // namespace Vesk::hud::draw
