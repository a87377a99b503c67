// The select compiler: a stored query's groups and criteria turned into a
// select tree. The library the tree will be evaluated on is passed in, and
// the few criteria that name rows by name or uuid (import groups, albums,
// folders) are resolved on it, never on a process-wide default.
//
// Tables, columns and comparators are this file's own constants; every value
// that comes from a query is bound.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QNBindingVariable.h"
#include "QNBoolIndexSelect.h"
#include "QNAlbumEntity.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNImportGroup.h"
#include "QNInvertSelect.h"
#include "QNKeywordSelect.h"
#include "QNModel.h"
#include "QNMultiItemQuery.h"
#include "QNPlaceNameSelect.h"
#include "QNPlaceUuidSelect.h"
#include "QNPropertyMgr.h"
#include "QNPropertySelect.h"
#include "QNPropertySelectGroup.h"
#include "QNRatingSelect.h"
#include "QNSearchableProperty.h"
#include "QNSelect.h"
#include "QNSelectGroup.h"
#include "QNSingleItemQuery.h"
#include "QNUniqueStringLikeSelect.h"
#include "QNVersionProjectUuidSelect.h"
#include "QNVersionUuidSelect.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "RM31_Utilities.h"
#include "Strings.h"
#include "SystemLog.h"
#include "ZbEntity.h"
#include "ZbModel.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

using platform::Array;
using platform::Value;
using platform::ValueSet;

using Pred = std::shared_ptr<QNWherePredicate>;

const Value& YES() { return gQNTrue(); }
const Value& NO() { return gQNFalse(); }
Value number(int64_t v) { return Value(static_cast<long long>(v)); }

// Only null and empty text are blank; the number 0 and an empty list are not.
bool isBlank(const Value& v) { return v.isNull() || (v.isString() && v.string().empty()); }
bool isNonEmptyString(const Value& v) { return v.isString() && !v.string().empty(); }
bool isRidList(const Value& v) { return v.isObject() && v.object() && v.object()->isRidList(); }
std::shared_ptr<ZbRidList> ridListOf(const Value& v) { return isRidList(v) ? v.objectAs<ZbRidList>() : nullptr; }
// A row-id list, an array or a set.
bool isCollection(const Value& v) { return isRidList(v) || v.isArray() || v.isSet(); }
// A value that is no collection at all counts as empty too.
bool collectionIsEmpty(const Value& v) {
    if (auto list = ridListOf(v)) return list->isEmpty();
    if (v.isArray()) return v.array().empty();
    if (v.isSet()) return v.set().empty();
    return true;
}

// The class a value would have on the platform, for the log.
std::string className(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: return "nil";
        case Value::Kind::Bool:
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Double: return "NSNumber";
        case Value::Kind::String: return "NSString";
        case Value::Kind::Data: return "NSData";
        case Value::Kind::Date: return "NSDate";
        case Value::Kind::Array: return "NSArray";
        case Value::Kind::Set: return "NSSet";
        case Value::Kind::Dictionary:
        case Value::Kind::ValueDictionary: return "NSDictionary";
        case Value::Kind::RidList: return "ZbRidList";
        case Value::Kind::Object: return "NSObject";
    }
    return "NSObject";
}

// Stored keys come with or without their group: "Keywords" becomes "iptcProperties.Keywords",
// while a key that already has the prefix stays as it is.
std::string prefixed(const std::string& key, const char* prefix) { return platform::hasPrefix(key, prefix) ? key : prefix + key; }

Pred eq(const std::string& key, const Value& value) { return std::make_shared<QNWherePredicate>(key, "=", value); }
Pred isNotNull(const std::string& key) { return QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateNotNull); }
Pred isNull(const std::string& key) { return QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateIsNull); }
Pred inList(const std::string& key, const Value& list) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateInList);
    // The whole collection is added as one value, not one value per element.
    p->addValue(list);
    return p;
}
Pred notInList(const std::string& key, const Value& list) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateNotInList);
    p->addValue(list);
    return p;
}
Pred inSelect(const std::string& key, QNSelectPtr select) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateInSelect);
    p->setSubSelect(std::move(select));
    return p;
}
Pred notInSelect(const std::string& key, QNSelectPtr select) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateNotInSelect);
    p->setSubSelect(std::move(select));
    return p;
}
Pred like(const std::string& key, const std::string& pattern) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateLike);
    p->addValue(Value(pattern));
    return p;
}
Pred notLike(const std::string& key, const std::string& pattern) {
    Pred p = QNWherePredicate::predicateWithKeyPredicateType(key, kQNPredicateNotLike);
    p->addValue(Value(pattern));
    return p;
}

// key cmp(q) ? [value]. A null-test qualifier gives the null test; a
// qualifier without comparator gives nothing (logged where it is made).
Pred compare(const std::string& key, int64_t qualifier, const Value& value) {
    return QNWherePredicate::predicateWithKeyComparatorValue(key, QNWherePredicate::convertQualifierToComparator(qualifier), value);
}
bool isNullTest(const Pred& p) { return p && (p->predicateType() == kQNPredicateNotNull || p->predicateType() == kQNPredicateIsNull); }

// The pattern of the qualifier around the escaped text ("" for a non-text).
std::optional<std::string> pattern(int64_t qualifier, const Value& text) {
    // A number is searched for by its description, so it can be matched like text; only null
    // becomes the empty text. The result is empty when the qualifier has no pattern, and callers
    // must test for that before using it.
    return QNWherePredicate::searchPatternForQualifierText(qualifier, text.isString() ? text.string() : text.isNull() ? std::string() : text.description());
}

