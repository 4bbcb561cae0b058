// The check-box images of the debug overlay: "ui\checked.tga" and "ui\unchecked.tga", 16 x 16
// 32-bit TGAs of a framed box, the checked one with a tick.
#pragma once

#include "ui/UIDemo.h"

#include <vector>

namespace Vesk::uiwriters
{

std::vector<UIDemoFile> CheckBoxImages();

} // namespace Vesk::uiwriters
