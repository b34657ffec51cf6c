/*
 * Builds, searches, prints and compares the packed layout of a compound grip. assign fixes the
 * spoke lengths and end offsets on which locate, containsGrip and the printing rely, so it must
 * run before entries are set. The end offsets count from the start of the array, whereas entry
 * numbers start after the 2 * Valence header values.
 */
#include "grips/CompoundGrip.h"

#include <algorithm>
#include <ostream>

namespace cx4 {

int64_t compoundGripEntryCount(const std::vector<int32_t>& spokeLengths)
{
    const size_t n = spokeLengths.size();
    int64_t total = 0;
    // The last spoke pairs with the first. Lengths {1, 1, 1} give 3 x 1 x 2 = 6 entries.
    for (size_t s = 0; s < n; ++s)
        total += int64_t{spokeLengths[s]} * (int64_t{spokeLengths[(s + 1) % n]} + 1);
    return total;
}

void CompoundGrip::assign(const std::vector<int32_t>& spokeLengths)
{
    clear();
    const int32_t n = static_cast<int32_t>(spokeLengths.size());
    if (n == 0 || compoundGripEntryCount(spokeLengths) == 0)
        return;
    Valence = n;
    Data.assign(spokeLengths.begin(), spokeLengths.end());
    // Starting at the header size makes the offsets absolute: {1, 1, 1} gives 8, 10, 12.
    int32_t end = 2 * n;
    for (int32_t s = 0; s < n; ++s) {
        end += spokeLengths[s] * (spokeLengths[(s + 1) % n] + 1);
        Data.push_back(end);
    }
    Data.resize(static_cast<size_t>(end), -1);
}

void CompoundGrip::clear()
{
    Valence = 0;
    Data.clear();
    Data.shrink_to_fit();
}

const CompoundGrip& emptyCompoundGrip()
{
    static const CompoundGrip empty;
    return empty;
}

int32_t CompoundGrip::locate(int32_t entry, int32_t& sector, int32_t& i, int32_t& j) const
{
    sector = 0;
    // The test with >= also steps over empty sectors. For {1, 1, 1}, entry 3 becomes 9, passes end
    // 8 and stays below 10: sector 1, k = 1, i = 0, j = 1.
    while (sector + 1 < Valence && entry + 2 * Valence >= spokeEnd(sector))
        ++sector;
    const int32_t k = entry - (sector == 0 ? 0 : spokeEnd(sector - 1) - 2 * Valence);
    const int32_t length = spokeLength(sector);
    i = length == 0 ? 0 : k % length;
    j = length == 0 ? 0 : k / length;
    return j;
}

bool CompoundGrip::containsGrip(int32_t grip) const
{
    if (gripCount() == 0)
        return false;
    // The search skips the header, where a length or offset could equal the grip number.
    return std::find(Data.begin() + 2 * Valence, Data.begin() + dataLength(), grip) !=
           Data.begin() + dataLength();
}

void CompoundGrip::print(std::ostream& os) const
{
    os << "CompoundGrip( Valence=" << Valence;
    if (Valence != 0) {
        const auto list = [&](int32_t from, int32_t to) {
            for (int32_t i = from; i < to; ++i)
                os << (i == from ? "" : ", ") << Data[i];
        };
        os << " SpokeLengths={";
        list(0, Valence);
        os << "} SpokeEndI={";
        list(Valence, 2 * Valence);
        os << "} Grips={";
        list(2 * Valence, dataLength());
        os << "}";
    }
    os << " )";
}

bool operator==(const CompoundGrip& a, const CompoundGrip& b)
{
    if (a.Valence != b.Valence || a.dataLength() != b.dataLength())
        return false;
    return std::equal(a.Data.begin(), a.Data.begin() + a.dataLength(), b.Data.begin());
}

} // namespace cx4
