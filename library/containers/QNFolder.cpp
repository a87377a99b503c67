#include "QNFolder.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNFolder::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNFolder>("QNFolder", &QNModel::staticClass())
            .getter<&QNFolder::folderType>("folderType")
            .getter<&QNFolder::name>("name")
            .getter<&QNFolder::parentFolderUuid>("parentFolderUuid")
            .getter<&QNFolder::implicitAlbumUuid>("implicitAlbumUuid")
            .getter<&QNFolder::posterVersionUuid>("posterVersionUuid")
            .getter<&QNFolder::automaticallyGenerateFullSizePreviews>("automaticallyGenerateFullSizePreviews")
            .getter<&QNFolder::versionCount>("versionCount")
            .getter<&QNFolder::folderPath>("folderPath")
            .getter<&QNFolder::createDate>("createDate")
            .getter<&QNFolder::isExpanded>("isExpanded")
            .getter<&QNFolder::isHidden>("isHidden")
            .getter<&QNFolder::isFavorite>("isFavorite")
            .getter<&QNFolder::isInTrash>("isInTrash")
            .getter<&QNFolder::isMagic>("isMagic")
            .getter<&QNFolder::colorLabelIndex>("colorLabelIndex")
            .getter<&QNFolder::sortAscending>("sortAscending")
            .getter<&QNFolder::sortKeyPath>("sortKeyPath")
            .getter<&QNFolder::needsVersionCountUpdate>("needsVersionCountUpdate")
            .build();
    return d;
}

}  // namespace RM31_
