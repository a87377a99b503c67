// The class of the record a note is attached to, albums and folders among them.

#include "QNNote.h"

#include "QNAlbum.h"
#include "QNFolder.h"
#include "QNMaster.h"
#include "QNVersion.h"

inline namespace RM31_ {

const platform::ClassDescriptor* QNNote::attachedToClass() const {
    switch (attachedToClassType()) {
        case kQNNoteAttachedToMaster: return &QNMaster::staticClass();
        case kQNNoteAttachedToVersion: return &QNVersion::staticClass();
        case kQNNoteAttachedToAlbum: return &QNAlbum::staticClass();
        case kQNNoteAttachedToFolder: return &QNFolder::staticClass();
        default: return nullptr;
    }
}

}  // namespace RM31_
