#pragma once
// Class descriptors: the run-time stand-in for class objects. Each class that
// other code reaches by name (getters read through selectors and key paths,
// methods performed by name, class-side hooks, look-up by class name) builds
// one immutable descriptor, once, and answers it from classDescriptor().
//
//   class Photo : public platform::Object {
//   public:
//       PLATFORM_DECLARE_CLASS()
//       int64_t rating() const;
//       const std::string& name() const;
//   };
//   const platform::ClassDescriptor& Photo::staticClass() {
//       static const platform::ClassDescriptor& d =
//           platform::ClassBuilder<Photo>("Photo", &platform::Object::staticClass())
//               .getter<&Photo::rating>("rating")
//               .getter<&Photo::name>("name")
//               .build();
//       return d;
//   }

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "Value.h"

namespace platform {

// What a member answers. Getters read by selectors must be Object, String,
// Bool or one of the 32/64-bit integer kinds; Double and Other are readable by
// key-value lookup but not by the selectors.
enum class ResultKind : uint8_t {
    Object,  // any Value: values, dates, collections, optionals, object references
    String,
    Bool,    // bool, or a single signed byte
    Int32,
    UInt32,
    Int64,
    UInt64,
    Double,  // float or double
    Other,   // 16-bit and unsigned-byte integers, long double
    Void,    // methods only
};
const char* resultKindName(ResultKind kind);
constexpr bool isIntegerKind(ResultKind k) {
    return k == ResultKind::Int32 || k == ResultKind::UInt32 || k == ResultKind::Int64 || k == ResultKind::UInt64;
}

class ClassDescriptor;
template <class T>
class ClassBuilder;

// A getter (no arguments, a result) or a method (0 to 4 Value arguments).
// Calls check that the target is a kind of the member's owner class: another
// target answers null, false or 0 and runs nothing.
class Member {
public:
    static constexpr unsigned kMaxArguments = 4;

    const std::string& name() const { return m_name; }
    ResultKind kind() const { return m_kind; }
    unsigned arity() const { return m_arity; }
    const ClassDescriptor& owner() const { return *m_owner; }
    bool isGetter() const { return m_arity == 0 && m_kind != ResultKind::Void; }
    bool appliesTo(const Object& target) const;

    // Getter reads. valueFrom boxes the result in its own kind (an unsigned
    // 64-bit result stays unsigned). The typed reads convert as Value does;
    // integer kinds are sign- or zero-extended to 64 bits.
    Value valueFrom(const Object& target) const;
    bool boolFrom(const Object& target) const;
    int64_t int64From(const Object& target) const;
    uint64_t uint64From(const Object& target) const;
    double doubleFrom(const Object& target) const;

    // Runs any member with the first arity() arguments (missing ones are null).
    // Void answers null, Bool a boxed bool.
    Value perform(Object& target, std::span<const Value> args = {}) const;

private:
    template <class T>
    friend class ClassBuilder;
    friend class ClassDescriptor;

    using BoxedFn = Value (*)(const Object&);
    using IntFn = int64_t (*)(const Object&);
    using DoubleFn = double (*)(const Object&);
    using CallFn = Value (*)(Object&, const Value* args);

    std::string m_name;
    ResultKind m_kind = ResultKind::Object;
    unsigned m_arity = 0;
    const ClassDescriptor* m_owner = nullptr;
    BoxedFn m_boxed = nullptr;    // getters
    IntFn m_int = nullptr;        // Bool and integer getters
    DoubleFn m_double = nullptr;  // Double getters
    CallFn m_call = nullptr;      // every member
};

class ClassDescriptor {
public:
    ClassDescriptor(const ClassDescriptor&) = delete;
    ClassDescriptor& operator=(const ClassDescriptor&) = delete;

    const std::string& name() const { return m_name; }
    const ClassDescriptor* superclass() const { return m_superclass; }
    // Reflexive: a class is a subclass of itself.
    bool isSubclassOf(const ClassDescriptor& other) const;

