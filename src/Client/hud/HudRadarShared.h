// What the instinct radar, the compass strip, the sense marks and the objective widgets share: the
// controlled character and its player bit, the open-task numbering, the blink shared by the task
// marks, the per-character pulse offset, and the resets of their state.
#pragma once

#include "Client/hud/HudInternal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk
{
class Vector3;
}

namespace Vesk::kavrel
{
class Level;
class BaseActor;
class BaseCombatActor;
class LevelMap;
} // namespace Vesk::kavrel

namespace Vesk::hud
{

// The most mission tasks the radar and the compass number; a level that reports more is a broken
// rule and its tasks past these are left out.
inline constexpr int32_t kMaxRadarTasks = 31;
// The pop-up's text buffer and its lines.
inline constexpr int32_t kPopupBufferSize = 384;
inline constexpr int32_t kMaxPopupLines = 12;

// The blink timer of the task marks of the radar and the compass. The weapon counters keep one
// of their own (s_CounterBlinkTime): widgets drawn in the same frame would otherwise each step one
// shared timer and blink at twice the rate.
extern float s_BlinkTimer;
// The footprints are collected again from the level's triggers at the next sense-mark draw.
extern bool s_RebuildFootMarks;

// The controlled character of the level, or null.
kavrel::BaseCombatActor* GetControlledCharacter(kavrel::Level* level);
// The bit of the controlled character in the player masks of the map's marks: 1 for 'STRG', 2 for
// 'KOVL', 4 for 'OLGA', otherwise 1 << (player index + 3); 0 without a controlled character.
uint32_t GetControlledPlayerBit(kavrel::Level* level);
// Whether a mark's player mask lets the controlled character see it (an empty mask lets everyone).
bool PlayerMaskAllows(uint32_t mask, uint32_t playerBit);
// The number of mission tasks the task marks may look at: at most kMaxRadarTasks, with the broken
// rule reported when the level lists more.
int32_t CountRadarTasks(const kavrel::Level* level);
// The character's fixed pulse offset, 0..1023.
float PulseOffset(const kavrel::BaseActor* actor);
// The colour of a character on the radar: player characters, those without an AI, and by the
// AI's awareness of the player and its alert level (level 3 pulses with the phase).
uint32_t RadarColour(kavrel::BaseActor* actor, kavrel::BaseActor* player, float pulse);
// The highlight colour the sense marks give a living guard; false leaves the node's colour as it is.
bool SenseColour(kavrel::BaseActor* actor, kavrel::BaseActor* player, float pulse, uint32_t& colour);
// The footprint's fade with the squared distance from the camera: 1 up to 80 units, 0 from 150.
float FootprintFade(float distanceSq);
// The label's alpha with its squared distance, its maximum and its fade band.
int32_t LabelAlpha(float distanceSq, float maximum, float band);
// Flips the blink phase when the shared timer runs out (then 0.2 s), else counts it down.
void StepBlink(bool& phase, float dt);

namespace map
{
// The map screen's selected task id: the task marker sets it, the objectives tab reads it.
extern int32_t SelectedTask;
} // namespace map

// The tracked card's pop (1 when the tracked task changes, falling to 0).
float GetTaskMarkerPop();

// The tracked card's hint: HUD string 64 with the two keys (or pad buttons) in its %s places.
void FormatTrackedHint(char* out, int32_t size);

// The pop-up's lines (at most kMaxPopupLines).
const char* const* GetObjectivePopupLines();

// The radar's state back to a new level's: the tracked task's blink off, the centre ring faded
// out, its pulse at the start.
void ResetRadarState();
// The centre ring's fade (tests).
float GetRadarRingFade();
// The compass's blink back to off.
void ResetCompassBlink();

// What the last sense-mark draw did: the labels drawn, the footprints drawn, the footprints known.
int32_t GetSenseLabelsDrawn();
int32_t GetFootprintsDrawn();
int32_t GetNumFootprints();
// The compass's strip offset of a direction seen from the camera's, in strip lengths from the
// centre: -1..1, or clamped to -0.5..0.5 as the task marks are.
float CompassOffset(const Vector3& camera, const Vector3& d, bool clamped);

// The radar's, the compass's and the sense marks' level-start state; the objective services'.
void ResetRadarWidgets();
void ResetObjectiveServices();

} // namespace Vesk::hud

// The widgets' draws go through the HUD's drawing seam.
#include "Client/hud/HudDraw.h"
