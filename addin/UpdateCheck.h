// What the update check sends and remembers: the request's encodings, the add-in file's
// MD5 digest, the system volume's serial, the locale's language code, the build stamp and
// time, the day of the last check in the registry, the update server's address (a setting)
// and the test that a reply is a download address we may open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Digits, ASCII letters and "$-_.+!*'()," stay; every other byte becomes %xx (lower case).
std::string UrlEscape(std::string_view bytes);
// Every byte as two lower-case hexadecimal digits, high half first.
std::string HexEncode(std::string_view bytes);

// The MD5 digest of the add-in module file as 16 raw bytes, computed once per process;
// empty (for good) when the file cannot be read.
std::string GetAddinFileMD5();
// The serial number of the volume holding the Windows directory, 4 bytes least significant
// first.
std::string GetSystemVolumeSerial();
// SystemRoot followed by '\', or "C:\" when it is unset or empty.
std::wstring GetSystemRootPath();
// The root of a path: "C:\" of "C:\Windows\", "\\server\share\" of a UNC path, "/" of an
// absolute POSIX path; empty when it has none.
std::wstring GetPathRoot(std::wstring_view path);
// The ISO 639 name of the thread's locale, each character reduced to its low byte.
std::string GetLocaleLanguageCode();

// "<label> Mmm dd yyyy - hh:mm:ss", fixed when the add-in is built.
const std::string& GetBuildStamp();
// The build stamp's date and time as local time, in seconds since 1970.
int64_t GetBuildTime();
// The same for any stamp of that form; nothing when it does not parse.
std::optional<int64_t> ParseBuildTime(std::string_view stamp);

// The day of the year (0 for 1 January, local time) stored as "LastUpdateCheck": -1 when
// the key can be neither opened nor created, -2 when the value is missing or not 4 bytes.
int32_t ReadLastUpdateCheck();
// Stores the day; failures are silent.
void WriteLastUpdateCheck(int32_t day);
// Today's day of the year in local time, 0 for 1 January.
int32_t CurrentDayOfYear();
// The timing rule of a connection: true when a check is due now (three days after the
// build, and no check within the last 7 days); then today's day has been stored.
bool TakeUpdateCheckTurn();

// The update server, from the setting CX_UPDATE_SERVER ("host" or "host:port", port 80 by
// default); nothing when unset or malformed, and then no check is made.
struct cxUpdateServer {
    std::string host;
    int32_t port = 80;
};
std::optional<cxUpdateServer> GetUpdateServer();

// Whether a reply is a download address that may be opened: an absolute "http://" or
// "https://" URL with a host name, of printable ASCII without blanks or quotes.
bool IsSafeDownloadUrl(std::wstring_view url);
