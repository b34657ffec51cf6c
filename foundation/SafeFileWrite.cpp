#include "foundation/SafeFileWrite.h"

#include "foundation/Exception.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace cx4 {

namespace {

// As many hops as the system itself follows before it answers ELOOP.
constexpr int kMaxLinkHops = 40;
// Names already taken (planted or left over) are skipped; this many in a row is no accident.
constexpr int kMaxTemporaryAttempts = 64;
constexpr std::size_t kRandomChars = 12;
// Keeps the temporary name within NAME_MAX for the longest target names.
constexpr std::size_t kMaxNameCharsInTemporary = 200;

std::mutex gNameSourceMutex;
std::function<std::string()> gNameSource;

std::string quotedPath(const std::string& path) { return "\"" + path + "\""; }

[[noreturn]] void fail(const std::string& path, const std::string& why)
{
    throw cxex("Cannot write " + quotedPath(path) + ": " + why, cxex::InvalidOperation);
}

[[noreturn]] void failWithErrno(const std::string& path, const std::string& what, int error)
{
    fail(path, what + std::strerror(error));
}

std::string randomPart()
{
    {
        std::lock_guard lock(gNameSourceMutex);
        if (gNameSource)
            return gNameSource();
    }
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char noise[kRandomChars];
    std::size_t got = 0;
    while (got < sizeof noise) {
        const ssize_t n = getrandom(noise + got, sizeof noise - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            // No kernel entropy call: the C++ library's own source is still unpredictable.
            std::random_device device;
            for (unsigned char& c : noise)
                c = static_cast<unsigned char>(device());
            got = sizeof noise;
        }
    }
    std::string part(kRandomChars, 'x');
    for (std::size_t i = 0; i < kRandomChars; ++i)
        part[i] = kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
    return part;
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty() && !keep)
            ::unlink(path.c_str());
    }

    int fd = -1;
    std::string path;
    bool keep = false;
};

class Descriptor {
public:
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now so that a late write error is seen.
    int close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }
    int fd;
};

// Writes every byte at the descriptor's position (or from offset with pwrite); 0 or an errno.
int writeAll(int fd, std::string_view bytes, off_t offset = -1)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t(1) << 30);
        const ssize_t n = offset < 0 ? ::write(fd, bytes.data() + done, chunk)
                                     : ::pwrite(fd, bytes.data() + done, chunk, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Where the symbolic links from a path lead.
struct LinkEnd {
    std::string target;       // the first name that is not a link (it may not exist yet)
    int ownDescriptor = -1;   // the path names one of this process's open files (/dev/stdout)
    bool throughProc = false; // the path names another process's open file
};

bool isOnProc(const std::filesystem::path& folder)
{
    struct statfs fs {};
    return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The descriptor that a link in /proc/<this process>/fd stands for; -1 for any other link.
int ownDescriptorOf(const std::filesystem::path& link)
{
    char folder[PATH_MAX];
    if (!::realpath(link.parent_path().c_str(), folder)
        || std::string(folder) != "/proc/" + std::to_string(::getpid()) + "/fd")
        return -1;
    const std::string name = link.filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(name);
}

// Follows symbolic links from path. Relative links count from the folder of the link. The
// links of /proc (the open files of a process) are not followed: they name no path.
LinkEnd followLinks(const std::string& path)
{
    LinkEnd end;
    std::string current = path;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                failWithErrno(path, "", errno);
            end.target = current;
            return end;
        }
        if (!S_ISLNK(st.st_mode)) {
            end.target = current;
            return end;
        }
        const std::filesystem::path link(current);
        if (isOnProc(link.parent_path())) {
            end.ownDescriptor = ownDescriptorOf(link);
            end.throughProc = end.ownDescriptor < 0;
            return end;
        }
        if (hop >= kMaxLinkHops)
            failWithErrno(path, "", ELOOP);
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        while (true) {
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0)
                failWithErrno(path, "the link " + quotedPath(current) + " cannot be read: ", errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(target.size() * 2); // the link changed under us
        }
        current = target.starts_with('/') ? target : (link.parent_path() / target).string();
    }
}

// A device, a fifo, or another process's open file: opened by its path and written as is.
void writeDirectly(const std::string& path, std::string_view bytes, bool regular)
{
    Descriptor out(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_TRUNC : 0)));
    if (out.fd < 0)
        failWithErrno(path, "", errno);
    if (const int error = writeAll(out.fd, bytes))
        failWithErrno(path, "", error);
    if (regular && ::fsync(out.fd) != 0)
        failWithErrno(path, "", errno);
    if (out.close() != 0)
        failWithErrno(path, "", errno);
}

