#include "game/QVWorldPackage.h"

#include "Framework/FileManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PathUtils.h"
#include "platform/files/Files.h"

void QVWorldPackage::registerPackage()
{
    char dataFolder[1024];
    if (findRelativePath("data\\dx9", dataFolder, sizeof dataFolder))
        platform::setCurrentFolder(dataFolder);
    for (const char* root : {".\\", ".\\Bundles", ".\\Scripts", ".\\Audio", ".\\Media"})
        gFileManager.addSearchRoot(root);
    int lowResVideos = 0;
    if (gApp)
        gApp->getRegistryDword("DisplayLowResVideos", &lowResVideos, 0);
    gFileManager.removeSearchRoot(videoRoot);
    videoRoot = gFileManager.addSearchRoot(lowResVideos ? ".\\VideoLR" : ".\\Video");
}