    // The class's own members first, then its superclasses'; nullptr when none.
    const Member* findMember(std::string_view name) const;
    // A member that takes no arguments and answers a result.
    const Member* findGetter(std::string_view name) const;
    bool respondsTo(std::string_view name) const { return findMember(name) != nullptr; }
    // Members declared by this class itself, sorted by name.
    const std::vector<Member>& ownMembers() const { return m_members; }

    // A class-side function registered under a name by this class or a
    // superclass; nullptr when missing or registered with another signature.
    template <class Fn>
    Fn* findClassHook(std::string_view name) const {
        static_assert(std::is_function_v<Fn>, "findClassHook<R(Args...)>");
        for (const ClassDescriptor* c = this; c; c = c->m_superclass) {
            for (const Hook& h : c->m_hooks) {
                if (h.name == name) return h.type == std::type_index(typeid(Fn*)) ? reinterpret_cast<Fn*>(h.fn) : nullptr;
            }
        }
        return nullptr;
    }

    // The registry of built descriptors by class name (thread-safe).
    static const ClassDescriptor* named(std::string_view name);

private:
    template <class T>
    friend class ClassBuilder;
    struct Hook {
        std::string name;
        std::type_index type;
        void (*fn)();
    };

    ClassDescriptor(std::string name, const ClassDescriptor* superclass) : m_name(std::move(name)), m_superclass(superclass) {}
    static void registerClass(const ClassDescriptor* d);

    std::string m_name;
    const ClassDescriptor* m_superclass;
    std::vector<Member> m_members;  // sorted by name once built
    std::vector<Hook> m_hooks;
};

// Pieces of descriptions. The address as "%p" prints it ("0x55d0c0ffee00").
std::string addressText(const void* address);
// The C++ name of the object's dynamic class without its namespaces, for the
// descriptions of classes whose subclasses need not have descriptors.
std::string dynamicClassName(const Object& object);

namespace detail {

template <class R>
constexpr bool kAlwaysFalse = false;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class R>
constexpr ResultKind resultKindOf() {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<D>) return ResultKind::Void;
    else if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, signed char> || std::is_same_v<D, char>) return ResultKind::Bool;
    else if constexpr (std::is_enum_v<D>) return resultKindOf<std::underlying_type_t<D>>();
    else if constexpr (std::is_integral_v<D> && sizeof(D) == 4) return std::is_signed_v<D> ? ResultKind::Int32 : ResultKind::UInt32;
    else if constexpr (std::is_integral_v<D> && sizeof(D) == 8) return std::is_signed_v<D> ? ResultKind::Int64 : ResultKind::UInt64;
    else if constexpr (std::is_integral_v<D>) return ResultKind::Other;
    else if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) return ResultKind::Double;
    else if constexpr (std::is_same_v<D, long double>) return ResultKind::Other;
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> || std::is_same_v<D, const char*>) return ResultKind::String;
    else return ResultKind::Object;
}

// Boxes a getter or method result as a Value.
template <class R>
Value box(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, bool>) return Value(static_cast<bool>(r));
    else if constexpr (std::is_enum_v<D>) return box(static_cast<std::underlying_type_t<D>>(r));
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) return Value(static_cast<long long>(r));
    else if constexpr (std::is_integral_v<D>) return sizeof(D) == 8 ? Value(static_cast<unsigned long long>(r)) : Value(static_cast<long long>(r));
    else if constexpr (std::is_floating_point_v<D>) return Value(static_cast<double>(r));
    else if constexpr (std::is_same_v<D, const char*>) return r ? Value(r) : Value();
    else if constexpr (IsOptional<D>::value) return r ? box(*std::forward<R>(r)) : Value();
    else if constexpr (std::is_constructible_v<Value, R>) return Value(std::forward<R>(r));
    else static_assert(kAlwaysFalse<R>, "result type cannot be boxed as a Value");
}

template <class R>
int64_t asInt64(const R& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_enum_v<D>) return static_cast<int64_t>(static_cast<std::underlying_type_t<D>>(r));
    else return static_cast<int64_t>(r);  // sign- or zero-extends by the type's signedness
}

template <class F>
constexpr void checkCallable() {
    static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>,
                  "pass a member pointer as a template argument, or a lambda without captures");
}

