// Base head files: the writer the data builder and the AI's tests share, and the demo's two head
// effects (a nod and a look-around), packed with the AI's demo data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::demo
{

struct BaseHeadKey
{
    float time, yaw, pitch;
};

// The file's bytes: "NADH", a word not read (0), the flags, the key count and the keys, every
// field little-endian.
std::string MakeBaseHeadFile(uint32_t flags, const std::vector<BaseHeadKey>& keys);

// The demo's head files by their names in the data ("Scripts\AI\Heads\..."), and the names the
// AI asks for them by ("scripts:AI\Heads\...").
inline constexpr const char* kDemoHeadNodFile = "Scripts\\AI\\Heads\\nod.nadh";
inline constexpr const char* kDemoHeadLookAroundFile = "Scripts\\AI\\Heads\\lookaround.nadh";
inline constexpr const char* kDemoHeadNodName = "scripts:AI\\Heads\\nod.nadh";
inline constexpr const char* kDemoHeadLookAroundName = "scripts:AI\\Heads\\lookaround.nadh";

// The nod clamps at its end (it is played once); the look-around loops.
std::string DemoHeadNod();
std::string DemoHeadLookAround();

} // namespace Vesk::demo
