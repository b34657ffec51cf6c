/*
 * Exercises a growable byte buffer on its own, then a TCP client against peers on 127.0.0.1. In
 * most client tests a LoopbackServer callback plays the peer: the test connects, waits for the
 * connection, queues bytes with write and lets pump move them. What a callback stores is read only
 * after join, since the callback runs beside the test. Descriptor counts taken before and after
 * show whether sockets were released, and the polling helpers give up after a fixed number of
 * rounds.
 */
#include "foundation/TcpClient.h"

#include "foundation/Exception.h"

#include "fixtures/LoopbackServer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

using namespace std::chrono_literals;
using cxtest::LoopbackServer;
using cxtest::RefusingPort;
using cxtest::waitReadable;

size_t openDescriptorCount()
{
    // The directory iterator holds a descriptor of its own while it runs, so the result includes
    // it. The tests only compare one count with another, where that extra entry cancels out.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Reads until count bytes arrived, the peer closed, or nothing came for two seconds.
std::string receiveUpTo(int fd, size_t count)
{
    std::string received;
    char block[4096];
    while (received.size() < count && waitReadable(fd, 2000)) {
        // The cap leaves bytes beyond count unread in the socket, and the two seconds start afresh
        // for each block, so a slow but steady sender is not cut off.
        const ssize_t n = ::recv(fd, block, std::min(sizeof block, count - received.size()), 0);
        if (n <= 0)
            break;
        received.append(block, static_cast<size_t>(n));
    }
    return received;
}

// True when the peer closed within two seconds.
bool waitPeerClose(int fd)
{
    // Up to two seconds: the client closes only after the test thread moves on.
    char byte;
    // 100 rounds of 20 ms make up the two seconds. A round drops at most one byte that arrived, so
    // fewer than 100 unread bytes may lie before the close.
    for (int i = 0; i < 100; ++i)
        if (waitReadable(fd, 20) && ::recv(fd, &byte, 1, 0) <= 0)
            return true;
    return false;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns writing to a closed peer
// into an error return instead of a SIGPIPE that would end the test program; after an error the
// shortfall shows up in what the other side received.
void sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The letters advance by 7 and slip one further every 251 positions: index 250 gives 'i', index
// 251 gives 'q' where a plain step would give 'p'. Blocks lost, doubled or swapped therefore tend
// to show in a comparison. No byte is zero, so the text can also be read back as a C string.
std::string pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Relies on the two state queries alone to see a connect complete; it calls neither pump nor poll,
// so queued output stays queued. A failed connect ends the wait at once instead of using up the
// two seconds.
bool waitConnected(cxTcpClient& client)
{
    for (int i = 0; i < 2000; ++i) {
        if (client.isConnected())
            return true;
        if (client.hasFailed())
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The condition is checked before the first pump, so one that already holds moves no bytes, and
// again before sleeping. It runs several times per round and must have no side effects.
bool pumpUntil(cxTcpClient& client, const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        client.pump();
        if (!done())
            std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Bounded so that a peer callback waiting here ends even when its test returns early without
// setting the flag.
bool waitFlag(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        std::this_thread::sleep_for(1ms);
    return flag;
}

// ---------------------------------------------------------------------------------------

TEST(ByteBufferTest, StartsAt64KiBAndGrowsToExactlyTheSizeNeeded)
{
    cxByteBuffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 0x10000u);

    const std::string bytes = pattern(70000);
    buffer.append(bytes.data(), bytes.size());
    EXPECT_EQ(buffer.size(), 70000u);
    // 70000 bytes do not fit in the initial 65536, and growth stops at exactly 70000, so the
    // single byte appended next must grow the buffer again.
    EXPECT_EQ(buffer.capacity(), 70000u);

    buffer.append("z", 1);
    EXPECT_EQ(buffer.capacity(), 70001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 70001), bytes + "z");

    // The argument counts from the current size, not from zero: 70001 + 10 = 70011.
    buffer.reserve(10);
    EXPECT_EQ(buffer.capacity(), 70011u);
    EXPECT_EQ(buffer.size(), 70001u);
}

TEST(ByteBufferTest, ConsumeDropsFromTheFrontAndStopsAtTheSize)
{
    cxByteBuffer buffer;
    buffer.append("abcdef", 6);
    buffer.consume(2);
    ASSERT_EQ(buffer.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "cdef");

    // Asking for 100 with 4 bytes left empties the buffer rather than wrapping the size below
    // zero, and the capacity is kept.
    buffer.consume(100);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.capacity(), 0x10000u);
}

TEST(ByteBufferTest, AppendsItsOwnBytesWhileGrowing)
{
    cxByteBuffer buffer;
    const std::string bytes = pattern(0x10000);
    buffer.append(bytes.data(), bytes.size());
    // The buffer is exactly full, so this append has to grow it while the source lies in the old
    // storage. Releasing that storage before copying from it would read freed memory.
    buffer.append(buffer.data(), buffer.size());
    ASSERT_EQ(buffer.size(), 0x20000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), bytes + bytes);
}

TEST(ByteBufferTest, RefusesASizeBeyondTheAddressSpace)
{
    cxByteBuffer buffer;
    buffer.append("ab", 2);
    // In 64-bit arithmetic 2 plus the largest value wraps to 1, so an unchecked sum would look
    // like a tiny request. The refusal must leave size and capacity as they were.
    EXPECT_THROW(buffer.reserve(std::numeric_limits<uint64_t>::max()), cxex);
    EXPECT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer.capacity(), 0x10000u);
}

