// The reference pictures of the game's screens: an input script that walks the game through its
// screens and takes the game's own screenshot (F11) of each ("Playthrough\pictures.txt"), and the
// console file that binds the keys it presses to the level's fixed views ("Playthrough\pictures.vesk").
// A run that takes the pictures copies the data, adds "ParseFile Playthrough\pictures.vesk" to its
// start-up script and plays the script with "-playthrough Playthrough/pictures.txt"; the
// screenshots land in the user folder, numbered in the order of the list below.
#pragma once

#include <string>
#include <vector>

namespace Vesk::appwriters
{

inline constexpr const char* kPicturesPlaythroughPath = "Playthrough\\pictures.txt";
inline constexpr const char* kPicturesBindsPath = "Playthrough\\pictures.vesk";
// The line the run's start-up script gets.
inline constexpr const char* kPicturesStartupLine = "ParseFile Playthrough\\pictures.vesk";

struct PictureShot
{
    const char* name; // of the reference picture
    const char* what;
};

// The screenshots in the order the script takes them.
const std::vector<PictureShot>& PictureShots();

const std::string& PicturesPlaythrough();
const std::string& PicturesBinds();

} // namespace Vesk::appwriters
