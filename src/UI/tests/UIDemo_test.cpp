// The demo's UI data as the game loads it: the rasterised font, the cursor, the sprites, the
// strings and the window with all its controls.
#include "UITestSupport.h"

#include "UI/RichText.h"
#include "UI/UIRichText.h"
#include "ui/UIDemo.h"

#include <set>

using namespace UITest;

namespace
{

// Puts the demo's generated UI files on disk, loads them through the UI server and checks what
// comes out. Before each test the fixture starts the server and writes the files, so a test body
// only loads the ones it reads. Two tests build a window from the same script: one counts its
// controls by kind, the other feeds its rich text control every help page and follows the links.
// The third looks at the string table alone. Both window tests also demand a log without warnings,
// so a resource that loads with a complaint still fails.
class UIDemoTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        const std::vector<uiwriters::UIDemoFile> files = uiwriters::UIDemoFiles();
        ASSERT_FALSE(files.empty());
        for (const uiwriters::UIDemoFile& f : files)
        {
            std::string path = f.path;
            // The separators are made uniform first, because the prefix and name comparisons below
            // are written with forward slashes.
            std::replace(path.begin(), path.end(), '\\', '/');
            // "textures/" is nine characters long, so substr(9) keeps the rest:
            // textures/ui_font.tga is written as Textures/ui_font.tga.
            if (path.rfind("textures/", 0) == 0)
                path = "Textures/" + path.substr(9);
            Write(path, f.bytes);
            if (path.rfind("UI/demo.vfnt", 0) == 0)
                RenderTest::WriteFuzzSeed("ui_font", "demo.vfnt", f.bytes);
            if (path == "UI/demo_window.veskvs")
                RenderTest::WriteFuzzSeed("ui_window", "demo_window.veskvs", f.bytes);
        }
    }
};

TEST_F(UIDemoTest, TheDemoDataLoadsIntoAWindowWithEveryControl)
{
    // Stands before the first load so that the check at the end of the test covers the strings,
    // font, cursor, sprites and window alike.
    RenderTest::LogLines log;
    m_UI->LoadLocalStrings("UI/strings.veskvs");
    ASSERT_TRUE(m_UI->LoadFont("UI/demo.vfnt", "textures:ui_font.tga"));
    ASSERT_TRUE(m_UI->LoadCursor(0, 0, 32, 32, "textures:ui_cursor.tga"));
    SpriteContainer* sprites = m_UI->LoadSprites(MakeTypeTag('C', 'O', 'M', 'N'), "UI/sprites.veskvs");
    ASSERT_NE(sprites, nullptr);
    EXPECT_EQ(m_UI->m_NumHudStrings, 67); // the HUD's strings

    // The font: printable glyphs from DejaVu Sans, lines of the face's height.
    const Font* font = m_UI->GetFont(0);
    // The font limits are loose on purpose of range, not exact sizes: four letters of "EXIT" must
    // come out between 20 and 60 pixels, an average of 5 to 15 each.
    EXPECT_GT(font->m_LineHeight, 12);
    EXPECT_GT(font->m_arChars[int('A')].m_Width, 4);
    EXPECT_GT(font->m_arChars[int(' ')].m_Advance, 0);
    int32_t w = 0, h = 0;
    m_UI->GetTextExtentPixels(0, "EXIT", w, h);
    EXPECT_GT(w, 20);
    EXPECT_LT(w, 60);

    Window* window = m_UI->NewWindowRect(100, 100, 400, 300);
    window->SetWindowSprites(sprites->m_Sprites, sprites->m_NumSprites, false);
    VScript script;
    ASSERT_TRUE(script.Load("UI/demo_window.veskvs", 0));
    ASSERT_TRUE(window->Load(script.GetRootBlock()));
    EXPECT_STREQ(window->GetWindowText(), "Vesk demo");
    // One counter for each class kind, all starting at zero; the walk over the window's children
    // indexes it with GetClassKind.
    int kinds[UI_NUM_CLASSES] = {};
    for (Window* c = window->GetFirstChild(); c != nullptr; c = Window::Next(c))
        ++kinds[c->GetClassKind()];
    EXPECT_EQ(kinds[UI_BUTTON], 2);
    EXPECT_EQ(kinds[UI_IMAGE], 1);
    EXPECT_EQ(kinds[UI_PROGRESSBAR], 1);
    EXPECT_EQ(kinds[UI_TEXT], 2);
    EXPECT_EQ(kinds[UI_EDIT], 1);
    EXPECT_EQ(kinds[UI_COMBOBOX], 1);
    EXPECT_EQ(window->FindChildById(uiwriters::kDemoCombo)->GetClassKind(), UI_COMBOBOX);
    EXPECT_EQ(kinds[UI_LISTBOX], 1);
    EXPECT_EQ(kinds[UI_RICHTEXT], 1);
    EXPECT_EQ(kinds[UI_SCROLLBAR], 2);
    EXPECT_EQ(kinds[UI_REPORTLIST], 1);
    EXPECT_EQ(kinds[UI_VMFVIEW], 1);
    EXPECT_EQ(window->FindChildById(41)->GetClassKind(), UI_SCROLLBAR);
    EXPECT_STREQ(window->FindChildById(1001)->GetWindowText(), "Start");
    // Compares pointers, so the control must draw the very sprite the server finds by name and not
    // an equal one.
    EXPECT_EQ(window->FindChildById(3)->m_DrawSprite, m_UI->FindSprite("Logo"));
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
}

