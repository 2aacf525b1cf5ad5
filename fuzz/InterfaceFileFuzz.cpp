// Feeds arbitrary bytes, as the text of an interface file resource, to the interface
// loader under a GUI manager; the tree a parse leaves is taken and deleted.
#include "Framework/FileManager.h"
#include "Framework/ResourceType.h"
#include "fuzz/FuzzReach.h"
#include "graphics/BinaryResource.h"
#include "gui/GuiIfcLoader.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

GuiManager& manager()
{
    static GuiManager* made = [] {
        startFileManager();
        auto* m = new GuiManager();
        gGuiMgr = m;
        m->init();
        return m;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    GuiManager& gui = manager();
    PartBuffer buffer(allocPartBuffer(static_cast<uint32_t>(size ? size : 1)));
    if (!buffer)
        return 0;
    if (size)
        std::memcpy(buffer.get(), data, size);
    const IfcDef file(ResourceImage(std::move(buffer), static_cast<uint32_t>(size)));
    fuzzReached();
    GuiIfcLoader loader(gui.getAssetProvider());
    if (loader.parse(file.getData(), file.getSize(), "fuzz.ifc"))
        delete loader.takeRoot();
    gui.setCurrentScript(nullptr);
    return 0;
}