// The two overloads take a clause or a single predicate. A bare nullptr would fit both and not
// compile, so callers that want no where clause pass an empty std::shared_ptr<QNWhereClause>.
QNSelectPtr select(const char* column, const char* table, std::shared_ptr<QNWhereClause> where) {
    return QNSelect::selectFromTableWhere(column, table, std::move(where));
}
QNSelectPtr select(const char* column, const char* table, const Pred& predicate) {
    return QNSelect::selectFromTableWherePredicate(column, table, predicate);
}

// V(W).
QNSelectPtr V(const Pred& predicate) { return select("modelId", "QNVersion", predicate); }
QNSelectPtr V(std::shared_ptr<QNWhereClause> where) { return select("modelId", "QNVersion", std::move(where)); }
// M(W).
QNSelectPtr M(const Pred& predicate) { return V(inSelect("masterUuid", select("uuid", "QNMaster", predicate))); }
// The link is the shared masterUuid, so a test that one master passes selects all versions of that
// master.
QNSelectPtr M(std::shared_ptr<QNWhereClause> where) { return V(inSelect("masterUuid", select("uuid", "QNMaster", std::move(where)))); }
// VB(S): the master uuids computed on the face tables' connection, bound as a list.
QNSelectPtr VB(QNSelectPtr masters) {
    return V(inList("masterUuid", Value(std::make_shared<QNBindingVariable>("matchingMasterUuids", std::move(masters)))));
}

QNSelectPtr inv(QNSelectPtr s) { return QNInvertSelect::invertSelect(std::move(s)); }
// A null select means that the criterion is left out, and it must stay null when inverted.
// Otherwise a negative criterion without a usable value would become a real condition in the tree.
QNSelectPtr invIf(bool invert, QNSelectPtr s) {
    if (!s) return nullptr;
    return invert ? inv(std::move(s)) : s;
}

QNSelectPtr PS(const std::string& keyPath, int64_t qualifier, const Value& first, const Value& second) {
    return QNPropertySelect::selectFromPropertyKeyPathQualifierFirstValueSecondValue(keyPath, qualifier, first, second);
}

void logNoComparator(int64_t type, int64_t qualifier) {
    platform::systemLogf("Criterion of type %lld left out: qualifier %lld has no comparator", static_cast<long long>(type), static_cast<long long>(qualifier));
}

// A leaf (rating, flag) for key cmp(q) [value]; a null test is a plain
// statement on the version table, a missing comparator no node.
template <class Leaf>
QNSelectPtr indexLeaf(const char* key, int64_t type, int64_t qualifier, const Value& value) {
    Pred p = compare(key, qualifier, value);
    if (!p) {
        logNoComparator(type, qualifier);
        return nullptr;
    }
    // A null test has no comparator or value for a leaf to look up. QNRatingSelect, for one, would
    // only hand such a predicate back to its base class.
    if (isNullTest(p)) return V(p);
    return Leaf::selectFromTableWherePredicate("modelId", "QNVersion", p);
}

// ---- Groups ----

QNSelectPtr importGroupSelect(const QNMultiItemQuery& group, const std::shared_ptr<QNDatabase>& database) {
    const std::vector<QNQueryPtr> items = group.enabledSubqueries();
    // A group without enabled items gives no node. Once there are items the test is built in any
    // case: without usable names, without a database or without a match, it runs against an empty
    // set of uuids.
    if (items.empty()) return nullptr;
    Array names;
    for (const QNQueryPtr& item : items) {
        auto criterion = std::dynamic_pointer_cast<QNSingleItemQuery>(item);
        if (criterion && !criterion->firstValue().isNull()) names.push_back(criterion->firstValue());
    }
    ValueSet uuids;
    if (!names.empty() && database) {
        // All names are looked up in one statement on the library passed in. The result is a set,
        // so a name shared by several import groups brings in all of them.
        if (std::optional<ValueSet> found = QNImportGroup::modelUuidsFromDatabaseWhere(database, "name in (#?)", Value(std::move(names)))) uuids = *found;
    }
    const Value list(std::move(uuids));
    // Every match type other than "any" is read as "not in". The caller returns this select as it
    // is, since a second inversion for the "except" types would undo the choice made here.
    return M(group.matchType() == kQNQueryMatchAny ? inList("importGroupUuid", list) : notInList("importGroupUuid", list));
}

// ---- Criteria ----

QNSelectPtr fileStatusSelect(const Value& first) {
    if (first.isNull()) return nullptr;
    const int64_t status = first.longLongValue();
    switch (status) {
        case 1:
            return M(eq("fileIsReference", NO()));
        case 2:
            return M(eq("fileIsReference", YES()));
        case 3: {
            // A file counts as online if its volume is online or it is not a reference, and in
            // both cases it must not be missing. A referenced file on an online volume that is
            // marked missing therefore fails here and is found by status 4 instead.
            auto online = QNWhereClause::orClause({inSelect("fileVolumeUuid", select("uuid", "QNVolume", eq("isOffline", NO()))), eq("fileIsReference", NO())});
            return M(QNWhereClause::andClause({online, eq("isMissing", NO())}));
        }
        case 4:
            return M(QNWhereClause::orClause({inSelect("fileVolumeUuid", select("uuid", "QNVolume", eq("isOffline", YES()))), eq("isMissing", YES())}));
        case 5:
            return M(eq("isMissing", YES()));
        default:
            platform::systemLogf("[QNSingleItemQuery predicate]: Invalid file status type: %ld", static_cast<long>(status));
            return nullptr;
    }
}

