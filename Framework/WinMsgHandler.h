// A filter of the main window's messages. The application keeps a list of them
// (AppWin32::addWinMsgHandler) and offers every message to each, head to tail,
// before its own handling; the game's application is one.
#pragma once

#include "Framework/String.h"

#include <cstdint>

class WinMsgHandler : public IListNode<WinMsgHandler> {
public:
    // Returns false to veto the message: the window procedure then returns what the
    // handler stored through `result` (it starts as wParam) and does nothing else.
    virtual bool handleWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) = 0;

protected:
    // A handler leaves the application's list before it goes.
    ~WinMsgHandler() = default;
};
