// Any bytes as a local-strings file: the tables built, looked up and extended.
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
                Vesk::ui::Server* ui = Vesk::ui::g_sgUI;
                ui->LoadLocalStrings(root);
                for (int32_t i = 0; i < ui->m_NumLocalStrings; ++i)
                    (void)ui->GetLocalString(ui->m_LocalStrings[i].m_Id);
                ui->CreateHudStrings(ui->m_NumHudStrings + 3);
            }
        });
}
