/*
 * Looks up members by name along a chain of class descriptors, and reads or calls them on objects
 * through the function pointers each member carries. A read first checks that the target's class
 * descends from the member's owner, then takes the unboxed integer or double function if there is
 * one and otherwise converts a boxed Value. Descriptors are compared by address, and a registry
 * guarded by a mutex maps class names to them.
 */
#include "ClassDescriptor.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "SystemLog.h"

namespace platform {

const char* resultKindName(ResultKind kind) {
    switch (kind) {
        case ResultKind::Object: return "object";
        case ResultKind::String: return "string";
        case ResultKind::Bool: return "bool";
        case ResultKind::Int32: return "int32";
        case ResultKind::UInt32: return "uint32";
        case ResultKind::Int64: return "int64";
        case ResultKind::UInt64: return "uint64";
        case ResultKind::Double: return "double";
        case ResultKind::Other: return "other";
        case ResultKind::Void: return "void";
    }
    return "?";
}

// The stored functions cast the target to the owner's class with static_cast, so this check has to
// pass before any of them runs.
bool Member::appliesTo(const Object& target) const { return target.classDescriptor().isSubclassOf(*m_owner); }

Value Member::valueFrom(const Object& target) const {
    // Methods have no m_boxed, so reading one as a getter answers null without running it.
    if (!m_boxed || !appliesTo(target)) return Value();
    return m_boxed(target);
}

bool Member::boolFrom(const Object& target) const {
    if (m_int) return appliesTo(target) && m_int(target) != 0;
    return valueFrom(target).boolValue();
}

int64_t Member::int64From(const Object& target) const {
    if (m_int) return appliesTo(target) ? m_int(target) : 0;
    return valueFrom(target).longLongValue();
}

uint64_t Member::uint64From(const Object& target) const {
    // Undoes the trip through int64_t for unsigned 64-bit results; a negative signed result wraps,
    // so -1 becomes 2^64 - 1.
    if (m_int) return appliesTo(target) ? static_cast<uint64_t>(m_int(target)) : 0;
    return valueFrom(target).unsignedLongLongValue();
}

double Member::doubleFrom(const Object& target) const {
    if (m_double) return appliesTo(target) ? m_double(target) : 0;
    if (m_int) {
        if (!appliesTo(target)) return 0;
        int64_t v = m_int(target);
        // m_int carries an unsigned 64-bit result as the same bits in a signed type. Without the
        // cast back, 2^63 would come out as -2^63.
        return m_kind == ResultKind::UInt64 ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v);
    }
    return valueFrom(target).doubleValue();
}

Value Member::perform(Object& target, std::span<const Value> args) const {
    if (!m_call || !appliesTo(target)) return Value();
    // The call reads m_arity slots whatever the caller passed, so missing arguments must exist as
    // null Values; extra ones are ignored.
    Value slots[kMaxArguments];
    for (size_t i = 0; i < m_arity && i < args.size(); ++i) slots[i] = args[i];
    return m_call(target, slots);
}

bool ClassDescriptor::isSubclassOf(const ClassDescriptor& other) const {
    for (const ClassDescriptor* c = this; c; c = c->m_superclass) {
        if (c == &other) return true;
    }
    return false;
}

const Member* ClassDescriptor::findMember(std::string_view name) const {
    for (const ClassDescriptor* c = this; c; c = c->m_superclass) {
        // The binary search relies on build() having sorted the members by name. Starting at the
        // class itself lets its member hide one of the same name in a superclass.
        auto it = std::lower_bound(c->m_members.begin(), c->m_members.end(), name,
                                   [](const Member& m, std::string_view n) { return std::string_view(m.name()) < n; });
        if (it != c->m_members.end() && it->name() == name) return &*it;
    }
    return nullptr;
}

const Member* ClassDescriptor::findGetter(std::string_view name) const {
    const Member* m = findMember(name);
    // The nearest member decides: a method that hides a superclass getter gives nullptr here, and
    // the search does not go on to the getter.
    return m && m->isGetter() ? m : nullptr;
}

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<std::string, const ClassDescriptor*> byName;
};

Registry& registry() {
    // Descriptors and their registry live for the whole process, like classes.
    static Registry* r = new Registry;
    // Created on the first call, so classes registered during program start find it ready whatever
    // the order of initialization between source files.
    return *r;
}

}  // namespace

void ClassDescriptor::registerClass(const ClassDescriptor* d) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // emplace leaves an existing entry untouched, which is how the first descriptor stays
    // registered.
    if (!r.byName.emplace(d->name(), d).second) {
        systemLogf("ClassDescriptor: class name \"%s\" registered twice; the first stays registered", d->name().c_str());
    }
}

const ClassDescriptor* ClassDescriptor::named(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byName.find(std::string(name));
    return it == r.byName.end() ? nullptr : it->second;
}

const ClassDescriptor& Object::staticClass() {
    // The local static makes build(), and with it the registration, run once even when threads
    // race to the first call. The null superclass ends every walk up the chain that reaches this
    // class.
    static const ClassDescriptor& d = ClassBuilder<Object>("Object", nullptr)
                                          .getter<&Object::description>("description")
                                          .getter<&Object::hash>("hash")
                                          .build();
    return d;
}

std::string addressText(const void* address) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", address);
    return buf;
}

std::string dynamicClassName(const Object& object) {
    const char* mangled = typeid(object).name();
    int status = 0;
    // The demangled name is allocated with malloc and must be released with free, which also
    // accepts the null of a failed call; the mangled name then stands in.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // Cuts through the last "::", so "platform::Photo" becomes "Photo".
    if (size_t p = name.rfind("::"); p != std::string::npos) name.erase(0, p + 2);
    return name;
}

std::string Object::description() const { return "<" + classDescriptor().name() + ": " + addressText(this) + ">"; }

bool Object::isKindOf(const ClassDescriptor& cls) const { return classDescriptor().isSubclassOf(cls); }
bool Object::isMemberOf(const ClassDescriptor& cls) const { return &classDescriptor() == &cls; }
bool Object::respondsTo(std::string_view name) const { return classDescriptor().respondsTo(name); }

}  // namespace platform
