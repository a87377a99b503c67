/*
 * Registers the face record's getters under text names and derives three things from its stored
 * values: the person it belongs to, the upright box around its corners and a descriptive text
 * line. None of these results is kept; each call reads the record's current values through its
 * getters, and the person look-up also asks the database. The values arrive through the cache
 * setters that QNDetectedFaceEntity binds to the table's columns.
 */
#include "QNDetectedFace.h"

#include <algorithm>

#include "ClassDescriptor.h"
#include "Format.h"
#include "QNFaceName.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNDetectedFace::staticClass() {
    // Built on the first call and shared by later ones, as a function-local static is initialised
    // once. The text names equal the column names in QNDetectedFaceEntity, so a renamed column
    // needs the same change here.
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNDetectedFace>("QNDetectedFace", &QNModel::staticClass())
            .getter<&QNDetectedFace::masterUuid>("masterUuid")
            .getter<&QNDetectedFace::altMasterUuid>("altMasterUuid")
            .getter<&QNDetectedFace::faceKey>("faceKey")
            .getter<&QNDetectedFace::correlatedFaceKey>("correlatedFaceKey")
            .getter<&QNDetectedFace::ownerServiceKey>("ownerServiceKey")
            .getter<&QNDetectedFace::faceIndex>("faceIndex")
            .getter<&QNDetectedFace::width>("width")
            .getter<&QNDetectedFace::height>("height")
            .getter<&QNDetectedFace::topLeftX>("topLeftX")
            .getter<&QNDetectedFace::topLeftY>("topLeftY")
            .getter<&QNDetectedFace::topRightX>("topRightX")
            .getter<&QNDetectedFace::topRightY>("topRightY")
            .getter<&QNDetectedFace::bottomLeftX>("bottomLeftX")
            .getter<&QNDetectedFace::bottomLeftY>("bottomLeftY")
            .getter<&QNDetectedFace::bottomRightX>("bottomRightX")
            .getter<&QNDetectedFace::bottomRightY>("bottomRightY")
            .getter<&QNDetectedFace::confidence>("confidence")
            .getter<&QNDetectedFace::sharpness>("sharpness")
            .getter<&QNDetectedFace::exposureValue>("exposureValue")
            .getter<&QNDetectedFace::rejected>("rejected")
            .getter<&QNDetectedFace::faceCount>("faceCount")
            .getter<&QNDetectedFace::ignore>("ignore")
            .getter<&QNDetectedFace::faceFlags>("faceFlags")
            .getter<&QNDetectedFace::hasFaceTile>("hasFaceTile")
            .getter<&QNDetectedFace::tileFacePosition>("tileFacePosition")
            .getter<&QNDetectedFace::faceAngle>("faceAngle")
            .getter<&QNDetectedFace::faceDirectionAngle>("faceDirectionAngle")
            .getter<&QNDetectedFace::faceSkinScore>("faceSkinScore")
            .getter<&QNDetectedFace::skippedInUnnamedFaces>("skippedInUnnamedFaces")
            .build();
    return d;
}

std::shared_ptr<QNFaceName> QNDetectedFace::faceName() const {
    const platform::Value key = faceKey();
    // Without a key there is nobody to look up, so the query is skipped. Should several rows share
    // the key, one of them is returned.
    if (key.isNull()) return nullptr;
    return std::dynamic_pointer_cast<QNFaceName>(QNFaceName::anyModelFromDatabaseWhere(database(), std::string("faceKey=?"), key));
}

platform::Rect QNDetectedFace::detectedFaceUnitCropRect() const {
    const double xs[] = {topLeftX(), topRightX(), bottomLeftX(), bottomRightX()};
    const double ys[] = {topLeftY(), topRightY(), bottomLeftY(), bottomRightY()};
    // In a tilted face no single corner need be the smallest in both directions, so all four are
    // compared per axis. With x values 0.2, 0.5, 0.3, 0.6 and y values 0.7, 0.8, 0.4, 0.5 the
    // result is origin (0.2, 0.4), width 0.4, height 0.4.
    const double x = *std::min_element(std::begin(xs), std::end(xs));
    const double y = *std::min_element(std::begin(ys), std::end(ys));
    return platform::Rect{x, y, *std::max_element(std::begin(xs), std::end(xs)) - x, *std::max_element(std::begin(ys), std::end(ys)) - y};
}

std::string QNDetectedFace::description() const {
    // A null key prints as 0, so it looks the same as a stored 0; a confidence of 0.876 prints as
    // 0.88.
    const platform::Value key = faceKey(), correlated = correlatedFaceKey();
    return QNModel::description() +
           platform::stringWithFormat(" faceKey = %d, correlatedFaceKey = %d, confidence = %0.2f",
                                      platform::Array{platform::Value(static_cast<int>(key.isNull() ? 0 : key.longLongValue())),
                                                      platform::Value(static_cast<int>(correlated.isNull() ? 0 : correlated.longLongValue())),
                                                      platform::Value(confidence())});
}

}  // namespace RM31_
