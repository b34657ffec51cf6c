// The add-in object's update check: one request line over the connection that ConnectToSW
// opened, the reply read as a download address, and the offer to open it.
#include "addin/SwAddin.h"

#include "addin/UpdateCheck.h"
#include "foundation/FormatString.h"
#include "platform/WinShimsClock.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsShell.h"
#include "platform/WinShimsText.h"

#include <cstring>
#include <vector>

namespace {

// The check blocks the host's user interface for no longer than this.
constexpr long kUpdateReplyWaitMs = 6000;
constexpr DWORD kUpdatePollIntervalMs = 10;
constexpr std::string_view kUpdateRequestPath = "GET /updatecheck/";

std::wstring_view trimWhiteSpace(std::wstring_view text)
{
    constexpr std::wstring_view kWhiteSpace = L" \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::wstring_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

} // namespace

std::string cxSwAddin::BuildUpdateQuery(std::string_view path)
{
    std::string query(path);
    query += "?product=cxfsw";
    query += "&versiondate=" + UrlEscape(GetBuildStamp());
    query += "&hash=" + UrlEscape(GetAddinFileMD5());
    query += "&h1=" + HexEncode(GetSystemVolumeSerial());
    query += "&lo=" + UrlEscape(GetLocaleLanguageCode());
    return query;
}

void cxSwAddin::CheckForUpdate()
{
    if (mUpdateChecked)
        return;
    const long start = cxplat::processClock();
    const auto deadlinePassed = [start] { return cxplat::processClock() - start >= kUpdateReplyWaitMs; };

    // Only a pending connection is worth waiting for: an idle or failed client never
    // connects by itself.
    while (mUpdateClient.state() == cxTcpClient::Connecting && !mUpdateClient.poll() && !deadlinePassed())
        cxplat::sleepMs(kUpdatePollIntervalMs);
    if (mUpdateClient.state() != cxTcpClient::Connected) {
        mUpdateClient.close();
        return;
    }

    const std::string request = BuildUpdateQuery(kUpdateRequestPath) + "\r\n";
    mUpdateClient.write(request.data(), uint32_t(request.size()));

    // More than the bytes looked at means the part looked at is complete: stop there, so a
    // server that streams without end costs neither time nor memory.
    const auto replyOverflows = [this] { return mUpdateClient.available() > cxTcpClient::kMaxReadBytes; };
    while (mUpdateClient.state() == cxTcpClient::Connected && !deadlinePassed() && !replyOverflows()) {
        cxplat::sleepMs(kUpdatePollIntervalMs);
        mUpdateClient.pump();
    }
    mUpdateClient.pump();
    // A server that has not closed by now may still be sending: what came is cut short.
    const bool replyComplete = mUpdateClient.state() != cxTcpClient::Connected || replyOverflows();
    if (mUpdateClient.available() == 0) {
        mUpdateClient.close();
        return;
    }

    std::vector<char> reply(cxTcpClient::kReadBufferBytes, '\0');
    const uint32_t length = mUpdateClient.read(reply.data());
    mUpdateClient.close();
    mUpdateChecked = true;
    mUpdateUrl.clear();

    // The reply comes from a peer we cannot authenticate: it becomes the address only when
    // it is nothing but a well-formed web address. A zero byte means it is not text at all.
    const std::string_view bytes(reply.data(), length);
    if (!replyComplete || bytes.find('\0') != std::string_view::npos)
        return;
    const std::wstring text = cxplat::ansiToWide(bytes);
    const std::wstring_view answer = trimWhiteSpace(text);
    if (answer != L"No" && IsSafeDownloadUrl(answer))
        mUpdateUrl = answer;
}

void cxSwAddin::OfferUpdate()
{
    if (!mUpdateChecked || mUpdateUrl.empty() || !IsSafeDownloadUrl(mUpdateUrl))
        return;
    cx::FormatString caption(L"Quarlo for SolidWorks Update available");
    cx::FormatString text(L"Quarlo for SolidWorks Update available.\r\nPlease click OK to download now");
    if (cxplat::messageBox(nullptr, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    // Opened as a web address with the default verb only: never as a program with arguments.
    cxplat::shellExecute(nullptr, L"", mUpdateUrl, L"", L"", SW_SHOWNORMAL);
}
