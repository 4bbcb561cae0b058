// The anchor class a test's fire points are used through: one class of kind "FirePointAnchor"
// that hands the use on to each fire point's own class. Load it before the waypoints, whose fire
// points look their anchor class up as they load, and name it in the fire point class's
// "AnchorId".
#pragma once

#include <gtest/gtest.h>

#include "AI/tactics/AI_AnchorManager.h"
#include "AI/tests/AIConfigTree.h"
#include "Core/VScriptSave.h"

namespace Vesk::kavrel::ai::testkit
{

inline constexpr const char* kFirePointAnchorClass = "FPUS";

// The class notifies its fire points every notifyInterval seconds (each notification is a step
// of the fire point's cover and fire cycle) and needs no turn; with a use time above 0 the use
// ends after that many seconds, else only the fire point's class ends it. Replaces the manager's
// anchor classes (and its anchors).
inline void LoadFirePointAnchorClass(AnchorManager* anchors, float useTime = 0.0f, float notifyInterval = 0.2f)
{
    ASSERT_NE(anchors, nullptr);
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* block = root.NewBlock("Anchor", "Anchor:FPUS");
    VScriptSave::Block* config = block->NewBlock("config");
    config->NewKey("Class")->AddString("FirePointAnchor");
    config->NewKey("Name")->AddString("Fire point use");
    config->NewKey("Notify")->AddBool(true);
    config->NewKey("Notify interval")->AddFloat(notifyInterval);
    config->NewKey("Need turn")->AddBool(false);
    config->NewKey("Concrete use time")->AddBool(useTime > 0.0f);
    config->NewKey("Use time")->AddFloat(useTime);
    config->NewKey("Can use in alert")->AddBool(true);
    test::LoadedTree tree(root);
    ASSERT_TRUE(anchors->LoadConfig(tree.block));
    ASSERT_NE(anchors->FindAnchorClass(0x46505553u), nullptr); // 'FPUS'
}

} // namespace Vesk::kavrel::ai::testkit
