/*
 * Drives one IPv4 TCP socket without threads and keeps the bytes waiting on either side in
 * growable buffers. connect() starts a non-blocking attempt, poll() turns it into an established
 * connection or times it out, and pump() moves bytes between the socket and the two buffers.
 * write() and read() touch only those buffers, so the caller has to keep pumping for anything to
 * reach the peer or arrive. State and socket go together: between calls, mSocket is -1 whenever
 * mState is Idle or Failed.
 */
#include "foundation/TcpClient.h"

#include "foundation/Assert.h"
#include "foundation/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------
// cxByteBuffer

cxByteBuffer::cxByteBuffer()
    : mData(new uint8_t[kInitialCapacity]), mCapacity(kInitialCapacity)
{
}

cxByteBuffer::cxByteBuffer(const cxByteBuffer& other)
    : mData(new uint8_t[other.mCapacity]), mSize(other.mSize), mCapacity(other.mCapacity)
{
    // A moved-from source has no block at all, so the copy is skipped when there is nothing in it.
    if (mSize > 0)
        std::memcpy(mData.get(), other.mData.get(), mSize);
}

cxByteBuffer& cxByteBuffer::operator=(const cxByteBuffer& other)
{
    if (this != &other) {
        // The copy is made in full before this buffer changes, so a failed allocation leaves the
        // old contents in place.
        cxByteBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Size and capacity go to zero with the block. The source stays usable: its next append finds no
// capacity and allocates.
cxByteBuffer::cxByteBuffer(cxByteBuffer&& other) noexcept
    : mData(std::move(other.mData)), mSize(std::exchange(other.mSize, 0)),
      mCapacity(std::exchange(other.mCapacity, 0))
{
}

cxByteBuffer& cxByteBuffer::operator=(cxByteBuffer&& other) noexcept
{
    if (this != &other) {
        mData = std::move(other.mData);
        mSize = std::exchange(other.mSize, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
}

cxByteBuffer::~cxByteBuffer() = default;

namespace {

uint64_t grownSize(uint64_t size, uint64_t additional)
{
    // Compared by subtraction because size + additional could wrap round to a small number and
    // pass as enough room.
    if (additional > std::numeric_limits<uint64_t>::max() - size)
        throw cxex("Byte buffer size exceeds the address space", cxex::OutOfBounds);
    return size + additional;
}

} // namespace

void cxByteBuffer::reserve(uint64_t additional)
{
    // Grows to the exact sum: with 60,000 bytes held in the initial 65,536, reserving 10,000 more
    // allocates 70,000. The size itself does not change.
    const uint64_t needed = grownSize(mSize, additional);
    if (needed <= mCapacity)
        return;
    std::unique_ptr<uint8_t[]> block(new uint8_t[needed]);
    if (mSize > 0)
        std::memcpy(block.get(), mData.get(), mSize);
    mData = std::move(block);
    mCapacity = needed;
}

void cxByteBuffer::append(const void* bytes, uint64_t length)
{
    if (length == 0)
        return;
    if (bytes == nullptr) {
        cx4::assertFailed("append from no bytes", __FILE__, __LINE__, __func__, "bytes != nullptr");
        // Leaves the buffer as it was, should the assertion handler return.
        return;
    }
    const uint64_t needed = grownSize(mSize, length);
    if (needed <= mCapacity) {
        std::memcpy(mData.get() + mSize, bytes, length);
    } else {
        // The old block stays alive until the copy is done: bytes may point into it.
        std::unique_ptr<uint8_t[]> block(new uint8_t[needed]);
        if (mSize > 0)
            std::memcpy(block.get(), mData.get(), mSize);
        std::memcpy(block.get() + mSize, bytes, length);
        mData = std::move(block);
        mCapacity = needed;
    }
    mSize = needed;
}

void cxByteBuffer::consume(uint32_t count)
{
    // A count beyond the contents must not wrap the unsigned size below zero.
    const uint64_t dropped = std::min<uint64_t>(count, mSize);
    if (dropped == 0)
        return;
    // The ranges can overlap, hence memmove. The remainder moves to the front on every call, so
    // data() is where the oldest byte stands.
    if (dropped < mSize)
        std::memmove(mData.get(), mData.get() + dropped, mSize - dropped);
    mSize -= dropped;
}

// ---------------------------------------------------------------------------------------
// cxTcpClient

namespace {

bool setNonBlocking(int socket, bool nonBlocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // The second system call is left out when the flag already stands as wanted.
    return wanted == flags || ::fcntl(socket, F_SETFL, wanted) == 0;
}

// poll() rather than select(): descriptors at or above FD_SETSIZE are common in a large
// host process, and an fd_set cannot hold them. Error and hang-up count as ready, as
// select reports them, so that the following call sees the error.
bool socketReady(int socket, short events, int timeoutMs)
{
    pollfd entry{};
    entry.fd = socket;
    entry.events = events;
    // A timeout and a failed poll, an interrupted one included, both read as not ready; the caller
    // looks again on its next pass.
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;
    return (entry.revents & (events | POLLERR | POLLHUP)) != 0;
}

// Errors after which the connection is still fine: try again on the next pass.
bool isTransient(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

// First IPv4 address of host, as the classic host lookup gives it.
bool lookupIPv4(const std::string& host, sockaddr_in& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const bool ok = found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in);
    if (ok)
        std::memcpy(&address, found->ai_addr, sizeof(sockaddr_in));
    ::freeaddrinfo(found);
    return ok;
}

} // namespace

bool cxTcpClient::startup()
{
    // POSIX sockets need no start-up; sends pass MSG_NOSIGNAL so SIGPIPE never fires.
    return true;
}

cxTcpClient::cxTcpClient(TimeSource now) : mNow(std::move(now))
{
    // Stamped in the body because mNow is declared after mStamp and has to be set first. The
    // parameter hides the method, hence this->.
    mStamp = this->now();
}

cxTcpClient::~cxTcpClient()
{
    closeSocket();
}

int64_t cxTcpClient::now() const
{
    return mNow ? mNow() : static_cast<int64_t>(::time(nullptr));
}

void cxTcpClient::closeSocket()
{
    if (mSocket >= 0) {
        ::close(mSocket);
        // Forgetting the descriptor makes a second call harmless; the process may already have
        // reused the number for something else. The state is left to the caller.
        mSocket = -1;
    }
}

void cxTcpClient::connect(const std::string& host, int32_t port)
{
    // isConnected() polls a pending attempt, so one that completes just now counts as established
    // and loses its queued output too.
    if (isConnected()) {
        close();
    } else {
        closeSocket(); // a pending attempt's socket
        mState = Idle;
    }
    mInput.clear();
    mHost = host;
    mStamp = now();

    sockaddr_in address{};
    // The range is checked before the cast to 16 bits, where 65,616 would turn into port 80. A bad
    // port also spares the name lookup.
    if (port < 0 || port > 0xFFFF || !lookupIPv4(host, address)) {
        mState = Failed;
        return;
    }
    address.sin_port = htons(static_cast<uint16_t>(port));

    mSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When socket() itself failed, closeSocket() finds -1 and does nothing.
    if (mSocket < 0 || !setNonBlocking(mSocket, true)) {
        closeSocket();
        mState = Failed;
        return;
    }
    if (::connect(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // Pending (or refused): poll() settles it or times it out.
        mState = Connecting;
        // Stamped again so that time spent in the name lookup does not count towards the
        // connection timeout.
        mStamp = now();
        return;
    }
    // Back to blocking mode once connected; pump() asks for readiness before each send and receive
    // instead.
    setNonBlocking(mSocket, false);
    mStamp = now();
    mState = Connected;
}

bool cxTcpClient::poll()
{
    if (mState == Connecting && mSocket >= 0) {
        if (socketReady(mSocket, POLLIN | POLLOUT, 1)) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            // Readiness alone proves nothing, since an error also counts as ready. The socket has
            // a peer only once it is connected; until then the state stays Connecting and the
            // timeout decides.
            if (::getpeername(mSocket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
                setNonBlocking(mSocket, false);
                mStamp = now();
                mState = Connected;
            }
        }
        // Tested after the readiness check, so a connection completed late still wins. With a
        // stamp of 100 the attempt is alive at 105 and fails at 106.
        if (mState == Connecting && now() - mStamp > kConnectTimeoutSeconds) {
            mState = Failed;
            closeSocket();
        }
    }
    return mState == Connected;
}

bool cxTcpClient::isConnected()
{
    if (mState == Connecting)
        poll();
    return mState == Connected;
}

void cxTcpClient::write(const void* bytes, uint32_t length)
{
    mOutput.append(bytes, length);
}

void cxTcpClient::pump()
{
    if (!isConnected())
        return;

    if (mOutput.size() > 0 && socketReady(mSocket, POLLOUT, 0)) {
        // A long queue takes several passes: 40,000 bytes go out as 16,384, 16,384 and 7,232 when
        // the socket takes each block whole.
        const size_t block = static_cast<size_t>(std::min<uint64_t>(mOutput.size(), kPumpBlockBytes));
        const ssize_t sent = ::send(mSocket, mOutput.data(), block, MSG_NOSIGNAL);
        if (sent >= 0) {
            // The socket may take less than was offered; only that much is dropped and the rest
            // heads the next send.
            mOutput.consume(static_cast<uint32_t>(sent));
        } else if (!isTransient(errno)) {
            // Nothing was sent: the queued bytes stay, the connection is lost.
            closeSocket();
            mState = Failed;
            return;
        }
    }

    if (socketReady(mSocket, POLLIN, 0)) {
        uint8_t block[kPumpBlockBytes];
        const ssize_t received = ::recv(mSocket, block, sizeof block, 0);
        if (received > 0) {
            mInput.append(block, static_cast<uint64_t>(received));
        } else if (received == 0 || !isTransient(errno)) {
            // Peer closed (or the connection broke): what arrived stays readable.
            closeSocket();
            // Idle rather than Failed, so hasFailed() stays false after the peer closes. Output
            // still queued also survives and goes out after a later connect().
            mState = Idle;
        }
    }
}

uint32_t cxTcpClient::available() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(mInput.size(), std::numeric_limits<uint32_t>::max()));
}

uint32_t cxTcpClient::pendingOutput() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(mOutput.size(), std::numeric_limits<uint32_t>::max()));
}

uint32_t cxTcpClient::read(void* destination)
{
    // With 70,000 bytes waiting, one call hands out 65,535 and the next 4,465. No connection is
    // needed, so input can be drained after the peer has closed.
    const uint32_t count = std::min(available(), kMaxReadBytes);
    if (count == 0)
        return 0;
    if (destination == nullptr) {
        cx4::assertFailed("read into no buffer", __FILE__, __LINE__, __func__,
                          "destination != nullptr");
        return 0;
    }
    std::memcpy(destination, mInput.data(), count);
    mInput.consume(count);
    return count;
}

void cxTcpClient::close()
{
    if (isConnected()) {
        mInput.clear();
        mOutput.clear();
        closeSocket();
        mState = Idle;
        mStamp = now();
    } else {
        // Without an established connection both buffers keep their contents; the next connect()
        // clears the input.
        closeSocket();
        mState = Idle;
    }
}
