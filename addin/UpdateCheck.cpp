#include "addin/UpdateCheck.h"

#include "addin/AddinFiles.h"
#include "addin/Md5.h"
#include "addin/SwAddin.h"
#include "platform/Registry.h"
#include "platform/WinShimsClock.h"
#include "platform/WinShimsSystemInfo.h"
#include "platform/WinShimsText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::wstring_view kLastUpdateCheckValue = L"LastUpdateCheck";
// Sentinel left in the serial when the volume does not answer.
constexpr DWORD kNoVolumeSerial = 0xDEADF00D;
// GetPathRoot looks at no more than MAX_PATH characters.
constexpr size_t kMaxPathChars = 260;
// GetLocaleInfo's buffer holds 12 characters with the terminating zero.
constexpr size_t kLocaleNameChars = 11;
// Longer addresses are not taken from a reply; browsers and the shell stop near here.
constexpr size_t kMaxDownloadUrlChars = 2048;
constexpr size_t kMaxHostNameChars = 253;
// The check repeats once more than this many days lie between two connections.
constexpr int32_t kDaysBetweenChecks = 7;

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(int c) { return (c >= '0' && c <= '9') || isAsciiLetter(c); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

void appendHexByte(std::string& out, uint8_t byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// A host name or IPv4 literal: letters, digits and hyphens in dot-separated labels.
template <class Char>
bool isHostName(std::basic_string_view<Char> host)
{
    if (host.empty() || host.size() > kMaxHostNameChars)
        return false;
    size_t labelLength = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        const Char c = host[i];
        if (c == Char('.')) {
            if (labelLength == 0 || host[i - 1] == Char('-'))
                return false;
            labelLength = 0;
        } else if (isAsciiAlnum(int(c)) || (c == Char('-') && labelLength > 0)) {
            ++labelLength;
        } else {
            return false;
        }
    }
    return labelLength > 0 && host.back() != Char('-');
}

// 1 to 65535 in decimal digits, no sign.
template <class Char>
std::optional<int32_t> parsePort(std::basic_string_view<Char> text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int32_t port = 0;
    for (const Char c : text) {
        if (c < Char('0') || c > Char('9'))
            return std::nullopt;
        port = port * 10 + int32_t(c - Char('0'));
    }
    if (port < 1 || port > 0xFFFF)
        return std::nullopt;
    return port;
}

// Characters a URL may carry after its host (RFC 3986), without the quote, so that the
// address stays one token wherever it is shown or passed on.
bool isUrlTailChar(wchar_t c)
{
    if (c > 0x7E || c < 0x21)
        return false;
    if (isAsciiAlnum(int(c)))
        return true;
    return std::wstring_view(L"-._~:/?#[]@!$&()*+,;=%").find(c) != std::wstring_view::npos;
}

// The key of the add-in, opened or else created, with the rights the check needs.
HKEY openAddinKey()
{
    constexpr REGSAM access = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    HKEY key = nullptr;
    if (cxplat::regOpenKey(HKEY_CURRENT_USER, kAddinRegistryKey, access, &key) == ERROR_SUCCESS)
        return key;
    if (cxplat::regCreateKey(HKEY_CURRENT_USER, kAddinRegistryKey, access, &key) == ERROR_SUCCESS)
        return key;
    return nullptr;
}

std::optional<std::tm> localTime(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return std::nullopt;
    return local;
}

// Two digits at text[at], or -1.
int twoDigits(std::string_view text, size_t at, bool leadingBlank = false)
{
    const char high = text[at];
    const char low = text[at + 1];
    if (low < '0' || low > '9')
        return -1;
    if (leadingBlank && high == ' ')
        return low - '0';
    if (high < '0' || high > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}

std::string readAddinFileDigest(const std::wstring& path)
{
    if (path.empty())
        return {};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(cxplat::toUtf8(path).c_str(), "rb"),
                                                          &std::fclose);
    if (!file)
        return {};
    cxMd5 md5;
    std::unique_ptr<char[]> block(new char[0x10000]);
    size_t count;
    while ((count = std::fread(block.get(), 1, 0x10000, file.get())) > 0)
        md5.update(block.get(), count);
    // A folder opens but cannot be read: no digest rather than that of nothing.
    if (std::ferror(file.get()))
        return {};
    return cxMd5::toBytes(md5.finish());
}

} // namespace

