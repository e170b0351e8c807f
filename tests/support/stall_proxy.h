// A proxy on loopback between a client and the real test server that stops
// forwarding at a stage of the client's session, for the stall tests: after
// the server's first message, or once the client's statement is there, and
// then, if asked, with every packet dropped, as by a peer that is gone.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace tool {

// Where a peer stops answering.
enum class Peer {
    Silent,  // no proxy: a SilentPeer accepts and says nothing
    LogIn,   // passes the server's first message on, then nothing more
    Query,   // passes the probe's statement to the server, then nothing
             // either way; its TCP still acknowledges, as a hung
             // server's does
    Vanish,  // as Query, and from then on every packet is dropped: a
             // peer that is gone, with nothing that acknowledges
    Lock,    // passes everything on; another session holds a lock on the
             // table (SQLite: no proxy)
};

// The proxy serves 127.0.0.1 only and ends by itself after a minute. With a
// private network it lives in a network namespace of its own (so that it can
// drop packets there) and reaches the server from the machine's.
class StallProxy {
public:
    using Clock = std::chrono::steady_clock;

    StallProxy(Peer peer, int upstreamPort, bool privateNetwork)
        : peer_(peer), upstreamPort_(upstreamPort), privateNetwork_(privateNetwork) {
        hostNet_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        std::future<std::string> started = ready_.get_future();
        thread_ = std::thread([this] { Serve(ready_); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            error_ = "the proxy did not start";
        else
            error_ = started.get();
    }
    ~StallProxy() {
        stop_ = true;
        thread_.join();
        if (hostNet_ >= 0)
            close(hostNet_);
    }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // The proxy's network namespace, for nsenter.
    const std::string& network() const { return network_; }
    bool stalled() const { return stalled_; }
    // When the peer went (Vanish), once it has.
    std::optional<Clock::time_point> gone() const {
        Clock::rep ticks = gone_;
        if (ticks == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(ticks));
    }
    // The longest the client waited, as the proxy saw it: from the first
    // thing it sent in a turn to each answer passed on to it before it sent
    // again; and to its close from the last answer, or from that first
    // thing when none came, as a driver's read timeout counts. A driver that
    // sends two requests at once (a prepare and its execute) waits past the
    // first answer for the second. How long the client took to start or to
    // connect is no part of it.
    std::optional<double> waited() const {
        if (longest_ < 0)
            return std::nullopt;
        return std::chrono::duration<double>(Clock::duration(longest_)).count();
    }

private:
    // An answer of the server's that was passed on: the client's turn has
    // lasted so long, and may go on for another answer.
    void Answered() {
        if (!waitingSince_)
            return;
        lastAnswer_ = Clock::now();
        longest_ = std::max<Clock::rep>(longest_, (*lastAnswer_ - *waitingSince_).count());
    }

    // The client's close ends its turn.
    void Closed() {
        if (waitingSince_) {
            const Clock::time_point from = lastAnswer_ ? *lastAnswer_ : *waitingSince_;
            longest_ = std::max<Clock::rep>(longest_, (Clock::now() - from).count());
        }
        waitingSince_.reset();
        lastAnswer_.reset();
    }

    struct Link {
        int client;
        int server;
        bool querySent = false;
        bool stalled = false;
    };

    void Serve(std::promise<std::string>& ready) {
        if (privateNetwork_) {
            std::string why = EnterPrivateNetwork();
            if (!why.empty()) {
                ready.set_value(why);
                return;
            }
        }
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(listener);
            ready.set_value("cannot listen on loopback");
            return;
        }
        port_ = ntohs(address.sin_port);
        ready.set_value("");

        std::vector<Link> links;
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!stop_ && Clock::now() < end) {
            std::vector<pollfd> fds = {{listener, POLLIN, 0}};
            for (const Link& l : links) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            const size_t polled = links.size();
            if (fds[0].revents & POLLIN) {
                int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    int server = Upstream();
                    if (server < 0)
                        close(client);
                    else
                        links.push_back({client, server});
                }
            }
            for (size_t i = 0; i < polled; ++i) {
                Link& l = links[i];
                bool closed = false;
                if (fds[1 + 2 * i].revents != 0)
                    closed |= !Relay(l, l.client, l.server, true);
                if (fds[2 + 2 * i].revents != 0)
                    closed |= !Relay(l, l.server, l.client, false);
                if (closed) {
                    close(l.client);
                    close(l.server);
                    l.client = l.server = -1;
                }
            }
            links.erase(std::remove_if(links.begin(), links.end(), [](const Link& l) { return l.client < 0; }),
                        links.end());
        }
        for (const Link& l : links) {
            close(l.client);
            close(l.server);
        }
        close(listener);
    }

    // Moves what arrived on from to to, until the link stalls; false when
    // from has closed. A stalled link reads and drops, so that no side blocks.
    bool Relay(Link& l, int from, int to, bool fromClient) {
        char buffer[65536];
        ssize_t n = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0) {
            if (fromClient)
                Closed();
            return false;
        }
        // The client's next turn begins with what it sends after an answer.
        if (fromClient && (!waitingSince_ || lastAnswer_)) {
            waitingSince_ = Clock::now();
            lastAnswer_.reset();
        }
        if (l.stalled)
            return true;
        const std::string data(buffer, static_cast<size_t>(n));
        if (fromClient && data.find("qvs112mnd") != std::string::npos)
            l.querySent = true;
        // The statement stalls once the server answers it: by then the
        // client has sent all of it, and all of it was acknowledged.
        if (!fromClient && l.querySent && (peer_ == Peer::Query || peer_ == Peer::Vanish)) {
            Stall(l);
            return true;
        }
        send(to, buffer, data.size(), MSG_NOSIGNAL);
        if (!fromClient)
            Answered();
        if (!fromClient && peer_ == Peer::LogIn)
            Stall(l);
        return true;
    }

    void Stall(Link& l) {
        l.stalled = true;
        stalled_ = true;
        if (peer_ == Peer::Vanish) {
            // The peer goes once its kernel has acknowledged the whole
            // statement: a delayed acknowledgement waits up to 200 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            DropEverything();
        }
    }

    int Upstream() {
        if (privateNetwork_ && setns(hostNet_, CLONE_NEWNET) != 0)
            return -1;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
        if (privateNetwork_ && setns(privateNet_, CLONE_NEWNET) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // A network namespace for this thread alone, with its loopback up.
    std::string EnterPrivateNetwork() {
        if (hostNet_ < 0 || unshare(CLONE_NEWNET) != 0)
            return "no network namespace (unshare: " + std::string(strerror(errno)) + ")";
        privateNet_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        network_ = "/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) + "/ns/net";
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
        bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags |= IFF_UP, true) &&
                  ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        close(fd);
        return up ? "" : "cannot bring the private loopback up";
    }

    // From now on no packet to or from the proxy's port arrives: the client
    // sees a peer that is gone, with nothing that acknowledges or resets.
    void DropEverything() {
        const std::string p = std::to_string(port_);
        // A child started from this thread shares its network namespace.
        RunResult r = RunProcess("nft",
                                 {"nft",
                                  "add table inet nv; add chain inet nv in { type filter hook input "
                                  "priority 0; }; add rule inet nv in tcp dport " +
                                      p + " drop; add rule inet nv in tcp sport " + p + " drop"},
                                 "/", {}, 10);
        if (r.exitCode != 0)
            ADD_FAILURE() << "nft: " << r.err;
        else
            gone_ = Clock::now().time_since_epoch().count();
    }

    Peer peer_;
    int upstreamPort_;
    bool privateNetwork_;
    int hostNet_ = -1;
    int privateNet_ = -1;
    std::string network_;
    std::string error_;
    std::atomic<int> port_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<Clock::rep> gone_{0};
    std::optional<Clock::time_point> waitingSince_;  // the proxy's thread's, as lastAnswer_
    std::optional<Clock::time_point> lastAnswer_;    // in the turn since waitingSince_
    std::atomic<Clock::rep> longest_{-1};
    std::promise<std::string> ready_;
    std::thread thread_;
};

}  // namespace tool