TEST(ByteBufferTest, CopiesOwnTheirBytes)
{
    cxByteBuffer original;
    original.append("abc", 3);
    cxByteBuffer copy(original);
    // Emptying the original must change neither the size nor the bytes of the copy.
    original.consume(3);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()), 3), "abc");
}

// ---------------------------------------------------------------------------------------

TEST(TcpClientTest, ExchangesARequestAndAnswerUntilThePeerCloses)
{
    // Counted before the server exists, so one extra descriptor inside the block is its listener
    // and none may remain after it.
    const size_t descriptors = openDescriptorCount();
    const std::string request = "GET /version HTTP/1.0\r\n\r\n";
    const std::string answer = "HTTP/1.0 200 OK\r\n\r\n4.2.1";
    std::string requestSeen;
    {
        LoopbackServer server([&](int connection) {
            requestSeen = receiveUpTo(connection, request.size());
            sendAll(connection, answer);
        });

        cxTcpClient client;
        EXPECT_EQ(client.state(), cxTcpClient::Idle);
        client.connect("127.0.0.1", server.port());
        ASSERT_TRUE(waitConnected(client));
        EXPECT_EQ(client.host(), "127.0.0.1");

        client.write(request.data(), static_cast<uint32_t>(request.size()));
        // write only queues; nothing leaves until pump runs, so the whole request is still pending
        // here.
        EXPECT_EQ(client.pendingOutput(), request.size());
        ASSERT_TRUE(pumpUntil(client, [&] { return client.state() != cxTcpClient::Connected; }));
        server.join();

        // The peer's close leaves the client idle, not failed, with the answer readable.
        EXPECT_EQ(client.state(), cxTcpClient::Idle);
        EXPECT_FALSE(client.hasFailed());
        EXPECT_EQ(client.pendingOutput(), 0u);
        ASSERT_EQ(client.available(), answer.size());
        std::array<char, cxTcpClient::kReadBufferBytes> text;
        const uint32_t count = client.read(text.data());
        text[count] = '\0';
        EXPECT_EQ(std::string(text.data()), answer);
        EXPECT_EQ(client.available(), 0u);
        EXPECT_EQ(client.read(text.data()), 0u);

        // The peer's close already released the socket.
        EXPECT_EQ(openDescriptorCount(), descriptors + 1); // the listener
    }
    EXPECT_EQ(requestSeen, request);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(TcpClientTest, SendsQueuedOutputIn16KiBBlocks)
{
    const std::string bytes = pattern(40000);
    std::string received;
    LoopbackServer server([&](int connection) { received = receiveUpTo(connection, bytes.size()); });

    cxTcpClient client;
    client.connect("127.0.0.1", server.port());
    ASSERT_TRUE(waitConnected(client));
    client.write(bytes.data(), static_cast<uint32_t>(bytes.size()));

    std::vector<uint32_t> sentPerPass;
    uint32_t pending = client.pendingOutput();
    for (int i = 0; i < 2000 && pending > 0 && client.isConnected(); ++i) {
        // One pump sends at most one block, so the drop in pending output is that pass's size:
        // 40000 = 16384 + 16384 + 7232. Passes that send nothing are not recorded.
        client.pump();
        if (client.pendingOutput() != pending)
            sentPerPass.push_back(pending - client.pendingOutput());
        pending = client.pendingOutput();
    }
    EXPECT_EQ(sentPerPass, (std::vector<uint32_t>{16384, 16384, 7232}));
    server.join();
    EXPECT_EQ(received, bytes);
    client.close();
}

TEST(TcpClientTest, ReadsAtMost65535BytesAtATime)
{
    const std::string bytes = pattern(100000);
    LoopbackServer server([&](int connection) { sendAll(connection, bytes); });

    cxTcpClient client;
    client.connect("127.0.0.1", server.port());
    ASSERT_TRUE(waitConnected(client));
    // Pumping until the peer's close is seen ensures that all 100000 bytes are buffered, however
    // the network split them. The first read then takes 65535 and leaves 34465.
    ASSERT_TRUE(pumpUntil(client, [&] { return client.state() != cxTcpClient::Connected; }));
    ASSERT_EQ(client.available(), 100000u);

    // Room for the most one read hands out and a terminating zero behind it.
    std::vector<char> text(cxTcpClient::kReadBufferBytes);
    uint32_t count = client.read(text.data());
    EXPECT_EQ(count, 65535u);
    text[count] = '\0';
    EXPECT_EQ(std::string(text.data()), bytes.substr(0, 65535));
    EXPECT_EQ(client.available(), 34465u);

    count = client.read(text.data());
    EXPECT_EQ(count, 34465u);
    EXPECT_EQ(std::string(text.data(), count), bytes.substr(65535));
    EXPECT_EQ(client.read(text.data()), 0u);
}

TEST(TcpClientTest, FailedLookupOrBadPortFailsAtOnce)
{
    // Hosts that cannot be resolved, then ports outside the 16-bit range. Cut to 16 bits, 70000
    // would become 4464 and -1 would become 65535, and the client would try a port nobody asked
    // for.
    const struct {
        std::string host;
        int32_t port;
    } cases[] = {
        {"", 80},
        {"no such host", 80},
        {std::string(300, 'a'), 80},
        {"127.0.0.1", -1},
        {"127.0.0.1", 70000},
    };
    const size_t descriptors = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.substr(0, 20) + ":" + std::to_string(c.port));
        cxTcpClient client;
        client.write("queued", 6);
        client.connect(c.host, c.port);
        EXPECT_TRUE(client.hasFailed());
        EXPECT_FALSE(client.isConnected());
        // Pumping a failed client must neither send nor drop the six queued bytes; only close
        // brings the state back to Idle.
        client.pump();
        EXPECT_EQ(client.pendingOutput(), 6u);
        EXPECT_EQ(openDescriptorCount(), descriptors);
        client.close();
        EXPECT_EQ(client.state(), cxTcpClient::Idle);
    }
}

