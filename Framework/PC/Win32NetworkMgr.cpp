/*
 * Answers the local IPv4 address from the host name and carries a stop request into a stopped
 * state. update latches the request into stopped_, which then holds until init or reset clears it.
 */
#include "Framework/PC/Win32NetworkMgr.h"

#include <cstdio>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool Win32NetworkMgr::init()
{
    NetworkMgr::init();
    spare_ = 0;
    stopped_ = 0;
    return true;
}

void Win32NetworkMgr::getErrorText(char* buffer, size_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size, "%s", "No Error");
}

const char* Win32NetworkMgr::getLocalAddress(uint8_t* buffer, size_t length)
{
    uint8_t address[4] = {};
    char host[129] = {};
    // The last byte is held back, so a name cut at 128 characters still ends in NUL.
    if (gethostname(host, sizeof host - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            // The address is in network order, so its bytes already stand in printing order.
            std::memcpy(address, &in->sin_addr.s_addr, sizeof address);
        }
        if (found)
            freeaddrinfo(found);
    }
    if (buffer)
        std::memcpy(buffer, address, length < sizeof address ? length : sizeof address);
    // The text is kept in the object and overwritten by the next call.
    std::snprintf(address_, sizeof address_, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return address_;
}

bool Win32NetworkMgr::update()
{
    if (stopRequested_)
        stopped_ = 1;
    return stopped_ == 0;
}

int Win32NetworkMgr::reset()
{
    stopRequested_ = 0;
    stopped_ = 0;
    return 0;
}