QNSelectPtr noteSelect(const QNSingleItemQuery& criterion) {
    const int64_t q = criterion.qualifier();
    if (q == kQNQualifierHasNoValueAlt || q == kQNQualifierHasValueNegative) {
        // Qualifiers 29 and 30 ask only whether a note exists, so the criterion's values are not
        // read. In spite of its name, 30 is the positive form here: it selects what has a note,
        // and 29 is its inversion.
        return invIf(q == kQNQualifierHasNoValueAlt, QNVersionUuidSelect::selectFromTableWhere("attachedToUuid", "QNNote", nullptr));
    }
    if (q < kQNQualifierContains || q > kQNQualifierEndsWith) return nullptr;
    if (isBlank(criterion.firstValue())) return nullptr;
    const std::optional<std::string> p = pattern(q, criterion.firstValue());
    if (!p) return nullptr;
    QNWhereExpressionPtr note;
    if (q == kQNQualifierDoesNotContain || q == kQNQualifierTextIsNot) {
        // In SQL a null note passes neither "like" nor "not like", so rows without text are added
        // by hand. The negation stands inside the test of a single note row and the select is not
        // inverted: the row found is a note that lacks the text.
        note = QNWhereClause::orClause({notLike("note", *p), isNull("note")});
    } else {
        note = like("note", *p);
    }
    const Value& second = criterion.secondValue();
    if (!isBlank(second)) {
        // A second value narrows the search to notes stored under that propertyKey. If the
        // criterion's own property key is "projectUuid", attachedToUuid is read by the project
        // select instead of the version select.
        auto where = QNWhereClause::andClause({eq("propertyKey", second), note});
        if (criterion.propertyKey() && *criterion.propertyKey() == "projectUuid") {
            return QNVersionProjectUuidSelect::selectFromTableWhere("attachedToUuid", "QNNote", where);
        }
        return QNVersionUuidSelect::selectFromTableWhere("attachedToUuid", "QNNote", where);
    }
    return QNVersionUuidSelect::selectFromTableWhere("attachedToUuid", "QNNote", QNWhereClause::andClause({note}));
}

// Detected faces that are neither rejected nor ignored, with a face-key test.
QNSelectPtr detectedFaces(QNWhereExpressionPtr faceTest) {
    auto where = std::make_shared<QNWhereClause>(kQNWhereAnd);
    where->addPredicate(std::move(faceTest));
    where->addPredicate(eq("rejected", NO()));
    where->addPredicate(eq("ignore", NO()));
    return select("masterUuid", "QNDetectedFace", where);
}

QNSelectPtr faceNameSelect(int64_t q, const Value& first) {
    if (q >= kQNQualifierContains && q <= kQNQualifierEndsWith) {
        if (isBlank(first)) return nullptr;
        const std::optional<std::string> p = pattern(q, first);
        if (!p) return nullptr;
        QNSelectPtr names;
        // An exact match looks at the name alone. The other text qualifiers also accept a hit in
        // the full name or the email address.
        if (q == kQNQualifierTextIs || q == kQNQualifierTextIsNot) {
            names = select("faceKey", "QNFaceName", like("name", *p));
        } else {
            names = select("faceKey", "QNFaceName", QNWhereClause::orClause({like("name", *p), like("fullName", *p), like("email", *p)}));
        }
        // The name test is always positive and the finished version select is inverted. If the
        // negation were tested face by face, a picture with faces A and B would match "is not A"
        // because of B. Versions without any face match the negative forms as well.
        return invIf(q == kQNQualifierDoesNotContain || q == kQNQualifierTextIsNot, VB(detectedFaces(inSelect("faceKey", names))));
    }
    switch (q) {
        case kQNQualifierUnnamedFace:
            // A face is unnamed when its key does not occur in the face name table. The subselect
            // has no where clause, so it is compared with every key in that table.
            return VB(detectedFaces(notInSelect("faceKey", select("faceKey", "QNFaceName", std::shared_ptr<QNWhereClause>()))));
        case kQNQualifierHasFace:
            return VB(detectedFaces(nullptr));
        case kQNQualifierNoFace:
            return inv(VB(detectedFaces(nullptr)));
        case kQNQualifierAllFacesNamed:
            // Versions with a face minus versions with an unnamed face; a version without faces is
            // in neither and does not match. The two nested calls use qualifiers that end in the
            // cases above, so the recursion is one level deep.
            return QNSelectGroup::groupWithCombineSubQueries(kQNSelectExcept, {faceNameSelect(kQNQualifierHasFace, first), faceNameSelect(kQNQualifierUnnamedFace, first)});
        default:
            return nullptr;
    }
}

QNSelectPtr faceKeySelect(int64_t q, const Value& first) {
    if (first.isNull()) return nullptr;
    Value keys;
    // An empty collection is accepted here, unlike in versionIdsSelect and projectSelect, and
    // leads to a test against an empty list.
    if (isCollection(first)) {
        keys = first;
    } else if (first.isNumber() && first.longLongValue() != 0) {
        // One key is the list form with a one-element list.
        keys = Value(Array{first});
    } else {
        // Besides texts and other kinds, the number 0 ends here, because it is not taken as a face
        // key.
        platform::systemLogf("Unexpected type of firstValue for FaceKeyQuery: %s", className(first).c_str());
        return nullptr;
    }
    return invIf(QNWherePredicate::isNegativeQualifier(q), select("versionId", "QNVersionFaceContent", inList("faceKey", keys)));
}

