#include "QNMaster.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNMaster::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNMaster>("QNMaster", &QNModel::staticClass())
            .getter<&QNMaster::name>("name")
            .getter<&QNMaster::projectUuid>("projectUuid")
            .getter<&QNMaster::importGroupUuid>("importGroupUuid")
            .getter<&QNMaster::fileVolumeUuid>("fileVolumeUuid")
            .getter<&QNMaster::fileName>("fileName")
            .getter<&QNMaster::type>("type")
            .getter<&QNMaster::subtype>("subtype")
            .getter<&QNMaster::fileIsReference>("fileIsReference")
            .getter<&QNMaster::isExternallyEditable>("isExternallyEditable")
            .getter<&QNMaster::isTrulyRaw>("isTrulyRaw")
            .getter<&QNMaster::isMissing>("isMissing")
            .getter<&QNMaster::hasAttachments>("hasAttachments")
            .getter<&QNMaster::hasNotes>("hasNotes")
            .getter<&QNMaster::imagePath>("imagePath")
            .getter<&QNMaster::fileSize>("fileSize")
            .getter<&QNMaster::duration>("duration")
            .getter<&QNMaster::isInTrash>("isInTrash")
            .getter<&QNMaster::faceDetectionState>("faceDetectionState")
            .getter<&QNMaster::fileAliasData>("fileAliasData")
            .build();
    return d;
}

}  // namespace RM31_
