#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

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

protected:
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Listens on a loopback port and never answers: the kernel completes the
// connection, and the client then waits for a server that says nothing.
// What the client sends is read and dropped, so that its close is seen.
class SilentPeer : public LoopbackPort {
public:
    using Clock = std::chrono::steady_clock;

    SilentPeer() : LoopbackPort(true) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentPeer() {
        stop_ = true;
        thread_.join();
    }
    // How long the first client waited, from its connection's accept to its
    // close, as this peer saw it: how long the client took to start or to
    // end is no part of it. Accepted late on a loaded machine, it is shorter
    // than the client's own wait, never longer.
    std::optional<double> waited() const {
        if (accepted_ == 0 || closed_ == 0)
            return std::nullopt;
        return std::chrono::duration<double>(Clock::duration(closed_ - accepted_)).count();
    }

private:
    void Serve() {
        std::vector<int> clients;
        while (!stop_) {
            std::vector<pollfd> fds = {{fd(), POLLIN, 0}};
            for (int client : clients)
                fds.push_back({client, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                char buffer[4096];
                ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
                    continue;
                if (fds[i].fd == first_) {
                    closed_ = Clock::now().time_since_epoch().count();
                    first_ = kGone;
                }
                close(fds[i].fd);
                clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            }
            if (fds[0].revents & POLLIN) {
                int client = accept4(fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    continue;
                if (first_ == kNone) {
                    first_ = client;
                    accepted_ = Clock::now().time_since_epoch().count();
                }
                clients.push_back(client);
            }
        }
        for (int client : clients)
            close(client);
    }

    static constexpr int kNone = -1, kGone = -2;
    std::atomic<bool> stop_{false};
    int first_ = kNone;
    std::atomic<Clock::rep> accepted_{0};
    std::atomic<Clock::rep> closed_{0};
    std::thread thread_;
};

// A loopback port that is bound but not listening: a connection to it is
// refused, as to a server that is not running, and no other process can
// take the port while this holds it.
class ClosedPort : public LoopbackPort {
public:
    ClosedPort() : LoopbackPort(false) {}
};