std::string UrlEscape(std::string_view bytes)
{
    constexpr std::string_view kUnchanged = "$-_.+!*'(),";
    std::string escaped;
    escaped.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isAsciiAlnum(static_cast<unsigned char>(c)) || kUnchanged.find(c) != std::string_view::npos) {
            escaped += c;
        } else {
            escaped += '%';
            appendHexByte(escaped, static_cast<uint8_t>(c));
        }
    }
    return escaped;
}

std::string HexEncode(std::string_view bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes)
        appendHexByte(hex, static_cast<uint8_t>(c));
    return hex;
}

std::string GetAddinFileMD5()
{
    // One digest per module path: the path never changes in a real process, while tests
    // load the module from several places.
    static std::map<std::wstring, std::string> digests;
    const std::wstring path = GetModuleFilePath(GetAddinModuleName());
    const auto known = digests.find(path);
    if (known != digests.end())
        return known->second;
    return digests.emplace(path, readAddinFileDigest(path)).first->second;
}

std::wstring GetSystemRootPath()
{
    const char* root = std::getenv("SystemRoot");
    if (!root || !*root)
        return L"C:\\";
    return cxplat::fromUtf8(root) + L"\\";
}

std::wstring GetPathRoot(std::wstring_view path)
{
    path = path.substr(0, std::min(path.size(), kMaxPathChars));
    if (path.size() >= 2 && path[1] == L':' && isAsciiLetter(int(path[0]))) {
        const wchar_t separator = path.size() >= 3 && isSeparator(path[2]) ? path[2] : L'\\';
        return std::wstring(path.substr(0, 2)) + separator;
    }
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        // \\server\share\ : both names must be there.
        const size_t serverEnd = path.find(L'\\', 2);
        if (serverEnd == std::wstring_view::npos || serverEnd == 2)
            return {};
        const size_t shareEnd = path.find(L'\\', serverEnd + 1);
        const size_t shareLength = (shareEnd == std::wstring_view::npos ? path.size() : shareEnd) - serverEnd - 1;
        if (shareLength == 0)
            return {};
        return std::wstring(path.substr(0, serverEnd + 1 + shareLength)) + L'\\';
    }
    if (!path.empty() && path[0] == L'/')
        return L"/";
    return {};
}

std::string GetSystemVolumeSerial()
{
    DWORD serial = kNoVolumeSerial;
    cxplat::getVolumeSerialNumber(GetPathRoot(GetSystemRootPath()), &serial);
    if (serial == kNoVolumeSerial)
        cxplat::getVolumeSerialNumber(L"C:\\", &serial);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = static_cast<char>(serial >> (8 * i));
    return bytes;
}

std::string GetLocaleLanguageCode()
{
    const std::wstring name = cxplat::localeLanguageName();
    std::string code;
    for (size_t i = 0; i < name.size() && i < kLocaleNameChars && name[i] != L'\0'; ++i)
        code += static_cast<char>(name[i] & 0xFF);
    return code;
}

const std::string& GetBuildStamp()
{
    static const std::string stamp = std::string("Internal ") + __DATE__ + " - " + __TIME__;
    return stamp;
}

std::optional<int64_t> ParseBuildTime(std::string_view stamp)
{
    // "Mmm dd yyyy - hh:mm:ss" at the end, after the label and a blank.
    constexpr size_t kDateTimeLength = 22;
    if (stamp.size() < kDateTimeLength)
        return std::nullopt;
    const size_t start = stamp.size() - kDateTimeLength;
    if (start > 0 && stamp[start - 1] != ' ')
        return std::nullopt;
    const std::string_view text = stamp.substr(start);
    if (text[3] != ' ' || text[6] != ' ' || text.substr(11, 3) != " - " || text[16] != ':' || text[19] != ':')
        return std::nullopt;

    constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t month = kMonths.find(text.substr(0, 3));
    if (month == std::string_view::npos || month % 3 != 0)
        return std::nullopt;
    const int day = twoDigits(text, 4, true);
    const int century = twoDigits(text, 7);
    const int yearInCentury = twoDigits(text, 9);
    const int hours = twoDigits(text, 14);
    const int minutes = twoDigits(text, 17);
    const int seconds = twoDigits(text, 20);
    if (day < 1 || century < 0 || yearInCentury < 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
        seconds < 0 || seconds > 60)
        return std::nullopt;

    std::tm local{};
    local.tm_year = century * 100 + yearInCentury - 1900;
    local.tm_mon = int(month / 3);
    local.tm_mday = day;
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    local.tm_isdst = -1; // the system knows whether daylight saving applied
    const std::tm asked = local;
    const std::time_t time = std::mktime(&local);
    // mktime moves "Feb 30" on to March: such a date is not one.
    if (time == std::time_t(-1) || local.tm_mday != asked.tm_mday || local.tm_mon != asked.tm_mon)
        return std::nullopt;
    return int64_t(time);
}