QNSelectPtr projectSelect(int64_t q, const Value& first, const std::shared_ptr<QNDatabase>& database) {
    if (first.isNull()) return nullptr;
    if (isNonEmptyString(first)) {
        // A text is compared with folder names, while the collections further down identify
        // folders by row id or uuid.
        auto folderTest = QNWhereClause::andClause({eq("folderType", number(2)), eq("isHidden", NO())});
        bool invert = q == kQNQualifierHasNoValueAlt;
        // Qualifiers 29 and 30 ask for membership in any folder that passes the two tests above.
        // The text is not compared then, though it must still be non-empty to reach this branch.
        if (q != kQNQualifierHasNoValueAlt && q != kQNQualifierHasValueNegative) {
            // The name is tested with the positive form of the qualifier and the inversion is
            // applied to the versions at the end. "Is not X" thus also finds versions whose
            // project does not pass the folder tests at all.
            Pred name = QNWherePredicate::predicateWithKeyQualifierValue("name", QNWherePredicate::positiveQualifier(q), first);
            if (!name) {
                logNoComparator(kQNQueryTypeProjectOrFolder, q);
                return nullptr;
            }
            folderTest->addPredicate(name);
            invert = QNWherePredicate::isNegativeQualifier(q);
        }
        return invIf(invert, V(inSelect("projectUuid", select("uuid", "QNFolder", folderTest))));
    }
    Value uuids;
    if (auto list = ridListOf(first)) {
        // Row ids only have a meaning in the library they come from, so they are turned into uuids
        // on the database passed in. An empty list, a missing database or ids without a folder
        // give no node, even for a negative qualifier.
        if (list->isEmpty() || !database) return nullptr;
        // The folders of a loaded library are cached: their uuids need no statement.
        ValueSet found = QNFolder::uuidsForModelIdsFromDatabase(first, database);
        if (found.empty()) return nullptr;
        uuids = Value(std::move(found));
    } else if ((first.isArray() || first.isSet()) && !collectionIsEmpty(first)) {
        // An array or a set is taken to hold folder uuids already and is bound unchanged.
        uuids = first;
    } else {
        return nullptr;
    }
    return invIf(QNWherePredicate::isNegativeQualifier(q), V(inList("projectUuid", uuids)));
}

QNSelectPtr albumSelect(int64_t q, const Value& first, const std::shared_ptr<QNDatabase>& database) {
    if (!isNonEmptyString(first) || !database) return nullptr;
    std::shared_ptr<ZbEntity> albums = database->albumEntity();
    if (!albums) return nullptr;
    ZbModelPtr album = albums->modelForUuid(first.string());
    // The uuid is resolved now, while the tree is built, and only the album's row id is bound. An
    // album that does not exist gives no node for "is not" as well, rather than all versions.
    if (!album) return nullptr;
    return invIf(QNWherePredicate::isNegativeQualifier(q), select("versionId", "QNAlbumVersion", eq("albumId", album->modelIdAsNumber())));
}

QNSelectPtr albumKindsSelect(int64_t q, const Value& first) {
    if (q != kQNQualifierHasValue && q != kQNQualifierHasNoValue) return nullptr;
    ValueSet services;
    // A text names one service and replaces the default set; with any other value the three
    // services listed below are searched together. The names are compared with the folderUuid of
    // the album.
    if (isNonEmptyString(first)) {
        services.insert(first);
    } else {
        services = ValueSet{Value("SNQPublishServiceNimbo"), Value("SNQPublishServiceFacebook"), Value("SNQPublishServiceFlickr")};
    }
    auto albums = select("modelId", "QNAlbum", QNWhereClause::andClause({inList("folderUuid", Value(std::move(services))), eq("albumType", number(7))}));
    return invIf(q == kQNQualifierHasNoValue, select("versionId", "QNAlbumVersion", inSelect("albumId", albums)));
}

QNSelectPtr versionIdsSelect(int64_t q, const Value& first) {
    // The select stays null for 0, for an empty collection and for a text, and invIf passes that
    // null on. "Is not" with an empty list is therefore left out instead of matching every
    // version.
    QNSelectPtr s;
    if (first.isNumber() && first.longLongValue() != 0) {
        s = V(eq("modelId", first));
    } else if (isCollection(first) && !collectionIsEmpty(first)) {
        s = V(inList("modelId", first));
    }
    return invIf(QNWherePredicate::isNegativeQualifier(q), s);
}

QNSelectPtr adjustmentSelect(int64_t q, const Value& first) {
    switch (q) {
        case kQNQualifierAnyAdjustment:
            // These two qualifiers need no value: they read a flag kept on the version itself and
            // do not touch the adjustment table.
            return V(eq("hasEnabledAdjustments", YES()));
        case kQNQualifierNoAdjustment:
            return V(eq("hasEnabledAdjustments", NO()));
        case kQNQualifierApplied:
        case kQNQualifierNotApplied: {
            if (isBlank(first)) return nullptr;
            QNSelectPtr s;
            constexpr std::string_view kRawDecode = "rawDecodeVersion_";
            if (first.isString() && platform::hasPrefix(first.string(), kRawDecode)) {
                // The rest of the name after the prefix is the wanted version:
                // "rawDecodeVersion_8" looks for the text "8" in the property. The comparison is
                // positive for "not applied" too, and the inversion below then includes versions
                // that have no such property.
                s = PS("adjustmentProperties.RawDecodeVersion", kQNQualifierTextIs, Value(first.string().substr(kRawDecode.size())), Value());
            } else {
                s = QNVersionUuidSelect::selectFromTableWhere("versionUuid", "QNImageAdjustment",
                                                              QNWhereClause::andClause({eq("name", first), eq("isEnabled", YES())}));
            }
            return invIf(q == kQNQualifierNotApplied, s);
        }
        default:
            return nullptr;
    }
}

QNSelectPtr masterTypeSelect(int64_t q, const Value& first) {
    if (isBlank(first)) return nullptr;
    if (first.isString() && first.string() == "isExternallyEditable") {
        // The text only names the column. The value compared is always true, so the qualifier
        // alone decides which masters are wanted.
        Pred p = compare("isExternallyEditable", q, YES());
        if (!p) {
            logNoComparator(kQNQueryTypeMasterType, q);
            return nullptr;
        }
        return M(p);
    }
    if (first.isString() && first.string() == "Raw+Jpeg") {
        // A pair needs both master uuids, so its negation is "one or the other is null". Every
        // qualifier except "text is not" selects the pairs.
        if (q == kQNQualifierTextIsNot) return V(QNWhereClause::orClause({isNull("rawMasterUuid"), isNull("nonRawMasterUuid")}));
        return V(QNWhereClause::andClause({isNotNull("rawMasterUuid"), isNotNull("nonRawMasterUuid")}));
    }
    Pred p = compare("subtype", q, first);
    if (!p) {
        logNoComparator(kQNQueryTypeMasterType, q);
        return nullptr;
    }
    return M(p);
}