template <class Tuple>
struct AllValues;
template <class... A>
struct AllValues<std::tuple<A...>> : std::bool_constant<(std::is_same_v<std::remove_cvref_t<A>, Value> && ...)> {};

template <class F>
struct CallableArgs;
template <class R, class C, class... A>
struct CallableArgs<R (C::*)(A...)> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct CallableArgs<R (C::*)(A...) const> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct CallableArgs<R (C::*)(A...) noexcept> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct CallableArgs<R (C::*)(A...) const noexcept> { using type = std::tuple<A...>; };

// Arguments after the target: for a member function pointer its parameters;
// for a lambda the parameters of its call operator after the first.
template <class F>
struct MethodArgs {
    template <class Tuple>
    struct DropFirst;
    template <class First, class... Rest>
    struct DropFirst<std::tuple<First, Rest...>> { using type = std::tuple<Rest...>; };
    using type = typename DropFirst<typename CallableArgs<decltype(&F::operator())>::type>::type;
};
template <class R, class C, class... A>
struct MethodArgs<R (C::*)(A...)> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct MethodArgs<R (C::*)(A...) const> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct MethodArgs<R (C::*)(A...) noexcept> { using type = std::tuple<A...>; };
template <class R, class C, class... A>
struct MethodArgs<R (C::*)(A...) const noexcept> { using type = std::tuple<A...>; };

}  // namespace detail

// Builds the descriptor of class T (a platform::Object subclass). Call build()
// once, from T's staticClass(), and keep the reference it answers.
template <class T>
class ClassBuilder {
public:
    ClassBuilder(std::string name, const ClassDescriptor* superclass)
        : m_descriptor(new ClassDescriptor(std::move(name), superclass)) {
        static_assert(std::is_base_of_v<Object, T>, "described classes derive from platform::Object");
    }
    ClassBuilder(const ClassBuilder&) = delete;
    ClassBuilder& operator=(const ClassBuilder&) = delete;

    // A getter from a const member function or data member of T (or a base of T).
    template <auto G>
    ClassBuilder& getter(std::string name) {
        using R = std::invoke_result_t<decltype(G), const T&>;
        return addGetter<R>(std::move(name), [](const T& t) -> decltype(auto) { return std::invoke(G, t); });
    }
    // A getter from a lambda without captures taking const T&.
    template <class F>
    ClassBuilder& getter(std::string name, F) {
        detail::checkCallable<F>();
        using R = std::invoke_result_t<F, const T&>;
        return addGetter<R>(std::move(name), F{});
    }

    // A method from a member function of T taking 0 to 4 Values.
    template <auto M>
    ClassBuilder& method(std::string name) {
        using Args = typename detail::MethodArgs<decltype(M)>::type;
        return addMethod<Args>(std::move(name), [](T& t, auto&&... a) -> decltype(auto) { return std::invoke(M, t, a...); });
    }
    // A method from a lambda without captures taking T& and 0 to 4 Values.
    template <class F>
    ClassBuilder& method(std::string name, F) {
        detail::checkCallable<F>();
        using Args = typename detail::MethodArgs<F>::type;
        return addMethod<Args>(std::move(name), F{});
    }

    // A class-side function, found by subclasses too (see findClassHook).
    template <class Fn>
    ClassBuilder& classHook(std::string name, Fn* fn) {
        static_assert(std::is_function_v<Fn>, "class hooks are plain functions");
        for (auto& h : m_descriptor->m_hooks) {
            if (h.name == name) {
                h = {std::move(name), std::type_index(typeid(Fn*)), reinterpret_cast<void (*)()>(fn)};
                return *this;
            }
        }
        m_descriptor->m_hooks.push_back({std::move(name), std::type_index(typeid(Fn*)), reinterpret_cast<void (*)()>(fn)});
        return *this;
    }

