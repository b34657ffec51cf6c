// The block of extra grips round a star vertex: spoke lengths, sector end offsets and the grip
// entries of every sector, packed in one int array. The odd-grip map stores one per vertex; the
// grip edit records keep old and new ones for undo.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace cx4 {

// Data = Valence spoke lengths, Valence end offsets (SpokeEndI), then the grip entries of
// sector 0, 1, ... (-1 = empty position). Sector s holds SpokeLengths[s] x
// (SpokeLengths[s+1] + 1) entries. Empty (Valence 0) means "no compound grip".
struct CompoundGrip {
    int32_t Valence = 0;
    std::vector<int32_t> Data;

    // Rebuilds the layout for the given spoke lengths with every grip entry -1. Stays empty
    // when there are no spokes or every sector is empty. The caller bounds the lengths: the
    // data length must fit an int32.
    void assign(const std::vector<int32_t>& spokeLengths);
    void clear();

    // SpokeEndI[Valence-1]; 0 when empty.
    int32_t dataLength() const { return Valence == 0 ? 0 : Data[2 * Valence - 1]; }
    int32_t gripCount() const { return Valence == 0 ? 0 : dataLength() - 2 * Valence; }
    int32_t spokeLength(int32_t spoke) const { return Data[spoke]; }
    int32_t spokeEnd(int32_t sector) const { return Data[Valence + sector]; }
    // The J values of sector s: SpokeLengths[s+1] + 1.
    int32_t columnCount(int32_t sector) const
    {
        return Valence == 0 ? 0 : spokeLength((sector + 1) % Valence) + 1;
    }
    // Entry index (counted from the first grip entry) of position (i + 1, j) of sector s.
    int32_t entryIndex(int32_t sector, int32_t i, int32_t j) const
    {
        return i + j * spokeLength(sector) + (sector == 0 ? 0 : spokeEnd(sector - 1) - 2 * Valence);
    }
    // The entry at the far corner (SpokeLengths[s], SpokeLengths[s+1]) of sector s; -1 for a
    // sector without grips.
    int32_t farCorner(int32_t sector) const
    {
        return spokeLength(sector) == 0 ? -1 : Data[spokeEnd(sector) - 1];
    }
    // Sector and (i, j) of entry e (below gripCount); returns j.
    int32_t locate(int32_t entry, int32_t& sector, int32_t& i, int32_t& j) const;
    // Whether (i + 1, j) is a position of sector s.
    bool isValidEntry(int32_t sector, int32_t i, int32_t j) const
    {
        return sector >= 0 && sector < Valence && i >= 0 && j >= 0 && i < spokeLength(sector) &&
               j < columnCount(sector);
    }
    // Entry e counted from the first grip entry.
    int32_t getGrip(int32_t entry) const { return Data[2 * Valence + entry]; }
    void setGrip(int32_t entry, int32_t grip) { Data[2 * Valence + entry] = grip; }
    bool containsGrip(int32_t grip) const;

    // "CompoundGrip( Valence=3 SpokeLengths={1, 1, 1} SpokeEndI={8, 10, 12} Grips={...} )"
    void print(std::ostream& os) const;

    friend bool operator==(const CompoundGrip& a, const CompoundGrip& b);
};

// The shared empty compound grip that lookups without one answer.
const CompoundGrip& emptyCompoundGrip();

// The number of grip entries that spoke lengths give (the sum over sectors of
// L[s] x (L[s+1] + 1)), in 64 bits so that readers can bound it before allocating.
int64_t compoundGripEntryCount(const std::vector<int32_t>& spokeLengths);

} // namespace cx4