int64_t GetBuildTime()
{
    static const std::optional<int64_t> buildTime = ParseBuildTime(GetBuildStamp());
    // The compiler writes the stamp, so it always parses; were it not to, no check is due.
    return buildTime.value_or(std::numeric_limits<int64_t>::max());
}

int32_t ReadLastUpdateCheck()
{
    const HKEY key = openAddinKey();
    if (!key)
        return -1;
    DWORD type = REG_NONE;
    BYTE data[4] = {};
    DWORD size = sizeof data;
    const LSTATUS status = cxplat::regQueryValue(key, kLastUpdateCheckValue, &type, data, &size);
    cxplat::regCloseKey(key);
    if (status != ERROR_SUCCESS || size != sizeof data)
        return -2;
    DWORD day;
    std::memcpy(&day, data, sizeof day);
    return int32_t(day);
}

void WriteLastUpdateCheck(int32_t day) { WriteRegistryDword(kLastUpdateCheckValue, day); }

int32_t CurrentDayOfYear()
{
    const std::optional<std::tm> today = localTime(cxplat::currentTime());
    return today ? today->tm_yday : 0;
}

bool TakeUpdateCheckTurn()
{
    // Without a server there is nothing to ask, so nothing is remembered either.
    if (!GetUpdateServer())
        return false;
    const int64_t now = cxplat::currentTime();
    const int64_t buildTime = GetBuildTime();
    if (now < buildTime || now - buildTime < cxSwAddin::kUpdateCheckDelaySeconds)
        return false;

    const int32_t today = CurrentDayOfYear();
    const int32_t lastCheck = ReadLastUpdateCheck();
    if (lastCheck == -1)
        return false;
    if (lastCheck != -2 && std::abs(int64_t(today) - int64_t(lastCheck)) <= kDaysBetweenChecks)
        return false;
    WriteLastUpdateCheck(today);
    return true;
}

std::optional<cxUpdateServer> GetUpdateServer()
{
    const char* setting = std::getenv("CX_UPDATE_SERVER");
    if (!setting || !*setting)
        return std::nullopt;
    const std::string_view text(setting);
    cxUpdateServer server;
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (!isHostName(host))
        return std::nullopt;
    server.host = std::string(host);
    if (colon != std::string_view::npos) {
        const std::optional<int32_t> port = parsePort(text.substr(colon + 1));
        if (!port)
            return std::nullopt;
        server.port = *port;
    }
    return server;
}

bool IsSafeDownloadUrl(std::wstring_view url)
{
    if (url.size() > kMaxDownloadUrlChars)
        return false;
    size_t at;
    if (url.starts_with(L"http://"))
        at = 7;
    else if (url.starts_with(L"https://"))
        at = 8;
    else
        return false;

    // The authority: a host name and perhaps a port, but no user part that could make
    // "http://trusted.example@elsewhere" look like the trusted host.
    size_t end = url.find_first_of(L"/?#", at);
    if (end == std::wstring_view::npos)
        end = url.size();
    std::wstring_view authority = url.substr(at, end - at);
    const size_t colon = authority.find(L':');
    if (colon != std::wstring_view::npos) {
        if (!parsePort(authority.substr(colon + 1)))
            return false;
        authority = authority.substr(0, colon);
    }
    if (!isHostName(authority))
        return false;

    for (size_t i = end; i < url.size(); ++i)
        if (!isUrlTailChar(url[i]))
            return false;
    return true;
}
