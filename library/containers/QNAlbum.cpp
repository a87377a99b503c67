#include "QNAlbum.h"

#include "ClassDescriptor.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNAlbum::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNAlbum>("QNAlbum", &QNModel::staticClass())
            .getter<&QNAlbum::albumType>("albumType")
            .getter<&QNAlbum::albumSubclass>("albumSubclass")
            .getter<&QNAlbum::serviceName>("serviceName")
            .getter<&QNAlbum::serviceAccountName>("serviceAccountName")
            .getter<&QNAlbum::serviceFullName>("serviceFullName")
            .getter<&QNAlbum::name>("name")
            .getter<&QNAlbum::folderUuid>("folderUuid")
            .getter<&QNAlbum::queryFolderUuid>("queryFolderUuid")
            .getter<&QNAlbum::posterVersionUuid>("posterVersionUuid")
            .getter<&QNAlbum::selectedTrackPathUuid>("selectedTrackPathUuid")
            .getter<&QNAlbum::sortKeyPath>("sortKeyPath")
            .getter<&QNAlbum::sortAscending>("sortAscending")
            .getter<&QNAlbum::customSortAvailable>("customSortAvailable")
            .getter<&QNAlbum::versionCount>("versionCount")
            .getter<&QNAlbum::createDate>("createDate")
            .getter<&QNAlbum::isFavorite>("isFavorite")
            .getter<&QNAlbum::isInTrash>("isInTrash")
            .getter<&QNAlbum::isHidden>("isHidden")
            .getter<&QNAlbum::isMagic>("isMagic")
            .getter<&QNAlbum::publishSyncNeeded>("publishSyncNeeded")
            .getter<&QNAlbum::colorLabelIndex>("colorLabelIndex")
            .getter<&QNAlbum::filterData>("filterData")
            .getter<&QNAlbum::queryData>("queryData")
            .getter<&QNAlbum::viewData>("viewData")
            .getter<&QNAlbum::selectedVersionIds>("selectedVersionIds")
            .getter<&QNAlbum::needsVersionCountUpdate>("needsVersionCountUpdate")
            .build();
    return d;
}

}  // namespace RM31_
