// The platform's network manager: no socket layer needs starting here; it
// answers the local host address and follows the stop protocol.
#pragma once

#include "Framework/NetworkMgr.h"

class Win32NetworkMgr : public NetworkMgr {
public:
    // Clears every flag; true (the socket layer needs no start).
    bool init() override;
    bool isSupported() override { return true; }
    bool shutdown() override { return true; }
    int getErrorCode() override { return 0; }
    // "No Error".
    void getErrorText(char* buffer, size_t size) override;
    // The host name (at most 128 characters) resolved to its first IPv4
    // address; "0.0.0.0" and zero bytes when it does not resolve. At most the
    // four address bytes are copied, whatever length asks for.
    const char* getLocalAddress(uint8_t* buffer, size_t length) override;
    void service() override {}
    // A pending stop request becomes the stopped state; true until stopped.
    bool update() override;
    // Clears the stop-requested and stopped flags; 0.
    int reset() override;
    virtual void flush() {}
    virtual int getPeerCount() { return 0; }

    bool isStopped() const { return stopped_ != 0; }

private:
    uint8_t spare_ = 0;
    uint8_t stopped_ = 0;
    char address_[16] = "0.0.0.0";
};
