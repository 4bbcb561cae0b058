// What the menu toolkit reads of the HUD, the UI server and the input servers, in one place:
// screen size and layout, the frame's keys, mouse and pad, the HUD's sprites, strings and sounds.
#pragma once

#include <cstdint>

#include "Client/hud/HudInternal.h"

namespace Vesk
{
class InputXPad;
namespace ui
{
class Sprite;
}
} // namespace Vesk

namespace Vesk::hud::menu
{

// The UI back buffer's size in pixels (0 without a UI server).
int32_t ScreenWidth();
int32_t ScreenHeight();
// The HUD's horizontal layout scale (width / 1280) and whether the layout is the wide one.
float ScaleX();
float ScaleY();
bool WideScreen();

// The game pad while one is in use, else null.
InputXPad* ActivePad();
// The frame's last key, 0 for none.
uint16_t LastKey();
// The mouse in client pixels and the two buttons: held, and whether they changed this frame.
int32_t MouseX();
int32_t MouseY();
bool LeftDown();
bool LeftChanged();
bool RightDown();
bool RightChanged();
// Every key and button reads released (after Escape closed a window).
void ResetInput();

// The HUD sprite of that name, or null (the HUD runs without it).
const ui::Sprite* Sprite(const char* name);
// The UI server's highlight pixel shader is there.
bool HasHighlightShader();
// Binds or unbinds the highlight shader for the sprites drawn in between.
void BeginHighlight();
void EndHighlight();

// A font's height in pixels, 0 (reported) for an index outside the UI server's fonts.
float FontHeight(int32_t font);
// The UI server's text scale for the font at factors: the glyphs come out factorX x W / 1280 wide
// and factorY x W / 1280 high. False (both 0) for a bad font or no screen.
bool TextScaleOf(int32_t font, float factorX, float factorY, float& scaleX, float& scaleY);
// The least height in pixels of the capitals of the menus' smaller texts (a question's answers,
// the options' labels and values, the buttons' labels, the save slots' rows): a sixtieth of the screen's height (12 at 720 lines), never
// under kLeastCapitalPixels. The layout's scale alone shrinks them with the screen's width, below
// what reads on a small screen.
inline constexpr float kLeastCapitalPixels = 11.0f;
float LeastCapitalPixels();
// The factor for TextScaleOf, no less than the one given, at which the font's capitals stand at
// least LeastCapitalPixels() high on this screen (the factor itself for a bad font or no screen).
float ReadableFactor(int32_t font, float factor);
// The UI server's text scale, in proportion and never smaller, at which the font's capitals stand at
// least LeastCapitalPixels() high (as it is for a bad font, no screen or no height).
void ReadableTextScale(int32_t font, float& scaleX, float& scaleY);
// Sets the UI server's text scale as it is, or for the font at factors.
void ApplyTextScale(float scaleX, float scaleY);
void SetTextScale(int32_t font, float factorX, float factorY);
// Width and height in pixels of a text at the current text scale.
void TextSize(int32_t font, const char* text, float& width, float& height);
// The text into out (size bytes, always terminated), cut at a character and ended with "..."
// where it is wider than width pixels at the current text scale; as it is where it fits.
void FitText(int32_t font, const char* text, float width, char* out, size_t size);
// A text at a position in pixels, rotated (sine, cosine, centre x, centre y) when turn is set.
void DrawText(int32_t font, float x, float y, uint32_t colour, const char* text, const float* turn);
// A sprite into a pixel rectangle, rotated when turn is set; nothing for a null sprite.
void DrawSprite(const ui::Sprite* sprite, float x1, float y1, float x2, float y2, uint32_t colour,
                const float* turn);

// The local string of a four-character id ("" without one), the HUD string of an index.
const char* LocalString(uint32_t id);
const char* HudString(uint32_t index);
void PlaySound(int32_t id);

// A point turned back into the unrotated frame of a turn (sine, cosine, centre x, centre y);
// nothing without a turn.
void Unrotate(const float* turn, float& x, float& y);
// A point of the unrotated frame turned onto the screen (the inverse of Unrotate).
void Rotate(const float* turn, float& x, float& y);

// An alpha of 0..1 as the top byte over the colour's RGB.
uint32_t WithAlpha(uint32_t rgb, float alpha);

} // namespace Vesk::hud::menu
