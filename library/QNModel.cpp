/*
 * Registers the record base class under ZbUuidModel and supplies the shared boxed values, together
 * with a prefetch fallback that only logs a warning.
 */
#include "QNModel.h"

#include "ClassDescriptor.h"
#include "SystemLog.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNModel::staticClass() {
    static const platform::ClassDescriptor& d = platform::ClassBuilder<QNModel>("QNModel", &ZbUuidModel::staticClass()).build();
    return d;
}

void QNModel::prefetchRelationshipsForObjects(const platform::ValueSet&, const platform::Array&, const char* receivingClass) {
    // A static method cannot tell which class it was called through, so the caller passes the name
    // for the log.
    platform::systemLog(std::string("Warning +[") + receivingClass + " prefetchRelationships:forObjects:] called, but it is not overridden");
}

const platform::Value& QNModel::trueValue() {
    // Held by a pointer that is never deleted, so the reference stays valid even for code that
    // runs during static destruction at exit.
    static const platform::Value* v = new platform::Value(true);
    return *v;
}

const platform::Value& QNModel::falseValue() {
    static const platform::Value* v = new platform::Value(false);
    return *v;
}

const platform::Value& QNModel::nullValue() {
    static const platform::Value* v = new platform::Value();
    return *v;
}

}  // namespace RM31_
