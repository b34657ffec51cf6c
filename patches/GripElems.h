// Lays one grip's blending function over the faces as Elems: star grips from the star cache,
// other grips by the support walk (or, where the support meets a non-uniform face, through a
// star region), and sorts the faces reached into the lists the star machinery works on. The
// element rebuild calls it per grip.
#pragma once

#include "foundation/SortedVector.h"

#include <cstdint>
#include <vector>

namespace cx4 {

class CorvexSurface;
class FnGrip;
class Geometry;
class KnotVector;
struct GripPos;

// Empties the three lists, creates the grip's Elems and fills the lists: ringFaces touch a
// star vertex the grip reaches, regionFaces lie in such a star's neighbourhood without
// touching it, supportFaces are the rest of the support. A grip without a blending function
// (the empty knot vector) off the star-grip route gets no Elems and empty lists. A grip whose
// support walk meets a non-uniform face is laid over its star region as patches instead; beside
// a star, the faces the region leaves bare take the walk's pieces.
// walkedForRegion, when given, receives the faces where the walk's pieces stand in for the
// region's, for the star steps to correct: those of a grip joined to a star by a spoke shorter
// than both spokes across, or by one longer than a spoke across with the uneven faces off the
// star's ring, which keeps the walk, and those a grip's region hands to the walk; for a star's
// grip, the faces its sectors' regions hand to the star steps beside a spoke read apart.
// walkedBeforeStarFaces, when given, receives those of walkedForRegion whose region's reading
// goes in before the star faces' patches, which continue them: the faces along a spoke read
// apart that a grip at an uneven face's corner hands to the star steps unreached by its walk.
void buildGripElems(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& ringFaces,
                    sorted_vector<uint32_t>& regionFaces, sorted_vector<uint32_t>& supportFaces,
                    sorted_vector<uint32_t>* walkedForRegion = nullptr,
                    sorted_vector<uint32_t>* walkedBeforeStarFaces = nullptr);

// After the star steps, on the faces where the grip's walk stood in for its region: the faces of
// uneven sides take the region's pieces, and the others off the star add what the region's net
// reads beyond the grip's own knots (a long side in the next row or column), which the walk's
// plain pieces miss. A star's grip adds each sector's net excess over the sector's knots.
void layRegionExcessOnWalkedFaces(CorvexSurface& surface, uint32_t grip, const sorted_vector<uint32_t>& walked);

// The faces of regionFaces where the grip keeps its walk's plain pieces rather than the star
// steps' corrections: those of a grip joined to a star by a spoke whose spokes across start
// apart, off uneven faces itself, with an uneven side on a spoke, on faces of even sides off the
// star that meet uneven faces at corners only, where the star's grip and the grips at those
// corners keep the sector's plain reading. Under cap types 1 and 2, where the spokes start with
// more than two intervals, only while no spoke further round than those across is cut. Empty
// elsewhere, and round a star whose single cut spoke starts longer than the rest and runs by an
// uneven face.
sorted_vector<uint32_t> facesKeepingPlainPiecesBesideSectorRegion(CorvexSurface& surface, uint32_t grip,
                                                                  const sorted_vector<uint32_t>& regionFaces);

// Adds the faces round star vertices next to the grip's corner of its vertex's sectors
// (-1 for a faceless link round them).
void collectCompoundStarFaces(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& supportFaces);

// Moves the support faces in the neighbourhoods of the star vertices the grip reaches into
// regionFaces, and those touching such a star vertex on into ringFaces. False, lists
// untouched, when no face round the grip's vertex lies in a star neighbourhood.
bool classifyStarFaces(CorvexSurface& surface, uint32_t grip, sorted_vector<uint32_t>& supportFaces,
                       sorted_vector<uint32_t>& ringFaces, sorted_vector<uint32_t>& regionFaces);

// Whether pos is a place of the vertex's compound grip (the vertex's own place without one).
bool isCompoundPos(const FnGrip& grips, int32_t vert, const GripPos& pos);
// Adds the faces of the links round the vertex (-1 for a faceless link).
void insertFacesAround(const CorvexSurface& surface, int32_t vert, sorted_vector<uint32_t>& out);

// Whether the vertex is joined to a star by a spoke whose first interval is shorter than both
// spokes straight across, or with orAsLong no longer than either.
bool besideStarOnShorterSpoke(const CorvexSurface& surface, int32_t vert, bool orAsLong = false);
// Whether the vertex is joined by such a shorter spoke to a star with a face of uneven sides at a
// corner of it or of a vertex next to it.
bool besideStarOnShorterSpokeNearUnevenFaces(const CorvexSurface& surface, int32_t vert);
// Whether the vertex is joined to a star by a spoke longer than a spoke across, and no face of
// uneven sides has a corner at that star or at a vertex next to it.
bool besideStarOnLongerSpokeOffUnevenFaces(const CorvexSurface& surface, int32_t vert);
// Whether the star's spokes start with different intervals (a knot line cut one's first edge).
bool starSpokesStartApart(const CorvexSurface& surface, int32_t star);
// Whether a corner of the face is a corner of a face with uneven sides: only there may a
// region's cells on the face be distorted.
bool touchesUnevenFace(const CorvexSurface& surface, uint32_t face);
// Whether a side of the face runs along a spoke of the star whose two spokes straight across
// start with different intervals.
bool alongSpokeWithSpokesAcrossApart(const CorvexSurface& surface, uint32_t face, int32_t star);
// The knots over which a star grip's sector left of the link leaving the star reads its net's
// excess: S along the link's spoke, T along the spoke before it in the face.
KnotVector starSectorExcessKnots(const CorvexSurface& surface, int32_t out);
// The star's link out along the single spoke that starts with another interval than the rest;
// -1 if none (or round a star of valence 3, where two spokes are the rest).
int32_t singleCutSpoke(const CorvexSurface& surface, int32_t star);
// Whether a single spoke of the star starts with another interval than the rest (a knot line
// cut its first edge, and no other spoke's).
bool singleSpokeStartsApart(const CorvexSurface& surface, int32_t star);
// Whether the star's single cut spoke starts longer than the rest.
bool singleSpokeLongerThanTheRest(const CorvexSurface& surface, int32_t star);
// Whether, once spokes across the star start apart, the star's grip leaves its faces of even
// sides beside the uneven faces to the star steps rather than its sectors' regions.
bool evenFacesBesideUnevenTakeStarSteps(const CorvexSurface& surface, int32_t star);
// The star face beside the spoke (an edge at the star, its other end regular) towards the longer
// of the two spokes straight across; -1 where they start alike.
int32_t starFaceTowardsLongerSpokeAcross(const CorvexSurface& surface, int32_t star, int32_t spoke);

// The vertices of the star's spoke leaving along the link, walked straight on from the star
// over regular vertices: the star's regions reach two faces out, and a cut edge adds a step.
std::vector<int32_t> spokeVerts(const CorvexSurface& surface, int32_t out);
// The same with the star itself, which ends every side along the spoke at the star.
std::vector<int32_t> spokeVertsWithStar(const CorvexSurface& surface, int32_t star, int32_t out);
// Whether both ends of a side lie on that spoke (from spokeVertsWithStar).
bool sideOnSpoke(const std::vector<int32_t>& spoke, int32_t a, int32_t b);

// Whether the star cache holds the vertex's neighbourhood; pending entries are settled first.
bool isStarVertCached(Geometry& surface, uint32_t vert);
// Whether a vertex of the face is a star vertex of the cache; pending entries settled first.
bool faceTouchesStarVert(Geometry& surface, uint32_t face);

} // namespace cx4
