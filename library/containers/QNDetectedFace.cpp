#include "QNDetectedFace.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNDetectedFace::staticClass() {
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

}  // namespace RM31_
