// A one-connection TCP server on 127.0.0.1 and an ephemeral port, standing in for the
// update server: it records the request line the client sends and plays a scripted reply
// (fixed bytes, nothing, a slow drip, an endless stream ...) on a thread of its own.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace addintest {

class LoopbackServer {
public:
    struct Reply {
        std::string bytes;
        // Above 0: the first byte goes at once, each further one after this many ms.
        int dripIntervalMs = 0;
        // Sends bytes again and again until the client goes.
        bool repeat = false;
        // Keeps the connection open after the reply until the client goes.
        bool holdOpen = false;
        // Answers as soon as the client connects, before its request line arrives.
        bool beforeRequest = false;
    };
    // The bytes, then the server closes.
    static Reply fixed(std::string bytes) { return {std::move(bytes)}; }
    // Reads the request and never answers.
    static Reply silent() { return {{}, 0, false, true}; }
    static Reply drip(std::string bytes, int intervalMs) { return {std::move(bytes), intervalMs, false, true, true}; }
    static Reply endless(std::string chunk) { return {std::move(chunk), 0, true, false, true}; }
    // The bytes at once, then the connection stays open.
    static Reply heldOpen(std::string bytes) { return {std::move(bytes), 0, false, true, true}; }

    explicit LoopbackServer(Reply reply);
    // Ends the session (a client that is still connected is dropped).
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return mPort; }
    // "127.0.0.1:<port>", as the update server setting names it.
    std::string address() const;

    // The bytes received up to and including the first CR LF (all of them when none came),
    // waiting up to three seconds for the session to get that far.
    std::string requestLine();
    // Stops waiting for a client; true when one connected (accepted or still queued).
    bool wasContacted();

private:
    void serve(Reply reply);
    void readRequestLine(int connection);
    // Takes what has arrived of the request without waiting; false once the line is
    // complete or the client has gone.
    bool takeRequestBytes(int connection);
    void play(int connection, const Reply& reply);
    void waitForClientToGo(int connection);
    bool stopping() const { return mStop.load(); }

    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mAccepted{false};
    std::atomic<bool> mRequestDone{false};
    std::mutex mRequestMutex;
    std::string mRequest;
    std::thread mThread;
};

} // namespace addintest
