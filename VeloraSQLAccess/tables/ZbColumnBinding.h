/*
 * Turns a setter's member pointer, given as a template argument, into a callable that moves one
 * column of the current row into a model. Each zbBind helper pairs the setter with a small
 * stateless reader, and bind() joins the two: the reader fetches the value and the setter stores
 * it. Setter and reader are both fixed at compile time, so the callable carries no state; model,
 * result set, column index and entity arrive as arguments on every call.
 */
#pragma once
// Bindings from a loaded column to a record's cache<Field> setter, one helper
// per way of reading the column:
//
//   addFieldWithTypeOptions("name", kVarchar, 0, zbBindText<&QNAlbum::cacheName>());
//
// The setter takes what the reader answers (or something it converts to).
// An interned text column whose setter takes a platform::SharedString gets
// the one shared copy of each text instead of a copy of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "SharedString.h"

#include "ZbEntity.h"
#include "ZbFieldDef.h"
#include "ZbKResultSet.h"
#include "ZbModel.h"

inline namespace VEMB_PRISMARA_ {

namespace zb_detail {

// Left undefined, so a setter that matches neither specialization below, such as one with two
// parameters or one marked noexcept, fails to compile.
template <class>
struct SetterClass;
// The argument type is decayed so that a setter taking const T& and one taking T compare alike in
// zbBindInternedText.
template <class C, class R, class A>
struct SetterClass<R (C::*)(A)> {
    using type = C;
    using arg = std::decay_t<A>;
};
// Constness is part of a member function's type, so const setters need their own match.
template <class C, class R, class A>
struct SetterClass<R (C::*)(A) const> {
    using type = C;
    using arg = std::decay_t<A>;
};

// C is the class that declares the setter, which for an inherited setter is the base. The
// static_cast makes no runtime check: the model passed in must really be a C.
template <auto Setter, class Read>
ZbColumnBinding bind() {
    using C = typename SetterClass<decltype(Setter)>::type;
    return ZbColumnBinding{[](ZbModel& model, ZbKResultSet& rs, int column, ZbEntity& entity) {
        (static_cast<C&>(model).*Setter)(Read{}(rs, column, entity));
    }};
}

struct ReadText {
    std::optional<std::string> operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.stringForColumnIndex(c); }
};
// A null pointer from the entity becomes nullopt. Otherwise the text is copied out, so the setter
// receives a string of its own, not the pointer.
struct ReadInternedText {
    std::optional<std::string> operator()(ZbKResultSet& rs, int c, ZbEntity& e) const {
        const std::string* s = e.reusableString(rs.stringForColumnIndex(c));
        return s ? std::optional<std::string>(*s) : std::nullopt;
    }
};
// Interns straight from the text view, before returning, so the view is not kept beyond the call.
// No text gives a default-constructed SharedString.
struct ReadSharedText {
    platform::SharedString operator()(ZbKResultSet& rs, int c, ZbEntity&) const {
        std::optional<std::string_view> text = rs.textForColumnIndex(c);
        return text ? platform::SharedString::interned(*text) : platform::SharedString();
    }
};
// Narrows without a range check: where long has 64 bits, 4294967297 arrives as 1. Wider columns
// need ReadInt64.
struct ReadInt32 {
    int32_t operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return static_cast<int32_t>(rs.longForColumnIndex(c)); }
};
struct ReadInt64 {
    int64_t operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.longLongForColumnIndex(c); }
};
// A Value can be null, which a plain int32_t or int64_t cannot express.
struct ReadIntNumber {
    platform::Value operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.intNumberForColumnIndex(c); }
};
struct ReadNumber {
    platform::Value operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.numberForColumnIndex(c); }
};
struct ReadDoubleNumber {
    platform::Value operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.doubleNumberForColumnIndex(c); }
};
struct ReadBool {
    bool operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.boolForColumnIndex(c); }
};
struct ReadDouble {
    double operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.doubleForColumnIndex(c); }
};
struct ReadDate {
    std::optional<platform::Date> operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.dateForColumnIndex(c); }
};
struct ReadInterval {
    double operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.timeIntervalForColumnIndex(c); }
};
struct ReadData {
    std::optional<platform::Data> operator()(ZbKResultSet& rs, int c, ZbEntity&) const { return rs.dataForColumnIndex(c); }
};

}  // namespace zb_detail

template <auto Setter>
ZbColumnBinding zbBindText() { return zb_detail::bind<Setter, zb_detail::ReadText>(); }
// Equal values share one string object through the entity's interned strings.
template <auto Setter>
ZbColumnBinding zbBindInternedText() {
    using Arg = typename zb_detail::SetterClass<decltype(Setter)>::arg;
    // Decided at compile time on the exact decayed type. The branch not taken is never
    // instantiated, so a std::string setter need not accept a SharedString, nor the reverse.
    if constexpr (std::is_same_v<Arg, platform::SharedString>) {
        return zb_detail::bind<Setter, zb_detail::ReadSharedText>();
    } else {
        return zb_detail::bind<Setter, zb_detail::ReadInternedText>();
    }
}
template <auto Setter>
ZbColumnBinding zbBindInt32() { return zb_detail::bind<Setter, zb_detail::ReadInt32>(); }
template <auto Setter>
ZbColumnBinding zbBindInt64() { return zb_detail::bind<Setter, zb_detail::ReadInt64>(); }
template <auto Setter>
ZbColumnBinding zbBindIntNumber() { return zb_detail::bind<Setter, zb_detail::ReadIntNumber>(); }
template <auto Setter>
ZbColumnBinding zbBindNumber() { return zb_detail::bind<Setter, zb_detail::ReadNumber>(); }
template <auto Setter>
ZbColumnBinding zbBindDoubleNumber() { return zb_detail::bind<Setter, zb_detail::ReadDoubleNumber>(); }
template <auto Setter>
ZbColumnBinding zbBindBool() { return zb_detail::bind<Setter, zb_detail::ReadBool>(); }
template <auto Setter>
ZbColumnBinding zbBindDouble() { return zb_detail::bind<Setter, zb_detail::ReadDouble>(); }
template <auto Setter>
ZbColumnBinding zbBindDate() { return zb_detail::bind<Setter, zb_detail::ReadDate>(); }
template <auto Setter>
ZbColumnBinding zbBindInterval() { return zb_detail::bind<Setter, zb_detail::ReadInterval>(); }
template <auto Setter>
ZbColumnBinding zbBindData() { return zb_detail::bind<Setter, zb_detail::ReadData>(); }

}  // namespace VEMB_PRISMARA_
