/*
 * Plays a scripted reply to one client on the loopback interface, so that network code can be
 * tested against a real socket. The constructor opens the port and starts a thread that accepts a
 * single connection, reads the request's first line, sends the reply and closes, in the order the
 * Reply asks for. The test's thread shares the stop, accepted and done flags with it, and the
 * request text under a mutex. Socket waits are cut into short slices so that a stop is noticed
 * soon. wasContacted ends the server, so call it last.
 */
#include "LoopbackServer.h"

#include <cerrno>
#include <chrono>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace addintest {

namespace {

constexpr int kWaitSliceMs = 20;
constexpr int kClientWaitMs = 5000;
constexpr int kRequestWaitMs = 3000;

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    // Errors and hang-ups count as ready, so the caller's next recv or send reports them instead
    // of waiting on. A failed poll counts as not ready.
    return ::poll(&entry, 1, timeoutMs) > 0 && (entry.revents & (events | POLLERR | POLLHUP)) != 0;
}

using Clock = std::chrono::steady_clock;

bool expired(Clock::time_point start, int limitMs)
{
    return Clock::now() - start > std::chrono::milliseconds(limitMs);
}

} // namespace

LoopbackServer::LoopbackServer(Reply reply)
{
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads it back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (mListener < 0 || ::bind(mListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mListener, 4) != 0 || ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return; // port 0: tests that connect fail visibly
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this, reply = std::move(reply)] { serve(reply); });
}

LoopbackServer::~LoopbackServer()
{
    // The thread must end before the listener closes, since it polls that descriptor.
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mListener >= 0)
        ::close(mListener);
}

std::string LoopbackServer::address() const { return "127.0.0.1:" + std::to_string(mPort); }

std::string LoopbackServer::requestLine()
{
    const Clock::time_point start = Clock::now();
    // Returns whatever has arrived when the time is up, which may be part of a line or nothing.
    while (!mRequestDone && !expired(start, kRequestWaitMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mRequestMutex);
    return mRequest;
}

bool LoopbackServer::wasContacted()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    // A client that connected but was not accepted before the stop still waits in the listener's
    // queue and shows there as readable.
    return mAccepted || (mListener >= 0 && waitFor(mListener, POLLIN, 0));
}

void LoopbackServer::serve(Reply reply)
{
    const Clock::time_point start = Clock::now();
    while (!stopping() && !waitFor(mListener, POLLIN, kWaitSliceMs))
        if (expired(start, kClientWaitMs))
            return;
    if (stopping())
        return;
    const int connection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    mAccepted = true;
    if (!reply.beforeRequest)
        readRequestLine(connection);
    play(connection, reply);
    if (reply.beforeRequest)
        readRequestLine(connection);
    if (reply.holdOpen)
        waitForClientToGo(connection);
    ::close(connection);
}

void LoopbackServer::readRequestLine(int connection)
{
    const Clock::time_point start = Clock::now();
    while (!mRequestDone && !stopping() && !expired(start, kRequestWaitMs))
        if (waitFor(connection, POLLIN, kWaitSliceMs))
            takeRequestBytes(connection);
    mRequestDone = true;
}

bool LoopbackServer::takeRequestBytes(int connection)
{
    if (mRequestDone)
        return false;
    char block[4096];
    const ssize_t count = ::recv(connection, block, sizeof block, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (count <= 0) {
        mRequestDone = true;
        return false;
    }
    std::lock_guard<std::mutex> lock(mRequestMutex);
    mRequest.append(block, size_t(count));
    // The search covers all the text so far, so a line end split between two blocks is found.
    const size_t end = mRequest.find("\r\n");
    if (end != std::string::npos) {
        mRequest.resize(end + 2);
        mRequestDone = true;
    }
    return !mRequestDone;
}

void LoopbackServer::play(int connection, const Reply& reply)
{
    const auto sendSome = [&](const char* bytes, size_t length) {
        // Waits in slices so that a client that stopped reading cannot hold the server.
        while (length > 0 && !stopping()) {
            // A client that sends its request while we answer must not see it refused.
            takeRequestBytes(connection);
            if (!waitFor(connection, POLLOUT, kWaitSliceMs))
                continue;
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the process.
            const ssize_t sent = ::send(connection, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (sent <= 0)
                return false;
            bytes += sent;
            length -= size_t(sent);
        }
        return !stopping();
    };
    // The continue below jumps to the loop's condition, so repeat applies to undripped replies
    // too. An empty reply ends after one pass.
    do {
        if (reply.dripIntervalMs <= 0) {
            if (!sendSome(reply.bytes.data(), reply.bytes.size()))
                return;
            continue;
        }
        for (size_t i = 0; i < reply.bytes.size(); ++i) {
            // Pauses fall between bytes only: three bytes at 50 ms take two pauses, 100 ms.
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripIntervalMs));
                takeRequestBytes(connection);
            }
            if (!sendSome(reply.bytes.data() + i, 1))
                return;
        }
    } while (reply.repeat && !reply.bytes.empty());
}

void LoopbackServer::waitForClientToGo(int connection)
{
    char block[4096];
    while (!stopping()) {
        if (!waitFor(connection, POLLIN, kWaitSliceMs))
            continue;
        // Incoming bytes are thrown away; zero or an error means that the client has gone.
        if (::recv(connection, block, sizeof block, 0) <= 0)
            return;
    }
}

} // namespace addintest
