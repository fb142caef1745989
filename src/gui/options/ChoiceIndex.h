#pragma once

// The entry a stored choice selects among nCount entries: the value itself, or the first entry
// (the default) for a value the program never writes.
constexpr int ChoiceIndex(int nValue, int nCount) {
    return nValue >= 0 && nValue < nCount ? nValue : 0;
}
