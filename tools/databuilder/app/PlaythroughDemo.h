// The demo's playthroughs: the input scripts that play the player's part of the demo level, loose
// in the data root: "Playthrough\demo.txt" wins the mission, "Playthrough\caught.txt" gets the
// player seen at the guards' post and fails it, "Playthrough\routines.txt" plays the player's
// routines about the hall.
#pragma once

#include <string>

namespace Vesk::appwriters
{

inline constexpr const char* kDemoPlaythroughPath = "Playthrough\\demo.txt";
inline constexpr const char* kCaughtPlaythroughPath = "Playthrough\\caught.txt";
inline constexpr const char* kRoutinesPlaythroughPath = "Playthrough\\routines.txt";
inline constexpr const char* kMovesPlaythroughPath = "Playthrough\\moves.txt";
inline constexpr const char* kStealthPlaythroughPath = "Playthrough\\stealth.txt";
inline constexpr const char* kFightsPlaythroughPath = "Playthrough\\fights.txt";
inline constexpr const char* kDoorsPlaythroughPath = "Playthrough\\doors.txt";
inline constexpr const char* kClimbPlaythroughPath = "Playthrough\\climb.txt";
inline constexpr const char* kKnockoutPlaythroughPath = "Playthrough\\knockout.txt";
inline constexpr const char* kLocksPlaythroughPath = "Playthrough\\locks.txt";

// The scripts' texts, as the game reads them.
const std::string& DemoPlaythrough();
const std::string& CaughtPlaythrough();
const std::string& RoutinesPlaythrough();
const std::string& MovesPlaythrough(); // PlaythroughMoves.cpp
const std::string& StealthPlaythrough(); // PlaythroughStealth.cpp
const std::string& FightsPlaythrough(); // PlaythroughFights.cpp
const std::string& DoorsPlaythrough(); // PlaythroughDoors.cpp
const std::string& ClimbPlaythrough(); // PlaythroughClimb.cpp
const std::string& KnockoutPlaythrough(); // PlaythroughKnockout.cpp
const std::string& LocksPlaythrough(); // PlaythroughLocks.cpp

// The start every script shares: the start menu, New game, the opening cut-scene, the start tip
// answered.
const char* OpeningSteps();
// Steps the scripts share: from the level to the start menu through the in-game menu's last item
// (ending on the milestone "back at the start menu"), and from the start menu out of the game.
const char* QuitToStartMenuSteps();
const char* LeaveGameSteps();
// From the level's start into the store and up behind its corner guard, stopped there (ending on
// the milestone "walks up behind the corner guard"; PlaythroughKnockout.cpp).
const char* CornerGuardBackSteps();

} // namespace Vesk::appwriters
