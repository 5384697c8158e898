// Binary search over a sorted sequence of ACount elements, seen through ACompareAt(i): the
// comparison of element i with the key sought (below 0: the element sorts before the key).
// True with the key's position, or False with the position at which it would be inserted.
#pragma once

template<class TCompareAt>
bool FindSorted(int ACount, TCompareAt ACompareAt, int &APosition)
{
    int low = 0;
    int high = ACount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = ACompareAt(middle);
        if (c < 0) {
            low = middle + 1;
        } else if (c > 0) {
            high = middle - 1;
        } else {
            APosition = middle;
            return true;
        }
    }
    APosition = low;
    return false;
}
