#include "legacy/Edge.h"

#include "foundation/Logging.h"

#include <ostream>

namespace cx {

uint32_t Edge::otherFace(uint32_t, uint32_t face) const
{
    if (mFace[0] == face)
        return mFace[1];
    if (mFace[1] != face)
        debugStream << L"Wanted " << face << L" the faces I DO have are " << mFace[0] << L" and " << mFace[1]
                    << std::endl;
    return mFace[0];
}

} // namespace cx
