// TEMPORARY: empty bodies for the file-system subset bundles need; removed when the
// file-system work lands on main.
#include "Framework/FileManager.h"
#include "Framework/ReadRequestQueue.h"

FileManager gFileManager;
ReadRequestQueue gReadRequestQueue;

bool FileManager::getInfo(const char*, FileInfo&) { return false; }
uint32_t ReadRequestQueue::enqueue(const ReadRequest&) { return 0; }
void ReadRequestQueue::cancel(uint32_t) {}
int ReadRequestQueue::getStatus(uint32_t) const { return -3; }
void ReadRequestQueue::pump() {}
