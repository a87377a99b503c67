/*
 * Defines the string constants for the keys and values of query descriptions; the texts are what
 * counts, so code that reads or writes such a description has to use the same spelling.
 */
#include "QNQuery.h"

inline namespace RM31_ {

// Pointer and characters are both const. Such a name is local to this unit unless the included
// header declares it extern.
const char* const QNQueryEnabledKey = "queryIsEnabled";
const char* const QNQueryTypeKey = "queryType";
const char* const QNQueryMatchTypeKey = "queryMatchType";
const char* const QNQueryMatchAllKey = "queryMatchAll";
const char* const QNQueryStackPicksOnlyKey = "queryStackPicksOnly";
const char* const QNQuerySubqueriesKey = "querySubqueries";
const char* const QNQueryClassNameKey = "queryClassName";
const char* const QNQueryComponentsKey = "queryPredicateComponents";
const char* const QNQueryQualifierKey = "queryQualifier";
const char* const QNQueryPropertyKey = "queryPropertyKey";
const char* const QNQueryFirstValueKey = "queryFirstValue";
const char* const QNQuerySecondValueKey = "querySecondValue";
const char* const QNQueryTimeValueKey = "queryTimeValue";
const char* const QNQueryTimeUnitKey = "queryTimeUnit";
// Names and texts do not follow one pattern: this text lacks the query prefix, and
// QNQueryComponentsKey stands for queryPredicateComponents, so a text cannot be derived from its
// name.
const char* const QNQueryValueStack = "valueStack";

const char* const QNQueryConjunctionAny = "AnyCriteria";
const char* const QNQueryConjunctionAll = "AllCriteria";
const char* const QNQueryConjunctionExceptAny = "ExceptAnyCriteria";
const char* const QNQueryConjunctionExceptAll = "ExceptAllCriteria";
const char* const QNQueryConjunctionExactOnly = "ExactOnlyCriteria";
const char* const QNQueryConjunctionExists = "ExistsCriteria";
const char* const QNQueryConjunctionNotExists = "NotExistsCriteria";

const char* const QNQueryTimeUnitDays = "days";
const char* const QNQueryTimeUnitWeeks = "weeks";
const char* const QNQueryTimeUnitMonths = "months";
const char* const QNQueryTimeUnitYears = "years";

// A separate key from QNQueryEnabledKey, whose text is queryIsEnabled.
const char* const QNIsEnabledKey = "isEnabled";

}  // namespace RM31_
