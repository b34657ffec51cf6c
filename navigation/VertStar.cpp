/*
 * Gathers the links leaving one vertex into a list. build() resets the state, then picks one of
 * three sources by the vertex's OrientDirection and OrientLink: the poke-point table, a flood over
 * edges, or the compass. Afterwards the links are read from the stored list, while their faces and
 * edges are looked up in the surface at the time of the call. The free functions build a temporary
 * star to answer one question.
 */
#include "navigation/VertStar.h"

#include "foundation/Assert.h"
#include "foundation/Enums.h"
#include "navigation/MeshAccess.h"
#include "navigation/VertCompass.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceServices.h"

#include <utility>

namespace cx4 {

namespace {

// The surface model lists the links of star vertices through this service.
void listStarLinks(const CorvexSurface& surface, int32_t vert, std::vector<int32_t>& links)
{
    VertStar(&surface, vert).appendLinks(links);
}

// The constructor of the namespace-scope object registers the lister during static initialisation,
// so no caller has to do it.
struct InstallVertStarLinks {
    InstallVertStarLinks() { installVertStarLinks(&listStarLinks); }
} installVertStarLinksOnce;

// Whether one end of the edge is the vertex: its Link leaves it or the link after it does.
bool edgeTouches(const CorvexSurface& s, int32_t edge, int32_t vert)
{
    // A link runs from its own Vert to the Vert of its Next, so these two tests cover both ends.
    const LinkData& first = linkOrNone(s, edgeOrNone(s, edge).Link);
    return first.Vert == vert || linkOrNone(s, first.Next).Vert == vert;
}

} // namespace

VertStar::VertStar(const CorvexSurface* surface, int32_t vert) : mSurface(surface), mVert(vert)
{
    build();
}

void VertStar::append(int32_t link)
{
    mLinks.push_back(link);
    // Four links with offsets 0, 0, 1 and 0 give a valence of 5.
    mValence += valenceOffset(linkOrNone(mSurface, link)) + 1;
}

void VertStar::build()
{
    mLinks.clear();
    mValence = 0;
    mPos = 0;
    mDone = false;
    // On a dead vertex the star stays empty after the assertion: size 0, valence 0 and link index
    // -1.
    if (mSurface == nullptr || !isLiveVert(*mSurface, mVert)) {
        assertFailed("A vertex star needs a live vertex", __FILE__, __LINE__,
                     "cx4::VertStar::build", "isLiveVert(vert)");
        return;
    }
    const VertData& vert = mSurface->verts()[static_cast<uint32_t>(mVert)];
    if (vert.OrientDirection == INVALID_DIRECTION && vert.OrientLink == -1)
        buildFromPokePoint();
    else if (vert.OrientDirection == INVALID_DIRECTION)
        buildFromEdges(vert.OrientLink);
    else
        buildFromCompass();
}

void VertStar::buildFromPokePoint()
{
    // A poke point without an entry has no links.
    const auto found = mSurface->pokePoints().find(static_cast<uint32_t>(mVert));
    if (found == mSurface->pokePoints().end())
        return;
    for (const int32_t link : found->second)
        append(link);
}

// Floods outwards from the OrientLink's edge: an edge touching the vertex has its whole ring
// walked, and the edges before and after each ring link are queued. Edges that miss the vertex are
// dropped unexpanded, which keeps the flood local.
void VertStar::buildFromEdges(int32_t orientLink)
{
    const CorvexSurface& s = *mSurface;
    if (!isLiveLink(s, orientLink)) {
        assertFailed("The vertex's OrientLink is not a live link", __FILE__, __LINE__,
                     "cx4::VertStar::build", "isLiveLink(OrientLink)");
        return;
    }
    std::set<int32_t> visited;
    mini_vector<int32_t, 32> queue;
    auto enqueue = [&](int32_t edge) {
        if (visited.insert(edge).second)
            queue.push_back(edge);
    };
    enqueue(s.links()[static_cast<uint32_t>(orientLink)].Edge);
    const int64_t bound = walkBound(s);
    // The loop goes by index because enqueue grows the queue while it runs. visited keeps an edge
    // from being walked again, and with it its links from being listed twice.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int32_t edge = queue[next];
        const int32_t first = edgeOrNone(s, edge).Link;
        if (first == -1 || !edgeTouches(s, edge, mVert))
            continue;
        int32_t link = first;
        for (int64_t steps = 0;; ++steps) {
            const LinkData& data = linkOrNone(s, link);
            if (data.Vert == mVert)
                append(link);
            enqueue(linkOrNone(s, data.Prev).Edge);
            enqueue(linkOrNone(s, data.Next).Edge);
            link = data.Opp;
            if (link == first)
                break;
            // The step bound ends a ring that runs into a cycle without meeting first again; links
            // found so far stay in the list.
            if (!isLiveLink(s, link) || steps >= bound) {
                assertFailed("The ring of links along the edge does not close", __FILE__,
                             __LINE__, "cx4::VertStar::build", "Opp comes back to the Link");
                break;
            }
        }
    }
}