    // Freezes the descriptor and enters it in the registry by name. The
    // descriptor lives as long as the process.
    const ClassDescriptor& build() {
        ClassDescriptor* d = m_descriptor;
        std::stable_sort(d->m_members.begin(), d->m_members.end(), [](const Member& a, const Member& b) { return a.m_name < b.m_name; });
        ClassDescriptor::registerClass(d);
        m_descriptor = nullptr;
        return *d;
    }

    ~ClassBuilder() { delete m_descriptor; }  // only when build() was never called

private:
    ClassDescriptor* m_descriptor;

    Member& entry(std::string name) {
        for (Member& m : m_descriptor->m_members) {
            if (m.m_name == name) return m = Member{};
        }
        return m_descriptor->m_members.emplace_back();
    }

    template <class R, class F>
    ClassBuilder& addGetter(std::string name, F) {
        constexpr ResultKind kind = detail::resultKindOf<R>();
        static_assert(kind != ResultKind::Void, "a getter answers a result");
        Member& m = entry(name);
        m.m_name = std::move(name);
        m.m_kind = kind;
        m.m_arity = 0;
        m.m_owner = m_descriptor;
        m.m_boxed = [](const Object& o) -> Value { return detail::box(F{}(static_cast<const T&>(o))); };
        m.m_call = [](Object& o, const Value*) -> Value { return detail::box(F{}(static_cast<const T&>(o))); };
        if constexpr (kind == ResultKind::Bool || isIntegerKind(kind) ||
                      (kind == ResultKind::Other && std::is_integral_v<std::remove_cvref_t<R>>)) {
            m.m_int = [](const Object& o) -> int64_t { return detail::asInt64(F{}(static_cast<const T&>(o))); };
        }
        if constexpr (kind == ResultKind::Double || (kind == ResultKind::Other && std::is_floating_point_v<std::remove_cvref_t<R>>)) {
            m.m_double = [](const Object& o) -> double { return static_cast<double>(F{}(static_cast<const T&>(o))); };
        }
        return *this;
    }

    template <class Args, class F>
    ClassBuilder& addMethod(std::string name, F) {
        static_assert(detail::AllValues<Args>::value, "method arguments are platform::Value");
        constexpr unsigned n = std::tuple_size_v<Args>;
        static_assert(n <= Member::kMaxArguments, "at most four arguments");
        Member& m = entry(name);
        m.m_name = std::move(name);
        m.m_arity = n;
        m.m_owner = m_descriptor;
        m.m_call = [](Object& o, const Value* a) -> Value { return invokeWith(F{}, static_cast<T&>(o), a, std::make_index_sequence<n>{}); };
        using R = decltype(invokeWith(F{}, std::declval<T&>(), nullptr, std::make_index_sequence<n>{}, 0));
        m.m_kind = detail::resultKindOf<R>();
        return *this;
    }

    // Result type probe (the trailing int selects this overload in decltype only).
    template <class F, size_t... I>
    static auto invokeWith(F f, T& t, const Value* a, std::index_sequence<I...>, int) -> decltype(f(t, a[I]...));
    template <class F, size_t... I>
    static Value invokeWith(F f, T& t, const Value* a, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<decltype(f(t, a[I]...))>) {
            f(t, a[I]...);
            return Value();
        } else {
            return detail::box(f(t, a[I]...));
        }
    }
};

}  // namespace platform

// Declares the class's descriptor accessors; define staticClass() in the source.
#define PLATFORM_DECLARE_CLASS()                          \
    static const ::platform::ClassDescriptor& staticClass(); \
    const ::platform::ClassDescriptor& classDescriptor() const override { return staticClass(); }

// Builds and registers the class's descriptor while the program starts, so
// ClassDescriptor::named finds it before the class is first used. Place it at
// namespace scope in the class's source file.
#define PLATFORM_REGISTER_CLASS(Type) PLATFORM_REGISTER_CLASS_AT(Type, __LINE__)
#define PLATFORM_REGISTER_CLASS_AT(Type, line) PLATFORM_REGISTER_CLASS_NAMED(Type, line)
#define PLATFORM_REGISTER_CLASS_NAMED(Type, line) \
    [[maybe_unused]] static const ::platform::ClassDescriptor& platformRegisteredClass##line = Type::staticClass();
