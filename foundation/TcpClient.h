// A small polling TCP client (IPv4, no threads) and the growable byte buffer it queues
// into. The add-in's update check and the kernel's local debug viewer channel drive it
// from their own loops: connect, poll until connected, write, pump, read, close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Growable byte buffer: appends at the back, consumes from the front. Grows to exactly
// the size needed, never with slack.
class cxByteBuffer {
public:
    static constexpr uint64_t kInitialCapacity = 0x10000;

    cxByteBuffer();
    cxByteBuffer(const cxByteBuffer& other);
    cxByteBuffer& operator=(const cxByteBuffer& other);
    cxByteBuffer(cxByteBuffer&& other) noexcept;
    cxByteBuffer& operator=(cxByteBuffer&& other) noexcept;
    ~cxByteBuffer();

    void append(const void* bytes, uint64_t length);
    // Drops count bytes from the front (all of them when count exceeds the size).
    void consume(uint32_t count);
    // Ensures room for size() + additional bytes.
    void reserve(uint64_t additional);
    // Empties the buffer; the allocation stays.
    void clear() { mSize = 0; }

    const uint8_t* data() const { return mData.get(); }
    uint64_t size() const { return mSize; }
    uint64_t capacity() const { return mCapacity; }

private:
    std::unique_ptr<uint8_t[]> mData;
    uint64_t mSize = 0;
    uint64_t mCapacity = 0;
};

// Polling TCP client. Every operation returns at once, apart from a wait of at most 1 ms
// while a connection is pending and the socket calls themselves.
class cxTcpClient {
public:
    enum State : int32_t { Idle = 0, Connecting = 1, Connected = 2, Failed = 3 };

    // Most bytes one read hands out; a caller that puts a terminating zero behind them
    // needs a buffer of kReadBufferBytes.
    static constexpr uint32_t kMaxReadBytes = 0xFFFF;
    static constexpr uint32_t kReadBufferBytes = kMaxReadBytes + 1;
    // Most bytes one pump sends, and most it receives.
    static constexpr uint32_t kPumpBlockBytes = 0x4000;
    // A pending connection fails once more whole seconds than this have passed.
    static constexpr int64_t kConnectTimeoutSeconds = 5;

    // Wall-clock time in whole seconds; tests replace it.
    using TimeSource = std::function<int64_t()>;

    // Process-wide network start-up; true on success.
    static bool startup();

    // An empty time source means the C library's time().
    explicit cxTcpClient(TimeSource now = {});
    // Closes a socket that is still open.
    ~cxTcpClient();
    cxTcpClient(const cxTcpClient&) = delete;
    cxTcpClient& operator=(const cxTcpClient&) = delete;

    // Starts a connection to host:port. Queued output stays and is sent once connected,
    // unless an established connection is closed first (which empties both buffers).
    void connect(const std::string& host, int32_t port);
    // Polls a pending connection first; true when connected.
    bool isConnected();
    // Advances a pending connection; true when connected.
    bool poll();
    bool hasFailed() const { return mState == Failed; }
    State state() const { return mState; }
    const std::string& host() const { return mHost; }

    // Queues bytes; nothing is sent before pump().
    void write(const void* bytes, uint32_t length);
    // One pass of sending and receiving, at most kPumpBlockBytes each way.
    void pump();
    uint32_t available() const;
    uint32_t pendingOutput() const;
    // Moves min(available(), kMaxReadBytes) bytes into destination, which must hold
    // kMaxReadBytes bytes (kReadBufferBytes with a terminating zero); returns the count.
    uint32_t read(void* destination);
    // An established connection loses both buffers; any open socket is closed.
    void close();

private:
    int64_t now() const;
    void closeSocket();

    std::string mHost;
    int mSocket = -1;
    cxByteBuffer mInput;
    cxByteBuffer mOutput;
    int64_t mStamp = 0;
    State mState = Idle;
    TimeSource mNow;
};
