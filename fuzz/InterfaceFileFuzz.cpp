// Feeds arbitrary bytes, as the text of an interface file resource, to the interface
// loader under a GUI manager with a mounted bundle (a menu its "xfile" rows may load and
// a string table) and a script module under a search root. The tree a parse leaves is
// taken, updated, sent an event and deleted.
#include "Framework/FileManager.h"
#include "Framework/LocalizerTable.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "fuzz/FuzzReach.h"
#include "graphics/BinaryResource.h"
#include "graphics/GrResourceTypes.h"
#include "gui/GuiEvent.h"
#include "gui/GuiIfcLoader.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/InterfaceFileWriter.h"
#include "tests/support/LocalizerTableWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace testsupport;

// The menu "Menu.ifc" with its script "Menu.pvm" and the string table "MenuStrings.loc";
// the default font "genericfont.fdx" for texts.
struct Setting {
    Setting()
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTLocalizerTable);
        startFileManager();
        gFileManager.addSearchRoot(files.enginePath("").c_str());
        const PVMAssembler::Module module = guitest::digitHandlers("Menu", {1, 2});
        files.write("Menu.pvm", std::string(module.bytes.begin(), module.bytes.end()));

        BundleWriter w;
        w.addType("Ifc", kIfcKindVersion);
        w.addType("LocalizerTable", uint16_t(LocalizerTable::kVersion));
        LocalizerTableWriter strings;
        strings.addAll("menu_play", "Play");
        w.addResource(namedEntry(0x7502, "LocalizerTable", "Gui\\MenuStrings.loc", strings.build()));
        InterfaceFileWriter menu;
        menu.compress = true;
        menu.root.attr("name", "Menu");
        menu.root.add("bundle", "MenuStrings.loc");
        menu.root.add("script", "Menu.pvm");
        menu.root.add("function", "Menu::d1");
        menu.root.add("text").attr("name", "Title").add("function", "Menu::d2");
        w.addResource(InterfaceFileWriter::entry(0x100, "Menus\\Menu.ifc", menu.build()));
        bundle = std::make_unique<RomBundle>(w.build());
        font = std::make_unique<RomBundle>(defaultFontBundle());

        gGuiMgr = &manager;
        manager.init();
    }
    TempTree files;
    std::unique_ptr<RomBundle> bundle;
    std::unique_ptr<RomBundle> font;
    GuiManager manager;
};

Setting& setting()
{
    static Setting* made = new Setting();
    return *made;
}

// The input as an interface file resource: loaded, updated, sent events and deleted.
void loadAndRun(GuiManager& gui, const uint8_t* data, size_t size)
{
    PartBuffer buffer(allocPartBuffer(static_cast<uint32_t>(size ? size : 1)));
    if (!buffer)
        return;
    if (size)
        std::memcpy(buffer.get(), data, size);
    const IfcDef file(ResourceImage(std::move(buffer), static_cast<uint32_t>(size)));
    fuzzReached();
    GuiInterface* root = nullptr;
    {
        GuiIfcLoader loader(gui.getAssetProvider());
        if (loader.parse(file.getData(), file.getSize(), "fuzz.ifc"))
            root = loader.takeRoot();
    }
    if (root) {
        root->sendEventToTree(true, gevt_Initialize);
        root->updateTree(1.0f / 60.0f);
        root->sendEvent(-1, gevt_GainFocus, 0, 0.0f);
        delete root;
    }
    gui.setCurrentScript(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    loadAndRun(setting().manager, data, size);
    // The materials and textures the tree let go wait on the unreferenced list for the
    // frame steps that never come here; three steps age them out (flush would sleep).
    for (int step = 0; step < 3; ++step)
        gResourceManager.pump();
    return 0;
}