TEST(TcpClientTest, PendingConnectionFailsAfterMoreThanFiveWholeSeconds)
{
    RefusingPort refusing;
    int64_t now = 1000;
    // Counted after the refusing port is set up, so whatever it holds is included and the one
    // extra descriptor below is the client's pending socket.
    const size_t descriptors = openDescriptorCount();

    cxTcpClient client([&] { return now; });
    client.connect("127.0.0.1", refusing.port());
    EXPECT_EQ(client.state(), cxTcpClient::Connecting);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);

    // The client reads its time from the test's clock, so no real waiting is needed. The limit is
    // strict: 1005 - 1000 = 5 is still pending, while 6 fails and releases the socket.
    now = 1005;
    EXPECT_FALSE(client.poll());
    EXPECT_EQ(client.state(), cxTcpClient::Connecting);

    now = 1006;
    EXPECT_FALSE(client.poll());
    EXPECT_TRUE(client.hasFailed());
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(TcpClientTest, ClosingOrReconnectingReleasesAPendingSocket)
{
    RefusingPort refusing;
    const size_t descriptors = openDescriptorCount();

    cxTcpClient client;
    client.write("queued", 6);
    client.connect("127.0.0.1", refusing.port());
    // The second connect must release the first pending socket; otherwise the count would be two
    // above the start.
    client.connect("127.0.0.1", refusing.port());
    EXPECT_EQ(client.state(), cxTcpClient::Connecting);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);

    client.close();
    EXPECT_EQ(client.state(), cxTcpClient::Idle);
    // No connection was ever open, so closing keeps the queued bytes, unlike closing an open
    // connection, which drops them.
    EXPECT_EQ(client.pendingOutput(), 6u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(TcpClientTest, OutputQueuedWhileIdleIsSentOnceConnected)
{
    std::string received;
    LoopbackServer server([&](int connection) { received = receiveUpTo(connection, 5); });

    cxTcpClient client;
    client.write("early", 5);
    client.connect("127.0.0.1", server.port());
    ASSERT_TRUE(waitConnected(client));
    // Connecting from idle keeps output queued earlier, and waiting for the connection has not
    // pumped any of it.
    EXPECT_EQ(client.pendingOutput(), 5u);
    ASSERT_TRUE(pumpUntil(client, [&] { return client.pendingOutput() == 0; }));
    server.join();
    EXPECT_EQ(received, "early");
    client.close();
}

TEST(TcpClientTest, ConnectingAgainClosesTheOldConnectionAndEmptiesBothBuffers)
{
    const size_t descriptors = openDescriptorCount();
    std::atomic<bool> firstClosed{false};
    std::string secondReceived;
    {
        LoopbackServer first([&](int connection) {
            sendAll(connection, "hello");
            firstClosed = waitPeerClose(connection);
        });
        LoopbackServer second([&](int connection) { secondReceived = receiveUpTo(connection, 4); });

        cxTcpClient client;
        client.connect("127.0.0.1", first.port());
        ASSERT_TRUE(waitConnected(client));
        ASSERT_TRUE(pumpUntil(client, [&] { return client.available() == 5; }));
        // Queued but never pumped: these bytes belong to the first connection and must not reach
        // the second peer.
        client.write("stale", 5);

        client.connect("127.0.0.1", second.port());
        EXPECT_EQ(client.available(), 0u);
        EXPECT_EQ(client.pendingOutput(), 0u);
        // The first peer's callback returns once it sees the close or its two seconds run out, so
        // the flag is final after join.
        first.join();
        EXPECT_TRUE(firstClosed);

        ASSERT_TRUE(waitConnected(client));
        client.write("next", 4);
        ASSERT_TRUE(pumpUntil(client, [&] { return client.pendingOutput() == 0; }));
        second.join();
        EXPECT_EQ(secondReceived, "next");

        client.close();
        EXPECT_EQ(client.state(), cxTcpClient::Idle);
        EXPECT_EQ(openDescriptorCount(), descriptors + 2); // the two listeners
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(TcpClientTest, CloseEmptiesBothBuffersOfAnOpenConnection)
{
    std::atomic<bool> peerClosed{false};
    LoopbackServer server([&](int connection) {
        sendAll(connection, "answer");
        peerClosed = waitPeerClose(connection);
    });

    cxTcpClient client;
    client.connect("127.0.0.1", server.port());
    ASSERT_TRUE(waitConnected(client));
    ASSERT_TRUE(pumpUntil(client, [&] { return client.available() == 6; }));
    // Left unpumped on purpose, so close finds bytes in both directions to discard.
    client.write("unsent", 6);

    client.close();
    EXPECT_EQ(client.state(), cxTcpClient::Idle);
    EXPECT_EQ(client.available(), 0u);
    EXPECT_EQ(client.pendingOutput(), 0u);
    server.join();
    EXPECT_TRUE(peerClosed);
}

TEST(TcpClientTest, SendErrorFailsAndKeepsTheQueuedBytes)
{
    const size_t descriptors = openDescriptorCount();
    std::atomic<bool> release{false};
    {
        LoopbackServer server([&](int connection) {
            // Holds the reset back until the client is connected; an earlier one could make the
            // connect itself fail.
            waitFlag(release);
            // An abortive close: the client's next send meets a reset connection.
            linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        });

        cxTcpClient client;
        client.connect("127.0.0.1", server.port());
        ASSERT_TRUE(waitConnected(client));
        release = true;
        server.join();
        // Gives the reset time to reach the client's socket, so that the single pump below meets
        // the error.
        std::this_thread::sleep_for(20ms);

        const std::string bytes = pattern(100);
        client.write(bytes.data(), 100);
        client.pump();
        EXPECT_TRUE(client.hasFailed());
        EXPECT_FALSE(client.isConnected());
        // The failed send takes nothing from the queue. A reset ends in failure, whereas an
        // orderly close by the peer leaves the client idle.
        EXPECT_EQ(client.pendingOutput(), 100u);
        EXPECT_EQ(openDescriptorCount(), descriptors + 1); // the listener
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

} // namespace