QNSelectPtr locationBoxSelect(int64_t q, const Value& first) {
    if (!first.isString()) return nullptr;
    const PreciseRect r = preciseRectFromString(first.string());
    const double x = r.x, y = r.y, w = r.width, h = r.height;
    // The rectangle has longitude as x and latitude as y. With x = 10, y = 50, width 5 and height
    // 2 the tests are latitude 50 to 52 and longitude 10 to 15. The criterion's qualifier is
    // handed to both, and a version has to pass both.
    auto group = QNSelectGroup::intersectSelects({PS("exifProperties.Latitude", q, Value(y), Value(y + h)), PS("exifProperties.Longitude", q, Value(x), Value(x + w))});
    return group->isEmpty() ? nullptr : group;
}

QNSelectPtr colorLabelSelect(int64_t q, const Value& first) {
    // Without a value all versions match, and "is not" inverts that to none. QNRatingSelect
    // answers a missing where clause with its list of all versions, so the rating index serves
    // here although no rating is asked for.
    if (first.isNull()) return invIf(q == kQNQualifierIsNot, QNRatingSelect::selectFromTableWhere("modelId", "QNVersion", nullptr));
    if (first.isArray() || first.isSet()) {
        if (q == kQNQualifierIs) return V(inList("colorLabelIndex", first));
        if (q == kQNQualifierIsNot) return V(notInList("colorLabelIndex", first));
        // Only "is" and "is not" have a meaning for a list of labels. Other qualifiers get a
        // select without a where clause, not a null that would leave the criterion out.
        return V(std::shared_ptr<QNWhereClause>());
    }
    Pred p = compare("colorLabelIndex", q, first);
    if (!p) {
        logNoComparator(kQNQueryTypeColorLabel, q);
        return nullptr;
    }
    return V(p);
}

// Ratings are read as integers, a missing value as 0, so the index and SQL
// answer alike and every placeholder has its value.
QNSelectPtr ratingSelect(int64_t q, const Value& first, const Value& second) {
    const Value r = number(first.longLongValue()), s = number(second.longLongValue());
    if (q == kQNQualifierInRange) {
        // Both ends belong to the range. For 2 to 4, QNRatingSelect takes the list for 2 or more
        // and subtracts the list for 5.
        return QNRatingSelect::selectFromTableWherePredicate("modelId", "QNVersion", QNWherePredicate::andRangeForKey("mainRating", ">=", r, "<=", s));
    }
    return indexLeaf<QNRatingSelect>("mainRating", kQNQueryTypeRating, q, r);
}

QNSelectPtr fileSizeSelect(const std::string& key, int64_t q, const Value& first, const Value& second) {
    if (!first.isNumber()) return nullptr;
    const int64_t n = first.longLongValue();
    // A tolerance in percent of 0 is 0, so this size is compared as a plain property without a
    // band.
    if (n == 0) return PS(key, q, first, second);
    // "Is" accepts sizes from one percent below to ten percent above. For 1000000 that is 990000
    // to 1100000. The divisions are on integers: for 50 the lower bound stays 50 and the upper one
    // is 55. "Is not" takes exactly the sizes outside these bounds, so both lines below must use
    // the same pair.
    const int64_t lo = n - n / 100, hi = n + n / 10;
    if (q == kQNQualifierIs) return M(QNWherePredicate::andRangeForKey("fileSize", ">=", number(lo), "<=", number(hi)));
    if (q == kQNQualifierIsNot) return M(QNWherePredicate::orRangeForKey("fileSize", "<", number(lo), ">", number(hi)));
    // Comparisons such as "greater than" use the size as given, without the tolerance.
    Pred p = compare("fileSize", q, first);
    if (!p) {
        logNoComparator(kQNQueryTypeBasic, q);
        return nullptr;
    }
    return M(p);
}

QNSelectPtr albumNameSelect(int64_t q, const Value& first) {
    auto albumTest = QNWhereClause::andClause({eq("albumSubclass", number(3)), eq("isInTrash", NO()), eq("isMagic", NO())});
    bool invert = q == kQNQualifierHasNoValueAlt;
    if (q != kQNQualifierHasNoValueAlt && q != kQNQualifierHasValueNegative) {
        // The blank test stands inside this branch because qualifiers 29 and 30 need no name: they
        // ask whether the version is in any album that passes the three tests above. As with
        // projects, the name is tested positively and the version select is inverted.
        if (isBlank(first)) return nullptr;
        Pred name = QNWherePredicate::predicateWithKeyQualifierValue("name", QNWherePredicate::positiveQualifier(q), first);
        if (!name) {
            logNoComparator(kQNQueryTypeBasic, q);
            return nullptr;
        }
        albumTest->addPredicate(name);
        invert = QNWherePredicate::isNegativeQualifier(q);
    }
    return invIf(invert, select("versionId", "QNAlbumVersion", inSelect("albumId", select("modelId", "QNAlbum", albumTest))));
}

