// Any bytes as a sprite file: its sprites read into a container and looked up by name.
#include "UI/UISprite.h"

#include "UIFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!vfuzz::StartUI())
        return 0;
    return vfuzz::RunInput(
        [&]
        {
            Vesk::VScript script;
            if (const Vesk::VScriptBlock* root = vfuzz::LoadScript(script, data, size))
            {
                Vesk::ui::SpriteContainer c;
                c.Load(root);
                for (int32_t i = 0; i < c.m_NumSprites; ++i)
                    (void)c.FindSprite(c.m_Sprites[i].m_Name);
            }
        });
}
