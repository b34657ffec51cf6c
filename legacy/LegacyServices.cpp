/*
 * Keeps one function pointer for each extraction service and forwards the older mesh's calls
 * through it. The install functions swap a pointer in and hand back the previous one; the run
 * functions test the slot first, throw InvalidOperation when it is empty, and otherwise pass their
 * arguments on unchanged. The slots have no lock, so an installation must not overlap with a run
 * on another thread.
 */
#include "legacy/LegacyServices.h"

#include "foundation/Exception.h"

namespace cx {
namespace {

// Function-local, so an installation from a static object never meets an unset slot.
ExtractionRunFn& supportSlot()
{
    static ExtractionRunFn fn = nullptr;
    return fn;
}

ExtractionRunFn& bezierSlot()
{
    static ExtractionRunFn fn = nullptr;
    return fn;
}

ExtractionPrepFn& prepSlot()
{
    static ExtractionPrepFn fn = nullptr;
    return fn;
}

// Handing back the old pointer lets a caller install a replacement for a while and restore the
// former one afterwards.
template <typename Fn>
Fn swapIn(Fn& slot, Fn fn)
{
    const Fn previous = slot;
    slot = fn;
    return previous;
}

} // namespace

ExtractionRunFn installSupportExtraction(ExtractionRunFn fn) { return swapIn(supportSlot(), fn); }
ExtractionRunFn installBezierExtraction(ExtractionRunFn fn) { return swapIn(bezierSlot(), fn); }
ExtractionPrepFn installExtractionPrep(ExtractionPrepFn fn) { return swapIn(prepSlot(), fn); }

void runSupportExtraction(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    if (!supportSlot())
        throw cxex("The support extraction of the older mesh (extraction) is not available in this build of the kernel",
                   cxex::InvalidOperation);
    supportSlot()(mesh, vertices, faces);
}

void runBezierExtraction(Corvex& mesh, const std::set<uint32_t>* vertices, const std::vector<uint32_t>* faces)
{
    if (!bezierSlot())
        throw cxex("The Bezier extraction of the older mesh (extraction) is not available in this build of the kernel",
                   cxex::InvalidOperation);
    bezierSlot()(mesh, vertices, faces);
}

void runExtractionPrep(Corvex& mesh)
{
    if (!prepSlot())
        throw cxex("The type-1 extraction preparation of the older mesh (extraction) is not available in this build "
                   "of the kernel",
                   cxex::InvalidOperation);
    prepSlot()(mesh);
}

} // namespace cx