QNSelectPtr basicPropertySelect(const QNSingleItemQuery& criterion) {
    const std::string key = criterion.propertyKey().value_or("");
    const int64_t q = criterion.qualifier();
    Value first = criterion.firstValue();
    const Value& second = criterion.secondValue();
    if (key == "basicProperties.FileName") {
        // A file name with a value is tested directly on the version table; without one the
        // criterion is left to the property select.
        if (first.isNull()) return PS(key, q, first, second);
        Pred p = QNWherePredicate::predicateWithKeyQualifierValue("fileName", q, first);
        if (!p) {
            logNoComparator(kQNQueryTypeBasic, q);
            return nullptr;
        }
        return V(p);
    }
    if (key == "basicProperties.FileSize") return fileSizeSelect(key, q, first, second);
    if (key == "basicProperties.Orientation") {
        if (first.isNull()) return PS(key, q, first, second);
        if (first.isString()) {
            for (const std::string* orientation :
                 {&QNPropertyMgr::orientationPortrait(), &QNPropertyMgr::orientationLandscape(), &QNPropertyMgr::orientationSquare()}) {
                // The text is matched to one of the three known orientations without regard to
                // case and then replaced by the property manager's own spelling, which is what the
                // select is given. A text that matches none is passed on unchanged.
                if (platform::localizedCompare(first.string(), *orientation, platform::kCompareCaseInsensitive) == 0) {
                    first = Value(*orientation);
                    break;
                }
            }
        }
        return PS(key, q, first, second);
    }
    if (key == "basicProperties.ProcessedPixelSize" || key == "basicProperties.PixelSize") {
        if (first.isString()) first = Value(QNSingleItemQuery::reformatPixelSize(first.string()));
        return PS(key, q, first, second);
    }
    // The branches above and below compare full keys. A key without a group gets one here and goes
    // straight to the property select, so it does not reach the album branches that follow. Keys
    // that are not known as basic properties are taken as custom fields.
    if (!platform::hasPrefix(key, "customInfo.") && !platform::hasPrefix(key, "basicProperties.")) {
        return PS((QNSearchableProperty::isBasicPropertyKey(key) ? "basicProperties." : "customInfo.") + key, q, first, second);
    }
    if (key == "basicProperties.AlbumName") return albumNameSelect(q, first);
    if (key == "basicProperties.AlbumModelId") {
        // No album to compare with: no restriction, as for an album uuid without a row.
        if (isBlank(first)) return nullptr;
        // Every qualifier other than "is not" is read as membership in the album.
        return invIf(q == kQNQualifierIsNot, select("versionId", "QNAlbumVersion", eq("albumId", first)));
    }
    return PS(key, q, first, second);
}

// The image date is stored under three spellings of its key, and all of them lead to the same date
// select.
bool isImageDateKey(const std::string& key) { return key == "exifProperties.ImageDate" || key == "ImageDate" || key == "imageDate"; }

bool isExifDateKeyPath(const std::string& key) {
    for (const std::string& path : QNPropertyMgr::sharedInstance().exifDateKeyPaths()) {
        if (path == key) return true;
    }
    return false;
}

// A whole text read as a decimal number: optional sign, digits with an
// optional fraction and exponent, white space around it allowed.
std::optional<double> wholeDecimal(const std::string& text) {
    const std::string s = platform::trimmingWhitespaceAndNewlines(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // At least one digit is needed before or after the point: "5." and ".5" pass, while "-" and
    // "." do not.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t exponent = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++exponent;
        // An exponent counts only if it has digits. For "12e" the position stays on the "e", and
        // the test for the end of the text then refuses it.
        if (exponent) i = j;
    }
    if (i != s.size()) return std::nullopt;
    // The scan has to come first, because strtod alone would also accept "inf", "nan", hexadecimal
    // numbers and a number followed by other text. A well-formed but huge number such as "1e999"
    // becomes infinite and is refused on the next line.
    const double d = std::strtod(s.c_str(), nullptr);
    if (std::isnan(d) || std::isinf(d)) return std::nullopt;
    return d;
}

}  // namespace

// ---- Groups ----------------------------------------------------------------------

QNSelectPtr QNSelect::selectFromFilterFromDatabase(const QNMultiItemQuery& filter, const std::shared_ptr<QNDatabase>& database) {
    // Null means "no condition" throughout the compiler. A disabled group is left out together
    // with everything below it, whatever its items say.
    if (!filter.isEnabled()) return nullptr;
    const int32_t m = filter.matchType();
    const int64_t t = filter.type();
    QNSelectPtr result;
    switch (t) {
        case kQNQueryTypeAlbum:
        case kQNQueryTypeGroup:
        case kQNQueryTypeNestedGroup: {
            // The "except" types are built like their positive partners and inverted at the end:
            // "except any" of A and B is the inversion of A or B, "except all" that of A and B.
            // Every type other than the two "any" forms intersects.
            auto group = QNSelectGroup::groupWithCombineSubQueries(m == kQNQueryMatchAny || m == kQNQueryMatchExceptAny ? kQNSelectUnion : kQNSelectIntersect, {});
            for (const QNQueryPtr& item : filter.enabledSubqueries()) {
                if (auto sub = std::dynamic_pointer_cast<QNMultiItemQuery>(item)) {
                    // A nested group is compiled by the same function with its own match type and
                    // inversion. The same database is passed down, so uuids and names at every
                    // depth are resolved on one library.
                    group->addSubQuery(selectFromFilterFromDatabase(*sub, database));
                } else if (auto criterion = std::dynamic_pointer_cast<QNSingleItemQuery>(item)) {
                    group->addSubQuery(selectFromSingleItemQueryFromDatabase(*criterion, database));
                }
            }
            // If no item gave a condition, the group itself gives none, and an enclosing group
            // does not receive an empty union or intersection.
            if (!group->isEmpty()) result = group;
            break;
        }
        case kQNQueryTypeImportGroups:
            // The match type chose between "in" and "not in": never inverted.
            return importGroupSelect(filter, database);
        case kQNQueryTypeKeywords:
            if (m == kQNQueryMatchExists) {
                // The existence types ask only for a row in the link table between keywords and
                // versions, so the group's items are not read.
                result = select("versionId", "QNKeywordForVersion", std::shared_ptr<QNWhereClause>());
            } else if (m == kQNQueryMatchNotExists) {
                result = inv(select("versionId", "QNKeywordForVersion", std::shared_ptr<QNWhereClause>()));
            } else {
                result = QNKeywordSelect::selectFromFilter(filter);
            }
            break;
        default:
            platform::systemLog("Unhandled query type (for QNMultiItemQuery)");
            break;
    }
    // This applies to groups and keywords alike. The existence types have their own values and are
    // already inverted above, so they are not touched here.
    if (m == kQNQueryMatchExceptAny || m == kQNQueryMatchExceptAll) return inv(result);
    return result;
}

