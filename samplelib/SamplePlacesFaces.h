#pragma once
// The places and faces of a sample library: the place rows and their names,
// the versions' links to them, the people and their detected faces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SampleRandom.h"

inline namespace RM31_ {

class SampleRow;
class SampleTable;

void addSamplePlaces(std::vector<SampleRow>& places, std::vector<SampleRow>& names, SampleRng& rng, double date);
void addSamplePlaceLinks(SampleTable& links, uint64_t versions);
void addSampleFaceNames(std::vector<SampleRow>& names, SampleRng& rng, const SampleUuidList& versionUuids);
void addSampleDetectedFaces(SampleTable& detected, SampleTable& contents, SampleRng& rng, size_t masters,
                            const std::function<std::string(size_t)>& masterUuid);

}  // namespace RM31_
