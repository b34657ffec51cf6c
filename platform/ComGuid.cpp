/*
 * Formats GUIDs as braced upper-case hex; the wide string and the stream operator both reuse the
 * narrow form.
 */
#include "platform/ComGuid.h"

#include <cstdio>

namespace cxplat {

std::string guidToNarrowString(const GUID& id)
{
    // The text has 38 characters, so with its terminator it takes 39 of these 40.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(id.Data1), unsigned(id.Data2), unsigned(id.Data3), id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

std::wstring guidToString(const GUID& id)
{
    const std::string narrow = guidToNarrowString(id);
    return std::wstring(narrow.begin(), narrow.end());
}

} // namespace cxplat

std::ostream& operator<<(std::ostream& out, const GUID& id)
{
    return out << cxplat::guidToNarrowString(id);
}
