// What the UI's fuzz targets share: the effect system's render server on the headless device
// (for the textures that files name), an input server and a UI server, built once; a reported
// error ends only the input being run; a VScript image taken from the input.
#pragma once

#include "../render/EffectFuzz.h"
#include "Core/VScript.h"
#include "Input/InputServer.h"
#include "UI/UIServer.h"

namespace vfuzz
{

inline bool StartUI()
{
    static const bool started = []
    {
        if (!StartEffectSystem())
            return false;
        auto* input = new Vesk::InputServer();
        input->m_arStatusBuffer = new uint8_t[Vesk::INPUT_STATUS_BUFFER_SIZE]();
        auto* ui = new Vesk::ui::Server();
        ui->m_InpServer = input;
        return true;
    }();
    return started;
}

// Runs the reader on the input under the fatal hook.
template <class Reader> int RunInput(Reader reader)
{
    try
    {
        const InputReports reports;
        reader();
    }
    catch (const Report&)
    {
    }
    return 0;
}

// The root block of a VScript file's bytes (magic first), or null.
inline const Vesk::VScriptBlock* LoadScript(Vesk::VScript& script, const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return nullptr;
    return script.Load(data + 4, uint32_t(size - 4), "fuzz");
}

} // namespace vfuzz
