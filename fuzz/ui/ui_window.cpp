// Any bytes as a window file: the window loaded as a top-level window, referenced, given a
// frame's input and closed.
#include "UI/UIWindow.h"

#include <memory>

#include "UIFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!vfuzz::StartUI())
        return 0;
    return vfuzz::RunInput(
        [&]
        {
            Vesk::VScript script;
            const Vesk::VScriptBlock* root = vfuzz::LoadScript(script, data, size);
            if (root == nullptr)
                return;
            Vesk::ui::Server* ui = Vesk::ui::g_sgUI;
            Vesk::ui::Window* w = ui->NewWindowRect(0, 0, 320, 240);
            w->Load(root);
            std::unique_ptr<Vesk::ui::Window> ref(w->CreateReference());
            ui->ProcessInput();
            w->Scale(0.5f, 2.0f);
            ui->CloseAllWindows();
        });
}