// ---- Criteria --------------------------------------------------------------------

QNSelectPtr QNSelect::selectFromSingleItemQueryFromDatabase(QNSingleItemQuery& criterion, const std::shared_ptr<QNDatabase>& database) {
    const Value first = criterion.firstValue();
    const Value second = criterion.secondValue();
    const std::string key = criterion.propertyKey().value_or("");
    const int64_t q = criterion.qualifier();
    if (!criterion.isEnabled()) return nullptr;
    const int64_t type = criterion.type();
    switch (type) {
        case kQNQueryTypeRating:
            return ratingSelect(q, first, second);
        case kQNQueryTypeFlagged:
            return indexLeaf<QNBoolIndexSelect>("isFlagged", type, q, first);
        case kQNQueryTypeHidden:
            return indexLeaf<QNBoolIndexSelect>("isHidden", type, q, first);
        case kQNQueryTypeEditState:
            // No column of the version table holds an edit state.
            platform::systemLogf("Criterion of type %lld left out: the version table has no edit state", static_cast<long long>(type));
            return nullptr;
        case kQNQueryTypeColorLabel:
            return colorLabelSelect(q, first);
        case kQNQueryTypeDate:
            // The image date goes to the date select with every qualifier. Other EXIF dates need
            // it only for qualifiers relative to today; the rest are turned into numeric
            // qualifiers and compared as properties. A key that is no known date gives no node.
            if (isImageDateKey(key)) return dateSelectFromSingleItemQuery(criterion);
            if (isExifDateKeyPath(key)) {
                if (q == kQNQualifierOnOrAfterRelativeDate || q == kQNQualifierBeforeRelativeDate) return dateSelectFromSingleItemQuery(criterion);
                return PS(key, QNSingleItemQuery::numericQualifierFromDateQualifier(q), first, second);
            }
            return nullptr;
        case kQNQueryTypeExif:
            // The image date can also be stored as a plain EXIF criterion, and it must be treated
            // as a date there too.
            if (isImageDateKey(key)) return dateSelectFromSingleItemQuery(criterion);
            return PS(prefixed(key, "exifProperties."), q, first, second);
        case kQNQueryTypeIptc: {
            const std::string path = prefixed(key, "iptcProperties.");
            // Keywords have tables of their own, so this one IPTC key is answered by the keyword
            // select and not as a property.
            if (path == "iptcProperties.Keywords") return QNKeywordSelect::selectForQualifierFirstValue(q, first);
            return PS(path, q, first, second);
        }
        case kQNQueryTypeText:
        case kQNQueryTypeGeneralText:
        case kQNQueryTypeOtherText:
            // A blank search text restricts nothing. Without this test a pattern around an empty
            // text would be built.
            if (isBlank(first)) return nullptr;
            return anyTextSelectForTypeQualifierSearchValue(static_cast<int32_t>(type), q, first);
        case kQNQueryTypeStatistic:
            return PS(prefixed(key, "statistics."), q, first, second);
        case kQNQueryTypeBasic:
            return basicPropertySelect(criterion);
        case kQNQueryTypeFileStatus:
            return fileStatusSelect(first);
        case kQNQueryTypeAdjustment:
            return adjustmentSelect(q, first);
        case kQNQueryTypeNote:
            return noteSelect(criterion);
        case kQNQueryTypeMasterType:
            return masterTypeSelect(q, first);
        case kQNQueryTypeLocationBox:
            return locationBoxSelect(q, first);
        case kQNQueryTypePlaceName:
            // Null is allowed through, and the place select then decides by the qualifier alone.
            // An empty text or a value that is no text leaves the criterion out.
            if (!first.isNull() && (!first.isString() || first.string().empty())) return nullptr;
            return QNPlaceNameSelect::selectForQualifierFirstValue(q, first);
        case kQNQueryTypePlaceUuid:
            if (first.isNull()) return nullptr;
            // Only a text or an array is accepted here; a set or a row-id list is logged and left
            // out, unlike for face keys.
            if (isNonEmptyString(first) || first.isArray()) return QNPlaceUuidSelect::selectForQualifierFirstValue(q, first);
            platform::systemLogf("Unexpected type of firstValue for PlaceUuidQuery: %s", className(first).c_str());
            return nullptr;
        case kQNQueryTypeFaceName:
            return faceNameSelect(q, first);
        case kQNQueryTypeFaceKey:
            return faceKeySelect(q, first);
        case kQNQueryTypeAudio:
            if (q != kQNQualifierHasValue && q != kQNQualifierHasNoValue) return nullptr;
            // The attachment belongs to the master, so all versions of a master with an audio note
            // match.
            return invIf(q == kQNQualifierHasNoValue, V(inSelect("masterUuid", select("attachedToUuid", "QNAttachment", eq("propertyKey", Value("Audio"))))));
        case kQNQueryTypeAlbumMember:
            return albumSelect(q, first, database);
        case kQNQueryTypeProjectOrFolder:
            return projectSelect(q, first, database);
        case kQNQueryTypeVersionIds:
            return versionIdsSelect(q, first);
        case kQNQueryTypeAlbumKinds:
            return albumKindsSelect(q, first);
        default:
            platform::systemLogf("Unknown/Unexpected single-item query type: %ld", static_cast<long>(type));
            return nullptr;
    }
}

// ---- Text search -----------------------------------------------------------------