void openTemporary(const std::string& path, const std::filesystem::path& folder, const std::string& name,
                   mode_t createMode, TemporaryFile& temporary)
{
    const std::string stem = "." + name.substr(0, kMaxNameCharsInTemporary) + ".";
    for (int attempt = 0; attempt < kMaxTemporaryAttempts; ++attempt) {
        const std::string candidate = (folder / (stem + randomPart() + ".tmp")).string();
        // O_EXCL with O_CREAT never follows a link at the name: a planted one is just taken.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd >= 0) {
            temporary.fd = fd;
            temporary.path = candidate;
            return;
        }
        if (errno != EEXIST)
            failWithErrno(path, "no temporary file can be made in " + quotedPath(folder.string()) + ": ", errno);
    }
    fail(path, "every temporary name tried in " + quotedPath(folder.string()) + " was taken");
}

// The new content overwrites the file where it is, for a file with several hard links.
// Space for any growth is reserved first, so a full disk fails before a byte is changed.
void writeInPlace(const std::string& path, const std::string& target, std::string_view bytes,
                  TemporaryFile& temporary)
{
    Descriptor out(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (out.fd < 0)
        failWithErrno(path, "", errno);
    struct stat st {};
    if (::fstat(out.fd, &st) != 0)
        failWithErrno(path, "", errno);
    const off_t newSize = off_t(bytes.size());
    if (newSize > st.st_size) {
        if (::fallocate(out.fd, 0, st.st_size, newSize - st.st_size) != 0 && errno != EOPNOTSUPP) {
            const int error = errno;
            if (::ftruncate(out.fd, st.st_size) != 0) {
                // Only zeros past the old end can be there; the old bytes are untouched.
            }
            failWithErrno(path, "", error);
        }
    }
    // From here on the old content is being replaced: keep the complete copy for the user.
    temporary.keep = true;
    const std::string kept = "; the complete new content is kept in " + quotedPath(temporary.path);
    if (const int error = writeAll(out.fd, bytes, 0))
        fail(path, std::strerror(error) + kept);
    if (::ftruncate(out.fd, newSize) != 0 || ::fsync(out.fd) != 0)
        fail(path, std::strerror(errno) + kept);
    if (out.close() != 0)
        fail(path, std::strerror(errno) + kept);
    temporary.keep = false;
}

void syncFolder(const std::filesystem::path& folder)
{
    // Best effort: the rename is done; some file systems cannot sync a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void writeFileSafely(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        throw cxex("Cannot write a file: the path is empty", cxex::InvalidInput);

    const LinkEnd end = followLinks(path);
    if (end.ownDescriptor >= 0) {
        // Written where the descriptor stands, after what this process wrote there before.
        if (const int error = writeAll(end.ownDescriptor, bytes))
            failWithErrno(path, "", error);
        return;
    }
    struct stat seen {};
    const bool exists = ::stat(path.c_str(), &seen) == 0;
    if (!exists && errno != ENOENT)
        failWithErrno(path, "", errno);
    if (exists && S_ISDIR(seen.st_mode))
        fail(path, "it is a folder");
    if (exists && (!S_ISREG(seen.st_mode) || end.throughProc)) {
        writeDirectly(path, bytes, S_ISREG(seen.st_mode));
        return;
    }
    if (end.throughProc)
        failWithErrno(path, "", ENOENT);

    const std::string& target = end.target;
    struct stat old {};
    const bool targetExists = ::lstat(target.c_str(), &old) == 0;
    if (!targetExists && errno != ENOENT)
        failWithErrno(path, "", errno);
    if (exists != targetExists || (exists && (old.st_dev != seen.st_dev || old.st_ino != seen.st_ino)))
        fail(path, "it was replaced while it was being written; nothing is written");
    if (targetExists && ::access(target.c_str(), W_OK) != 0)
        failWithErrno(path, "", errno);

    const std::filesystem::path targetPath(target);
    const std::string name = targetPath.filename().string();
    if (name.empty() || name == "." || name == "..")
        fail(path, "it names a folder, not a file");
    std::filesystem::path folder = targetPath.parent_path();
    if (folder.empty())
        folder = ".";

    TemporaryFile temporary;
    // Only the owner can read the partial content of an existing file; its mode comes later.
    openTemporary(path, folder, name, targetExists ? 0600 : 0666, temporary);
    if (const int error = writeAll(temporary.fd, bytes))
        failWithErrno(path, "", error);
    if (targetExists) {
        if (::fchown(temporary.fd, old.st_uid, old.st_gid) != 0 && ::fchown(temporary.fd, uid_t(-1), old.st_gid) != 0) {
            // Not allowed to give the file away: it becomes ours, as any new file would.
        }
        if (::fchmod(temporary.fd, old.st_mode & 07777) != 0)
            failWithErrno(path, "", errno);
    }
    if (::fsync(temporary.fd) != 0)
        failWithErrno(path, "", errno);
    const int closed = ::close(temporary.fd);
    temporary.fd = -1;
    if (closed != 0)
        failWithErrno(path, "", errno);

    if (targetExists && old.st_nlink > 1) {
        writeInPlace(path, target, bytes, temporary);
        return; // the temporary file goes with its holder
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        failWithErrno(path, "", errno);
    temporary.path.clear();
    syncFolder(folder);
}

void setTemporaryNameSource(std::function<std::string()> source)
{
    std::lock_guard lock(gNameSourceMutex);
    gNameSource = std::move(source);
}

} // namespace cx4
