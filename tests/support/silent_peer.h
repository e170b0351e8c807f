#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

// A socket bound to a loopback port of the kernel's choosing, listening or
// not, for as long as it lives.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (listening && listen(fd_, 64) != 0) ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot bind a loopback port";
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPort() { close(fd_); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Listens on a loopback port and never answers: the kernel completes the
// connection, and the client then waits for a server that says nothing.
class SilentPeer : public LoopbackPort {
public:
    SilentPeer() : LoopbackPort(true) {}
};

// A loopback port that is bound but not listening: a connection to it is
// refused, as to a server that is not running, and no other process can
// take the port while this holds it.
class ClosedPort : public LoopbackPort {
public:
    ClosedPort() : LoopbackPort(false) {}
};
