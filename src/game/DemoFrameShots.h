// Pictures of chosen frames of a run: each asked-for frame's picture is written from the back
// buffer to its file once that frame is drawn, so a headless run leaves the same moments behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::kavrel
{

class DemoFrameShots
{
public:
    // What the log lines call the pictures ("Terrain world frame 60 written to ...").
    explicit DemoFrameShots(std::string what) : m_What(std::move(what)) {}

    // Frame number frame (counted from 1) is to be written to path.
    void Ask(uint32_t frame, std::string path);
    // The back buffer holds frame number frame: its picture is written if it was asked for.
    void Frame(uint32_t frame);
    uint32_t Written() const { return m_Written; }

private:
    struct Shot
    {
        uint32_t frame;
        std::string path;
    };
    std::string m_What;
    std::vector<Shot> m_Shots;
    uint32_t m_Written = 0;
};

} // namespace Vesk::kavrel