QNSelectPtr QNSelect::anyTextSelectForTypeQualifierSearchValue(int32_t type, int64_t qualifier, const platform::Value& searchValue) {
    auto group = QNSelectGroup::groupWithCombineSubQueries(kQNSelectUnion, {});
    std::shared_ptr<QNWhereClause> numbers = anyTextNumberSearch(searchValue);
    const bool textQualifier = (qualifier >= kQNQualifierContains && qualifier <= kQNQualifierEndsWith) || qualifier == kQNQualifierNotTextIs ||
                               qualifier == kQNQualifierNotContains;
    // A qualifier that is not for text returns the empty union, not null.
    if (!textQualifier) return group;
    const std::optional<std::string> p = pattern(qualifier, searchValue);
    if (!p) return group;

    // The variable is given no select of its own. It carries the name under which the property
    // group provides the string ids found by its string selection select, so one search of the
    // unique strings can serve all the property tables below.
    auto stringIds = [] { return inList("stringId", Value(std::make_shared<QNBindingVariable>(QNPropertySelectGroup::kMatchingStringIds, nullptr))); };
    group->addSubQuery(QNKeywordSelect::selectKeywordsLike(like("name", *p)));
    Value decomposed = searchValue;
    if (!isBlank(searchValue)) {
        group->addSubQuery(QNPlaceNameSelect::selectPlaceNamesLike(like("description", *p)));
        auto names = select("faceKey", "QNFaceName", QNWhereClause::orClause({like("name", *p), like("fullName", *p), like("email", *p)}));
        group->addSubQuery(VB(select("masterUuid", "QNDetectedFace", inSelect("faceKey", names))));
        // The string search gets the text in decomposed form, where an accented letter is a base
        // letter followed by a combining mark. The pattern was built before from the text as
        // given.
        if (searchValue.isString()) decomposed = Value(platform::nfd(searchValue.string()));
    }
    auto properties = QNPropertySelectGroup::groupWithCombineSubQueries(kQNSelectUnion, {});
    properties->setStringSelectionSelect(QNUniqueStringLikeSelect::likeSelectForStringWherePredicate(
        decomposed.isString() ? decomposed.string() : std::string(), like("stringProperty", *p)));
    if (type != kQNQueryTypeOtherText) {
        auto other = QNWhereClause::andClause({stringIds()});
        // A row matches by its string or by its number. With "and" a row would have to match both
        // ways at once.
        if (numbers) other = QNWhereClause::orClause({stringIds(), numbers});
        properties->addSubQuery(select("versionId", "QNOtherProperty", other));
        properties->addSubQuery(select("versionId", "QNIptcProperty", QNWhereClause::andClause({stringIds()})));
        properties->addSubQuery(select("versionId", "QNExifStringProperty", QNWhereClause::andClause({stringIds()})));
        // EXIF numbers are searched only for the general text type. The plain text type gets its
        // numeric hits from the other properties alone.
        if (type == kQNQueryTypeGeneralText && numbers) properties->addSubQuery(select("versionId", "QNExifNumberProperty", numbers));
    } else {
        // This type searches a short list of fields: three names, the caption and the capture
        // year.
        ValueSet keys{Value("VersionName"), Value("FileName"), Value("ProjectName")};
        properties->addSubQuery(select("versionId", "QNOtherProperty", QNWhereClause::andClause({stringIds(), inList("propertyKey", Value(std::move(keys)))})));
        properties->addSubQuery(select("versionId", "QNIptcProperty", QNWhereClause::andClause({stringIds(), eq("propertyKey", Value("Caption/Abstract"))})));
        if (numbers) {
            // The number test is a group of alternatives, and the key test applies to all of them.
            // Searching for "2019" can thus find the capture year without matching other EXIF
            // numbers of that value.
            properties->addSubQuery(select("versionId", "QNExifNumberProperty", QNWhereClause::andClause({numbers, eq("propertyKey", Value("CaptureYear"))})));
        }
    }
    group->addSubQuery(properties);
    const bool negative = qualifier == kQNQualifierDoesNotContain || qualifier == kQNQualifierTextIsNot || qualifier == kQNQualifierNotTextIs ||
                          qualifier == kQNQualifierNotContains;
    // All parts were built with positive patterns, so the inversion covers the whole union: a
    // version matches "does not contain" only if the text is found in none of the places searched.
    return negative ? inv(group) : group;
}

std::shared_ptr<QNWhereClause> QNSelect::anyTextNumberSearch(const platform::Value& searchValue) {
    std::optional<double> d;
    if (searchValue.isString()) {
        // The whole text must be a number: "50" is searched for as one, "50 mm" is not. The result
        // is then null, and the caller leaves out the numeric tests.
        d = wholeDecimal(searchValue.string());
    } else if (searchValue.isNumber()) {
        d = searchValue.doubleValue();
        if (std::isnan(*d)) d.reset();
    }
    if (!d) return nullptr;
    auto clause = std::make_shared<QNWhereClause>(kQNWhereOr);
    const Value decimal(*d);
    clause->addPredicate(eq("numberProperty", decimal));
    Value last = decimal;
    // Stored numbers may have been cut to a fixed precision, so the value is also tested at three
    // precisions. For 0.3333 the form with two places is 0.33, which an exact comparison with the
    // search value would miss.
    for (int32_t precision : {2, 3, 8}) {
        const Value p = QNPropertyMgr::fixedPrecisionNumberForNumberPrecision(searchValue, precision);
        if (!p.isNumber() || std::isnan(p.doubleValue())) continue;
        // A form equal to the value itself or to the one added last would only repeat a test. For
        // a whole number this normally leaves the first test alone.
        if (p == last || p == decimal) continue;
        clause->addPredicate(eq("numberProperty", p));
        last = p;
    }
    return clause;
}

}  // namespace RM31_
