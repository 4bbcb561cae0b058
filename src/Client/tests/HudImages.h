// The HUD's picture tests: the last frame the render server presented against the checked-in
// picture src/Client/tests/data/<name>.png (looked at once when it was made; written anew with
// VESK_UPDATE_GPU_REFERENCES=1), within a small tolerance per channel.
#pragma once

#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderServer.h"

#include <gtest/gtest.h>

namespace Vesk::test
{

inline constexpr const char* kHudImageFolder = "src/Client/tests/data";

inline void ExpectHudFrame(RenderServer* server, const char* name, uint32_t tolerance = 4)
{
    ASSERT_NE(server, nullptr);
    ASSERT_NE(server->GetDevice(), nullptr);
    IDirect3DDevice9* device = server->GetDevice();
    GpuTest::ExpectFrameNearReferenceIn(kHudImageFolder, name, device->PresentedFrame(), device->PresentedWidth(),
                                        device->PresentedHeight(), tolerance);
}

} // namespace Vesk::test
