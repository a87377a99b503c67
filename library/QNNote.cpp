/*
 * Names the note tables, registers the note class with the getters that can be reached by key, and
 * packs a note into a dictionary. The packing reads through the locked getters one at a time, so a
 * note changed meanwhile can give a mix of old and new values.
 */
#include "QNNote.h"

#include "QNMaster.h"
#include "QNVersion.h"

inline namespace RM31_ {

const char* const QNNoteTableName = "QNNote";
const char* const QNNoteChangeTableName = "QNNoteChange";

const platform::ClassDescriptor& QNNote::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNNote>("QNNote", &QNModel::staticClass())
                                                    .getter<&QNNote::attachedToClassType>("attachedToClassType")
                                                    .getter<&QNNote::attachedToUuid>("attachedToUuid")
                                                    .getter<&QNNote::propertyKey>("propertyKey")
                                                    .getter<&QNNote::note>("note")
                                                    .getter<&QNNote::createDate>("createDate")
                                                    .build();
    return d;
}

platform::Value QNNote::infoDictionary() const {
    platform::Dictionary info;
    auto text = [&](const char* key, const std::optional<std::string>& v) {
        // Only a missing text is left out; an empty one is present and keeps its key.
        if (v) info.set(key, platform::Value(*v));
    };
    text("uuid", uuid());
    text("attachedToUuid", attachedToUuid());
    text("propertyKey", propertyKey());
    text("note", note());
    if (std::optional<platform::Data> d = data()) info.set("data", platform::Value(std::move(*d)));
    // createDate() gives nothing for a stored interval of 0, so such a note has no "createDate"
    // key.
    if (std::optional<platform::Date> date = createDate()) info.set("createDate", platform::Value(*date));
    return platform::Value(std::move(info));
}

}  // namespace RM31_