void VertStar::buildFromCompass()
{
    // The compass counted the ring; its links are taken by the compass's own step forward,
    // Opp(Prev(link)), without its compass arithmetic per link (built per edge notice).
    VertCompass compass(mSurface, mVert);
    const int32_t count = compass.getLinkCount();
    int32_t link = count > 0 ? compass.getLinkIndex() : -1;
    for (int32_t k = 0; k < count; ++k) {
        // In a triangle v, a, b the link from v to a has the Prev from b to v, whose Opp from v to
        // b starts the next face.
        if (k > 0) {
            // A link that vanished since the count stays put, as the compass keeps it.
            const int32_t next = linkOrNone(mSurface, linkOrNone(mSurface, link).Prev).Opp;
            if (isLiveLink(*mSurface, next))
                link = next;
        }
        mLinks.push_back(link);
    }
    // These links bypass append, so the valence is taken from the compass instead of being summed.
    mValence = compass.getCompassSize();
}

int32_t VertStar::getLinkIndex() const { return mPos < size() ? mLinks[mPos] : -1; }

int32_t VertStar::getFaceIndex() const { return linkOrNone(mSurface, getLinkIndex()).Face; }

int32_t VertStar::getValenceOffset() const
{
    return valenceOffset(linkOrNone(mSurface, getLinkIndex()));
}

VertStar& VertStar::operator++()
{
    // On an empty star mDone stays false until the first step, so a loop has to look at size() as
    // well.
    if (++mPos >= size()) {
        mPos = 0;
        mDone = true;
    }
    return *this;
}

void VertStar::restartAtCurrent()
{
    // The swap gives up the compass order: links {a, b, c, d} at position 2 become {c, b, a, d}.
    if (mPos >= 0 && mPos < size())
        std::swap(mLinks[mPos], mLinks[0]);
    mPos = 0;
    mDone = false;
}

void VertStar::rotateToFace(int32_t face)
{
    // Only the match moves to the front, by a swap with the first link. Without a match neither
    // the position nor mDone changes.
    for (int32_t i = 0; i < size(); ++i) {
        if (linkOrNone(mSurface, mLinks[i]).Face == face) {
            mPos = i;
            restartAtCurrent();
            return;
        }
    }
}

bool VertStar::containsFace(int32_t face) const
{
    for (const int32_t link : mLinks)
        if (linkOrNone(mSurface, link).Face == face)
            return true;
    return false;
}

void VertStar::collectFaces(std::set<int32_t>& out) const
{
    for (const int32_t link : mLinks)
        out.insert(linkOrNone(mSurface, link).Face);
}

void VertStar::collectEdges(std::set<int32_t>& out) const
{
    for (const int32_t link : mLinks) {
        const LinkData& data = linkOrNone(mSurface, link);
        // An edge whose links all run towards the vertex has no leaving link and is found only
        // through Prev; the set absorbs the duplicates.
        out.insert(linkOrNone(mSurface, data.Prev).Edge);
        out.insert(data.Edge);
    }
}

void VertStar::collectLinks(std::set<int32_t>& out) const
{
    out.insert(mLinks.begin(), mLinks.end());
}

void VertStar::appendLinks(std::vector<int32_t>& out) const
{
    out.insert(out.end(), mLinks.begin(), mLinks.end());
}

void facesRound(const CorvexSurface& surface, int32_t vert, std::vector<int32_t>& faces)
{
    // Emptied before the test so that a dead vertex leaves no old faces behind. The test itself
    // keeps the star's assertion from being raised. A face that has two links leaving the vertex
    // is listed twice.
    faces.clear();
    if (!isLiveVert(surface, vert))
        return;
    const VertStar star(&surface, vert);
    for (int32_t i = 0; i < star.size(); ++i) {
        const int32_t face = linkOrNone(surface, star.linkAt(i)).Face;
        if (face != -1)
            faces.push_back(face);
    }
}

std::vector<int32_t> facesRound(const CorvexSurface& surface, int32_t vert)
{
    std::vector<int32_t> faces;
    facesRound(surface, vert, faces);
    return faces;
}

bool isBorderVert(const CorvexSurface& surface, int32_t vert)
{
    // Liveness is not tested here: a dead vertex raises the star's assertion and then counts as
    // not on the border.
    const VertStar star(&surface, vert);
    for (int32_t i = 0; i < star.size(); ++i)
        if (linkOrNone(surface, star.linkAt(i)).Face < 0)
            return true;
    return false;
}

} // namespace cx4