// The HUD fetches its strings by index: each index the HUD gives a role holds a text of that role
// (the use labels, the objective pop-up's titles, the block fight's prompt, the hit message), and
// the score screen's buttons have their labels.
TEST_F(UIDemoTest, TheHudStringsStandAtTheIndicesOfTheirRoles)
{
    m_UI->LoadLocalStrings("UI/strings.veskvs");
    // Fatal, because the table below reads up to index 66, the last one in a table of 67 strings.
    ASSERT_EQ(m_UI->m_NumHudStrings, 67);
    const struct
    {
        int index;
        // The texts are compared as stored, so the placeholders in "Take the %s" and "%s / %s"
        // must still be there unexpanded.
        const char* text;
    } cases[] = {{2, "Open the door"},       {3, "Close the door"},  {6, "Empty hands"},
                 {8, "Take the %s"},         {13, "New objective"},  {14, "New objectives"},
                 {15, "Objective complete"}, {16, "Mission failed"}, {17, "Mission complete"},
                 {18, "Take him down"},      {30, "Take cover"},     {41, "Empty"},
                 {44, "You are hit"},        {64, "%s / %s"},        {66, "Leave cover"}};
    for (const auto& c : cases)
        EXPECT_STREQ(m_UI->m_HudStrings[c.index], c.text) << c.index;
    for (const char* id : {"REPL", "EXIT"})
    {
        const char* label = m_UI->GetLocalString(MakeTypeTag(id[0], id[1], id[2], id[3]));
        // Only the presence of a label is checked, not its wording. The null test comes first, so
        // the first character is read only when there is a string.
        EXPECT_TRUE(label != nullptr && label[0] != '\0') << id;
    }
}

TEST_F(UIDemoTest, TheHelpPagesLinkToEachOtherAndShowTheirPictures)
{
    RenderTest::LogLines log;
    ASSERT_TRUE(m_UI->LoadFont("UI/demo.vfnt", "textures:ui_font.tga"));
    ASSERT_NE(m_UI->LoadSprites(MakeTypeTag('C', 'O', 'M', 'N'), "UI/sprites.veskvs"), nullptr);
    Window* window = m_UI->NewWindowRect(0, 0, 500, 200);
    VScript script;
    ASSERT_TRUE(script.Load("UI/demo_window.veskvs", 0));
    ASSERT_TRUE(window->Load(script.GetRootBlock()));
    // The cast gives null both when no control has this id and when it is of another type, so the
    // one assertion below covers the two cases.
    auto* help = dynamic_cast<RichTextCtrl*>(window->FindChildById(uiwriters::kHelpControl));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->m_ScrollID, uiwriters::kHelpScrollBar);

    // Links are gathered here and checked only after the loop, since a page may point to one that
    // is loaded later.
    std::set<std::string> pages, targets;
    int32_t images = 0, links = 0;
    for (const uiwriters::UIDemoFile& f : uiwriters::HelpPages())
    {
        pages.insert(f.path);
        // The path is already in the set, so its size numbers the seeds from one: the first page
        // gives demo_1.txt.
        RenderTest::WriteFuzzSeed("ui_richtext", "demo_" + std::to_string(pages.size()) + ".txt", f.bytes);
        ASSERT_TRUE(help->LoadRichText(f.path.c_str(), false)) << f.path;
        RichText* page = help->GetPage();
        for (int32_t i = 0; i < page->GetNumCommands(); ++i)
            images += page->GetCommand(i).m_Sprite != nullptr ? 1 : 0;
        for (int32_t i = 0; i < page->GetNumLinks(); ++i, ++links)
            targets.insert(page->GetLink(i).Target);
        // A page may be at most two control heights long: in a control 150 high, 300 passes and
        // 301 fails.
        EXPECT_LE(help->GetPage()->GetTextHeight(), 2 * help->m_Size.cy) << f.path;
    }
    EXPECT_EQ(images, 4);
    EXPECT_GE(links, 6);
    // Every target is a page of the set, or back.
    for (const std::string& t : targets)
        EXPECT_TRUE(t == "$back" || pages.count(t) == 1) << t;
    // Makes sure that at least one page uses the back link, which the loop above accepts without a
    // page of that name.
    EXPECT_EQ(targets.count("$back"), 1u);
    EXPECT_EQ(pages.count(uiwriters::kHelpHome), 1u);
    EXPECT_FALSE(log.Has("WARNING")) << log.All();
    m_UI->CloseAllWindows();
}

} // namespace
