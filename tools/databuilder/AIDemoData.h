// The AI's demo data: the base configuration "Scripts\ai.veskvs", the four difficulty templates
// in "Scripts\AI" and the AI's initialisation script. The data builder packs them; the AI's tests
// write the same files into folders of their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Vesk::demo
{

// One file of the AI's demo data: its name in the data (with '\'), its bytes.
struct AIDemoFile
{
    std::string name;
    std::string bytes;
};

// The files, in a fixed order: the base file, the four templates (DifficultLevel 0 to 3; the
// expert one has no "camouflage" block), the script, the anchors' and heads' files, then the
// logic machines of the default kind, the guard and the player in "Scripts\logic".
std::vector<AIDemoFile> MakeAIDemoFiles();

// Writes every file below the folder (names mapped to '/'); false when one cannot be written.
bool WriteAIDemoFiles(const std::filesystem::path& folder);

} // namespace Vesk::demo
