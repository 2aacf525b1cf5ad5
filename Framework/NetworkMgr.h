// The framework's network manager interface. The application's network start
// creates a Win32NetworkMgr and calls init; its stop calls shutdown and deletes
// it. The game replaces both with empty operations, so none exists in play.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Framework/VirtualBase.h"

// The online state that NetworkMgr::update publishes process-wide.
extern uint8_t gNetworkOnline;

class NetworkMgr : public VirtualBase {
public:
    // Clears the flags and the counter; true.
    virtual bool init();
    virtual bool isSupported() = 0;
    virtual bool shutdown() = 0;
    virtual int getErrorCode() = 0;
    // Copies the last error's text, cut to size bytes.
    virtual void getErrorText(char* buffer, size_t size) = 0;
    // Copies up to length bytes of the host's first IPv4 address into buffer
    // and returns the address in dotted decimal form.
    virtual const char* getLocalAddress(uint8_t* buffer, size_t length) = 0;
    virtual void service() = 0;
    // False while a stop is requested; else publishes the online flag to
    // gNetworkOnline and returns it.
    virtual bool update();
    virtual void requestStop(bool stop);
    virtual int reset() = 0;
    virtual bool isIdle();

    bool isOnline() const { return online_ != 0; }
    bool isStopRequested() const { return stopRequested_ != 0; }

protected:
    uint8_t online_ = 0;
    uint8_t stopRequested_ = 0;
    int32_t pending_ = 0;
};
