// Detectors of the handhelds' PC software (the platform's handheld-software
// providers) and the sorted destination list built from them.
#include "launcher/Destinations.h"

#include "platform/io/HandheldSoftware.h"

#include <new>
#include <vector>

namespace launcher {

using foundation::String;
using platform::HandheldSoftware;

namespace {

// Builds the list of handhelds whose PC software is found on this machine. Each detector fills in
// a name and platform id and then reports whether the software is there; buildDestinations appends
// those that answer true and hands the list to sortDestinations. The sort works on a copy in
// vectors and writes the result back, so the list changes only once the order is known.
void fill(Destination& destination, const char* name, int32_t platformId)
{
    destination.displayName = String::fromCString(name);
    destination.displayName.setAnsiEncoding();
    destination.platformId = platformId;
}

// A-Z folded; a name that does not precede keeps its place (stability).
bool precedes(const Destination& a, const Destination& b)
{
    // Strictly less: for "Nokia" and "nokia" the comparison gives 0, so neither precedes the
    // other.
    String left(a.displayName);
    return left.compare(b.displayName, false, false) < 0;
}

// Sorts the half-open range from begin to end, using the same range of scratch, which must be at
// least as long as items. Three items split into one and two, and the sorted halves are then
// merged.
void mergeSort(std::vector<Destination>& items, std::vector<Destination>& scratch, size_t begin, size_t end)
{
    if (end - begin < 2)
        return;
    const size_t middle = begin + (end - begin) / 2;
    mergeSort(items, scratch, begin, middle);
    mergeSort(items, scratch, middle, end);
    size_t left = begin, right = middle, out = begin;
    // The right item is taken only when it strictly precedes the left one, so equal names keep
    // their order.
    while (left < middle && right < end)
        scratch[out++] = precedes(items[right], items[left]) ? items[right++] : items[left++];
    // At most one of these two loops has anything to copy, since the merge above stops when one
    // half runs out.
    while (left < middle)
        scratch[out++] = items[left++];
    while (right < end)
        scratch[out++] = items[right++];
    for (size_t i = begin; i < end; ++i)
        items[i] = scratch[i];
}

} // namespace

// Like the other detectors here, it fills destination even when the answer is false, so the result
// must be checked before the entry is used.
bool detectPalm(Destination& destination)
{
    fill(destination, "Palm OS", foundation::PLATFORM_PALM);
    return platform::handheldSoftwareInstalled(HandheldSoftware::Palm);
}

bool detectWindowsCe(Destination& destination)
{
    fill(destination, "Windows CE / PocketPC", foundation::PLATFORM_CE);
    return platform::handheldLibraryPresent("rapi.dll");
}

bool detectCasio(Destination& destination)
{
    fill(destination, "Casio BE", foundation::PLATFORM_CASIO);
    return platform::handheldLibraryPresent("pcladp.dll");
}

bool detectPsion(Destination& destination)
{
    fill(destination, "Psion (EPOC32 R3-R5)", foundation::PLATFORM_PSION);
    return platform::handheldSoftwareInstalled(HandheldSoftware::Psion);
}

bool detectNokia(Destination& destination)
{
    fill(destination, "Nokia", foundation::PLATFORM_NOKIA);
    return platform::handheldSoftwareInstalled(HandheldSoftware::Nokia);
}

bool detectPendra(Destination& destination)
{
    fill(destination, "Pendra", foundation::PLATFORM_PENDRA);
    return platform::handheldSoftwareInstalled(HandheldSoftware::Pendra);
}

bool sortDestinations(foundation::Storage<Destination>& list)
{
    try {
        std::vector<Destination> items;
        for (uint32_t i = 0; i < list.count(); ++i)
            items.push_back(*list.get(i));
        std::vector<Destination> scratch(items.size());
        mergeSort(items, scratch, 0, items.size());
        // The vectors are allocated and sorted before this point, so running out of memory there
        // leaves list as it was. A failed append below leaves it holding only the first items.
        if (!list.reset(static_cast<uint32_t>(items.size())))
            return false;
        for (const Destination& d : items)
            if (list.append(d) < 0)
                return false;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool buildDestinations(foundation::Storage<Destination>& list)
{
    using Detector = bool (*)(Destination&);
    static constexpr Detector detectors[] = {detectPalm, detectWindowsCe, detectCasio, detectPsion, detectNokia,
        detectPendra, detectQuilloxDesktop};
    if (!list.reset(0))
        return false;
    for (Detector detect : detectors) {
        // A fresh entry for each detector, so nothing carries over from one that answered false.
        Destination d;
        if (detect(d) && list.append(d) < 0)
            return false;
    }
    return sortDestinations(list);
}

} // namespace launcher
