/*
 * Checks which SQL the query compiler produces for search criteria. Most tests are tables: a row
 * gives a criterion's type, qualifier, key and operands, and expectCompiles builds it, compiles it
 * through QNSelect with a null database, and compares the select text, the bound values and, for
 * some rows, a log line. The later tests open up what that text can't show: the query behind the
 * face-name variable, the number clause and property tables of an any-text search, and the way
 * whole groups are combined. In the expected texts "nil" stands for a criterion that compiles to
 * no select, and a leading NOT for an inverted one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "QNBindingVariable.h"
#include "QNModel.h"
#include "QNSelect.h"
#include "QNWhereClause.h"
#include "QNWherePredicate.h"
#include "SystemLog.h"
#include "ZbRidList.h"

using namespace compiler_test;

namespace {

const Value YES = Value(true);
const Value NO = Value(false);
Value n(long long v) { return Value(v); }
// Wraps the items as one list Value. A list operand binds as a single value for the (#?)
// placeholder, so the expected values hold it as one element, as in {arr({n(1), n(3)})}, and not
// as two numbers.
Value arr(std::initializer_list<Value> items) { return Value(Array(items)); }

// Collects system log lines for as long as it lives and then puts the earlier capture back, so
// captures can nest. The callback holds this, so an instance has to stay where it was built: a
// copy or move would leave the callback writing to the old object.
struct LogLines {
    LogLines() { previous = platform::setSystemLogCapture([this](const std::string& l) { lines.push_back(l); }); }
    ~LogLines() { platform::setSystemLogCapture(previous); }
    // Matches by substring, so a row can name just the telling part of a message. An empty log
    // gives false.
    bool has(const std::string& text) const {
        for (const std::string& l : lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The capture that was installed before this one, handed back in the destructor.
    platform::LogCapture previous;
    std::vector<std::string> lines;
};

// One row of a compile table. The expected select text is in tree, and values lists the bound
// values in the order their placeholders appear in that text. A non-null log is a piece of text
// that must show up in the system log; when it is null the log isn't looked at, even if lines were
// written.
struct Case {
    const char* name;
    int64_t type, qualifier;
    const char* key;
    Value first, second;
    std::string tree;
    Array values;
    const char* log = nullptr;
};

// The expected texts are put together from these prefixes. M is built from V, and objects in one
// file are initialised in the order they are defined, so V has to stay above M. M and inAlbums
// leave a subselect open, which is why the rows that use them end in a line break and a
// parenthesis.
const std::string V = "select distinct modelId from QNVersion where ";
const std::string M = V + "masterUuid in (select distinct uuid from QNMaster where ";
const std::string VU = "select distinct v.modelId from QNVersion v where v.uuid in (select distinct ";
// Left open on purpose, so that a row can either close it at once or first add a test on the album
// name. Its three placeholders take 3, NO and NO, in that order.
const std::string albumTest = "(albumSubclass=? and isInTrash=? and isMagic=?";
const std::string inAlbums = "select distinct versionId from QNAlbumVersion where albumId in (select distinct modelId from QNAlbum where ";

// Renders the bound values for failure messages, so a mismatch shows what was really collected.
std::string describe(const Array& values) { return Value(values).description(); }

// Runs one row of a table. A failing ASSERT leaves just this function, so the calling loop still
// goes on to the remaining rows, and the trace names the row that failed.
void expectCompiles(const Case& c) {
    SCOPED_TRACE(c.name);
    // Installed before the criterion is built, so lines from building and from compiling both
    // count. Each row gets its own capture, so a message from an earlier row can't satisfy a later
    // one.
    LogLines log;
    auto item = criterion(c.type, c.qualifier, c.key, c.first, c.second);
    ASSERT_TRUE(item);
    Array values;
    // tree() fills values while it renders the select, so the check of the values has to come
    // after this one.
    EXPECT_EQ(tree(QNSelect::selectFromSingleItemQueryFromDatabase(*item, nullptr), values), c.tree);
    EXPECT_EQ(values, c.values) << describe(values);
    if (c.log) {
        EXPECT_TRUE(log.has(c.log)) << c.log;
    }
}

// These criteria compile to a test directly on a column of QNVersion, with no subselect. A null
// test binds nothing, so its values are empty. A qualifier that has no comparator gives nil and a
// log line, while a color label list with qualifier 7 selects every version instead.
TEST(QNSelectCompiler, IndexBackedCriteriaAndTheirNullTests) {
    // Has no where clause, unlike V, so it matches every version. It is expected when a color
    // label comes without a value; the "is not" form is the same select inverted, and so stands
    // for no versions.
    const std::string all = "select distinct modelId from QNVersion";
    const Case cases[] = {
        {"rating at least 3", 5, 8, "basicProperties.MainRating", n(3), {}, V + "mainRating>=?", {n(3)}},
        {"rating from 2 to 4", 5, 11, "basicProperties.MainRating", n(2), n(4), V + "(mainRating>=? and mainRating<=?)", {n(2), n(4)}},
        {"rating has a value: a null test", 5, 1, "basicProperties.MainRating", {}, {}, V + "(mainRating is not null)", {}},
        {"rating with a text qualifier: left out", 5, 23, "basicProperties.MainRating", n(3), {}, "nil", {}, "has no comparator"},
        {"flagged", 22, 5, "isFlagged", n(1), {}, V + "isFlagged=?", {n(1)}},
        {"not hidden", 58, 6, "isHidden", n(1), {}, V + "isHidden<>?", {n(1)}},
        {"flagged has no value: a null test", 22, 2, "isFlagged", {}, {}, V + "(isFlagged is null)", {}},
        // No column of the version table holds an edit state.
        {"edit state is: left out", 59, 5, nullptr, {}, {}, "nil", {}, "has no edit state"},
        {"edit state is not: left out", 59, 6, nullptr, {}, {}, "nil", {}, "has no edit state"},
        // A rating stored without its value reads as 0, in the index and in SQL alike.
        {"rating at least, no value", 5, 8, "basicProperties.MainRating", {}, {}, V + "mainRating>=?", {n(0)}},
        {"rating range without its upper value", 5, 11, "basicProperties.MainRating", n(2), {}, V + "(mainRating>=? and mainRating<=?)", {n(2), n(0)}},
        {"color label without value", 20, 5, "basicProperties.ColorLabel", {}, {}, all, {}},
        {"color label without value, is not", 20, 6, "basicProperties.ColorLabel", {}, {}, "NOT " + all, {}},
        {"color labels in a list", 20, 5, "basicProperties.ColorLabel", arr({n(1), n(3)}), {}, V + "colorLabelIndex in (#?)", {arr({n(1), n(3)})}},
        {"color labels not in a list", 20, 6, "basicProperties.ColorLabel", arr({n(1)}), {}, V + "colorLabelIndex not in (#?)", {arr({n(1)})}},
        {"color labels with another qualifier: every version", 20, 7, "basicProperties.ColorLabel", arr({n(1)}), {}, all, {}},
        {"color label has no value: never written as colorLabelIndexis null?", 20, 2, "basicProperties.ColorLabel", n(0), {}, V + "(colorLabelIndex is null)", {}},
        {"color label at least", 20, 8, "basicProperties.ColorLabel", n(4), {}, V + "colorLabelIndex>=?", {n(4)}},
        {"color label with an unknown qualifier: left out", 20, 99, "basicProperties.ColorLabel", n(4), {}, "nil", {}, "has no comparator"},
    };
    for (const Case& c : cases) expectCompiles(c);
}

// Criteria whose data lies outside the version row go through a subselect: file facts through
// QNMaster, albums through QNAlbumVersion. The negated album rows expect NOT around the whole
// select and not a reversed comparison inside it. A version can be in several albums, so an inner
// "is not" would also find versions that are in the named album and in some other one.
TEST(QNSelectCompiler, MasterFileAndBasicPropertyCriteria) {
    // Equality on file size is a band: 1000 binds 990 and 1100, and its negation binds the same
    // two bounds with < and >, so no size falls into both. In a name search the operand's own %
    // and _ are escaped before the wildcards go round it: 50%_off becomes %50\%\_off%. Values run
    // left to right through nested selects too; for "online" the three NO values belong to
    // isOffline, fileIsReference and isMissing.
    const Case cases[] = {
        {"file size is 1000: 990 to 1100", 13, 5, "basicProperties.FileSize", n(1000), {}, M + "(fileSize>=? and fileSize<=?)\n)", {n(990), n(1100)}},
        {"file size is not 1000", 13, 6, "basicProperties.FileSize", n(1000), {}, M + "(fileSize<? or fileSize>?)\n)", {n(990), n(1100)}},
        {"file size above", 13, 7, "basicProperties.FileSize", n(5000), {}, M + "fileSize>?\n)", {n(5000)}},
        {"file size that is no number", 13, 5, "basicProperties.FileSize", Value("big"), {}, "nil", {}},
        {"file name contains, escaped", 13, 23, "basicProperties.FileName", Value("50%_off"), {}, V + "fileName like ? escape '\\'", {Value("%50\\%\\_off%")}},
        {"file name has no value", 13, 2, "basicProperties.FileName", Value("x"), {}, V + "(fileName is null)", {}},
        {"in any manual album", 13, 30, "basicProperties.AlbumName", {}, {}, inAlbums + albumTest + ")\n)", {n(3), NO, NO}},
        {"in no manual album", 13, 29, "basicProperties.AlbumName", {}, {}, "NOT " + inAlbums + albumTest + ")\n)", {n(3), NO, NO}},
        {"in no album named", 13, 26, "basicProperties.AlbumName", Value("Trip"), {}, "NOT " + inAlbums + albumTest + " and name like ? escape '\\')\n)",
         {n(3), NO, NO, Value("Trip")}},
        {"album name blank", 13, 25, "basicProperties.AlbumName", Value(""), {}, "nil", {}},
        {"album row id", 13, 6, "basicProperties.AlbumModelId", n(4), {}, "NOT select distinct versionId from QNAlbumVersion where albumId=?", {n(4)}},
        {"managed", 16, 0, nullptr, n(1), {}, M + "fileIsReference=?\n)", {NO}},
        {"referenced", 16, 0, nullptr, n(2), {}, M + "fileIsReference=?\n)", {YES}},
        {"online", 16, 0, nullptr, n(3), {},
         M + "((fileVolumeUuid in (select distinct uuid from QNVolume where isOffline=?\n) or fileIsReference=?) and isMissing=?)\n)", {NO, NO, NO}},
        {"offline", 16, 0, nullptr, n(4), {}, M + "(fileVolumeUuid in (select distinct uuid from QNVolume where isOffline=?\n) or isMissing=?)\n)", {YES, YES}},
        {"missing", 16, 0, nullptr, n(5), {}, M + "isMissing=?\n)", {YES}},
        {"unknown file status", 16, 0, nullptr, n(9), {}, "nil", {}, "Invalid file status type: 9"},
        {"externally editable", 23, 5, nullptr, Value("isExternallyEditable"), {}, M + "isExternallyEditable=?\n)", {YES}},
        {"raw and jpeg", 23, 25, nullptr, Value("Raw+Jpeg"), {}, V + "((rawMasterUuid is not null) and (nonRawMasterUuid is not null))", {}},
        {"not raw and jpeg", 23, 26, nullptr, Value("Raw+Jpeg"), {}, V + "((rawMasterUuid is null) or (nonRawMasterUuid is null))", {}},
        {"subtype", 23, 25, nullptr, Value("JPGST"), {}, M + "subtype=?\n)", {Value("JPGST")}},
        {"audio attached", 50, 1, nullptr, {}, {}, V + "masterUuid in (select distinct attachedToUuid from QNAttachment where propertyKey=?\n)", {Value("Audio")}},
        {"no audio attached", 50, 2, nullptr, {}, {}, "NOT " + V + "masterUuid in (select distinct attachedToUuid from QNAttachment where propertyKey=?\n)",
         {Value("Audio")}},
        {"any adjustment", 17, 52, nullptr, {}, {}, V + "hasEnabledAdjustments=?", {YES}},
        {"adjustment not applied", 17, 51, nullptr, Value("RKCropOperation"), {},
         "NOT " + VU + "versionUuid from QNImageAdjustment where (name=? and isEnabled=?))", {Value("RKCropOperation"), YES}},
        {"version id", 57, 5, nullptr, n(7), {}, V + "modelId=?", {n(7)}},
        {"not these version ids", 57, 26, nullptr, arr({n(1), n(2)}), {}, "NOT " + V + "modelId in (#?)", {arr({n(1), n(2)})}},
        {"version id 0", 57, 5, nullptr, n(0), {}, "nil", {}},
        {"published albums", 60, 1, nullptr, {}, {}, inAlbums + "(folderUuid in (#?) and albumType=?)\n)",
         {Value(platform::ValueSet{Value("SNQPublishServiceNimbo"), Value("SNQPublishServiceFacebook"), Value("SNQPublishServiceFlickr")}), n(7)}},
        {"place uuid that is empty", 33, 25, nullptr, Value(""), {}, "nil", {}, "Unexpected type of firstValue for PlaceUuidQuery: NSString"},
        {"a lone import-group criterion", 8, 25, nullptr, Value("x"), {}, "nil", {}, "Unknown/Unexpected single-item query type: 8"},
    };
    for (const Case& c : cases) expectCompiles(c);
}

// Notes are reached through the uuid they are attached to, faces through their key and projects
// through QNFolder. The row for a note that does not contain a text also accepts a null note: in
// SQL, "null not like ?" gives null and not true, so without that branch rows with no note text
// would drop out.
TEST(QNSelectCompiler, NotesFacesAndProjects) {
    const std::string notes = VU + "attachedToUuid from QNNote";
    // Left open after the two folder tests, which bind 2 and NO. A row closes it as it stands or
    // adds a name test first.
    const std::string inFolders = V + "projectUuid in (select distinct uuid from QNFolder where (folderType=? and isHidden=?";
    // This table yields version ids itself, so no outer select from QNVersion is needed.
    const std::string faceContent = "select distinct versionId from QNVersionFaceContent where faceKey in (#?)";
    // A project operand may be a name or a list of uuids. The name is looked up in QNFolder, the
    // list is matched against projectUuid directly, and an empty list gives nil. With qualifier 30
    // the operand plays no part: "x" is passed, but just 2 and NO are bound.
    const Case cases[] = {
        {"versions with a note", 18, 30, nullptr, {}, {}, notes + ")", {}},
        {"versions without a note", 18, 29, nullptr, {}, {}, "NOT " + notes + ")", {}},
        {"note contains", 18, 23, "note", Value("beach"), {}, notes + " where note like ? escape '\\')", {Value("%beach%")}},
        {"note of a key does not contain", 18, 24, "note", Value("beach"), Value("Comment"),
         notes + " where (propertyKey=? and (note not like ? escape '\\' or (note is null))))", {Value("Comment"), Value("%beach%")}},
        {"project note", 18, 25, "projectUuid", Value("Trip"), Value("Comment"),
         "select distinct v.modelId from QNVersion v where v.projectUuid in (select distinct attachedToUuid from QNNote where (propertyKey=? and note like ? escape '\\'))",
         {Value("Comment"), Value("Trip")}},
        {"note blank", 18, 23, "note", Value(""), {}, "nil", {}},
        {"face key: one number is a one-element list", 41, 25, nullptr, n(20), {}, faceContent, {arr({n(20)})}},
        {"face keys excluded", 41, 26, nullptr, arr({n(20), n(30)}), {}, "NOT " + faceContent, {arr({n(20), n(30)})}},
        {"face key of a text", 41, 25, nullptr, Value("Ada"), {}, "nil", {}, "Unexpected type of firstValue for FaceKeyQuery: NSString"},
        {"project named", 56, 25, nullptr, Value("Project 1"), {}, inFolders + " and name like ? escape '\\')\n)", {n(2), NO, Value("Project 1")}},
        {"project not named", 56, 26, nullptr, Value("Project 1"), {}, "NOT " + inFolders + " and name like ? escape '\\')\n)", {n(2), NO, Value("Project 1")}},
        {"in any project", 56, 30, nullptr, Value("x"), {}, inFolders + ")\n)", {n(2), NO}},
        {"projects by uuid", 56, 25, nullptr, arr({Value("u1")}), {}, V + "projectUuid in (#?)", {arr({Value("u1")})}},
        {"projects of an empty list", 56, 25, nullptr, arr({}), {}, "nil", {}},
    };
    for (const Case& c : cases) expectCompiles(c);
}

// The outer select is the same for each qualifier in the table, so comparing it alone would prove
// little. The test therefore takes the binding variable out of the select's first predicate and
// compares the query it carries. Qualifier 63 is checked apart from the table because it compiles
// to a group and not to a single select.
TEST(QNSelectCompiler, FaceNamesBindTheMasterUuidsOfTheFaceTables) {
    // The master uuids are a binding variable; without a library it binds the null marker.
    const std::string outer = V + "masterUuid in (#?)";
    // inverted tells whether the result must arrive wrapped in a QNInvertSelect. inner and
    // innerValues describe the query behind the variable, not the outer select.
    struct FaceCase {
        int64_t qualifier;
        bool inverted;
        std::string inner;
        Array innerValues;
    };
    const std::string detected = "select distinct masterUuid from QNDetectedFace where ";
    const std::string named = "faceKey in (select distinct faceKey from QNFaceName where ";
    // "Ann" is passed for all rows, but just 23, 25 and 26 bind it; the others bind only the two
    // NO values for rejected and ignore. Qualifier 23 binds %Ann% three times, for name, fullName
    // and email. 26 has the same inner query as 25, and 62 the same as 61, so each pair differs in
    // the inversion alone.
    const FaceCase cases[] = {
        {25, false, detected + "(" + named + "name like ? escape '\\'\n) and rejected=? and ignore=?)", {Value("Ann"), NO, NO}},
        {26, true, detected + "(" + named + "name like ? escape '\\'\n) and rejected=? and ignore=?)", {Value("Ann"), NO, NO}},
        {23, false, detected + "(" + named + "(name like ? escape '\\' or fullName like ? escape '\\' or email like ? escape '\\')\n) and rejected=? and ignore=?)",
         {Value("%Ann%"), Value("%Ann%"), Value("%Ann%"), NO, NO}},
        {60, false, detected + "(faceKey not in (select distinct faceKey from QNFaceName\n) and rejected=? and ignore=?)", {NO, NO}},
        {61, false, detected + "(rejected=? and ignore=?)", {NO, NO}},
        {62, true, detected + "(rejected=? and ignore=?)", {NO, NO}},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.qualifier);
        auto item = criterion(40, c.qualifier, nullptr, Value("Ann"));
        QNSelectPtr node = QNSelect::selectFromSingleItemQueryFromDatabase(*item, nullptr);
        // Takes off the inversion first, so that the checks below see a plain select in both
        // cases. The ASSERT has to come before select(), which would otherwise be called through a
        // null pointer.
        if (c.inverted) {
            auto invert = std::dynamic_pointer_cast<QNInvertSelect>(node);
            ASSERT_TRUE(invert);
            node = invert->select();
        }
        ASSERT_TRUE(node);
        Array values;
        EXPECT_EQ(tree(node, values), outer);
        // An ASSERT, unlike the check above, because the next line reads values[0] and needs it to
        // exist.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_TRUE(values[0].isNull());
        // The predicate still holds the variable object itself, while the rendered values above
        // hold what it resolved to, the null marker. That is why the test goes through the where
        // clause to reach it.
        auto predicate = std::dynamic_pointer_cast<QNWherePredicate>(node->whereClause()->predicates().at(0));
        ASSERT_TRUE(predicate);
        auto variable = predicate->values().at(0).objectAs<QNBindingVariable>();
        ASSERT_TRUE(variable);
        EXPECT_EQ(variable->variableName(), "matchingMasterUuids");
        // A fresh array, so the outer select's null marker isn't mixed in with the values of the
        // inner query.
        Array inner;
        EXPECT_EQ(tree(variable->variableQuery(), inner), c.inner);
        EXPECT_EQ(inner, c.innerValues) << describe(inner);
    }
    // All faces named: the faces minus the unnamed ones.
    auto item = criterion(40, 63, nullptr);
    // The order of the two operands matters in a set difference, but this checks only the operator
    // and the number of operands, not which select comes first.
    auto except = std::dynamic_pointer_cast<QNSelectGroup>(QNSelect::selectFromSingleItemQueryFromDatabase(*item, nullptr));
    ASSERT_TRUE(except);
    EXPECT_EQ(except->combine(), kQNSelectExcept);
    ASSERT_EQ(except->subQueries().size(), 2u);
}

// anyTextNumberSearch gives a clause on numberProperty, or null if the search value as a whole
// isn't a number. Spaces around it are accepted, as in " 12 ", but "12abc" is not cut down to 12,
// and a list is turned away even if it holds a number.
TEST(QNSelectCompiler, AnyTextNumberSearch) {
    // An empty text means that no clause at all is expected, which differs from a clause that
    // renders to nothing.
    struct NumberCase {
        Value search;
        std::optional<std::string> text;
        Array values;
    };
    const std::string one = "numberProperty=?";
    // 1.23456 is searched for as given, then at two and at three decimals, in that order. The text
    // gives 1.23 and 1.234, while the number goes up to 1.24 and 1.235. Values such as 12, -0.5
    // and 7 get a single comparison.
    const NumberCase cases[] = {
        {Value("12"), one, {Value(12.0)}},
        {Value(" 12 "), one, {Value(12.0)}},
        {Value("-0.5"), one, {Value(-0.5)}},
        // A text is cut, not rounded, at each precision.
        {Value("1.23456"), "(" + one + " or " + one + " or " + one + ")", {Value(1.23456), Value(1.23), Value(1.234)}},
        {Value(1.23456), "(" + one + " or " + one + " or " + one + ")", {Value(1.23456), Value(1.24), Value(1.235)}},
        {Value(7), one, {Value(7)}},
        {Value("abc"), std::nullopt, {}},
        {Value("12abc"), std::nullopt, {}},
        {Value(""), std::nullopt, {}},
        {Value(arr({n(1)})), std::nullopt, {}},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.search.description());
        std::shared_ptr<QNWhereClause> clause = QNSelect::anyTextNumberSearch(c.search);
        // A clause must come back exactly when the row has a text. Once that holds, a null clause
        // is the expected outcome and the row is done.
        ASSERT_EQ(clause != nullptr, c.text.has_value());
        if (!clause) continue;
        Array values;
        Dictionary variables;
        EXPECT_EQ(clause->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, nullptr), c.text);
        EXPECT_EQ(values, c.values) << describe(values);
    }
}

// An any-text search compiles to a group of selects whose last child can be a group over the
// property tables. The criterion type decides which of those tables are searched and with which
// keys, and the form of the search value decides whether numbers are compared as well.
TEST(QNSelectCompiler, AnyTextSearchTablesByCriterionType) {
    const std::string keywords = "keywords";
    // Reduces a result to one line: NOT if it is inverted, the number of children, and then the
    // text of each select in the last child if that is a property group. The other children are
    // only counted, so a change in their SQL would not show here.
    auto shape = [](int32_t type, int64_t qualifier, const Value& search) {
        QNSelectPtr node = QNSelect::anyTextSelectForTypeQualifierSearchValue(type, qualifier, search);
        bool inverted = false;
        if (auto invert = std::dynamic_pointer_cast<QNInvertSelect>(node)) {
            inverted = true;
            node = invert->select();
        }
        auto group = std::dynamic_pointer_cast<QNSelectGroup>(node);
        std::string s = inverted ? "NOT " : "";
        if (!group) return s + "no group";
        s += std::to_string(group->subQueries().size()) + " children";
        // back() must not be called on an empty group, so null stands in for it. Casting null
        // gives null, and the loop is skipped.
        if (auto properties = std::dynamic_pointer_cast<QNPropertySelectGroup>(group->subQueries().empty() ? nullptr : group->subQueries().back())) {
            for (const QNSelectPtr& child : properties->subQueries()) {
                // The call needs somewhere to put its values, but they aren't compared; the
                // expected lines cover the text alone.
                Array values;
                Dictionary variables;
                s += "; " + trimmed(child->queryWithBindingValuesBindingVariablesFromDatabase(values, variables, nullptr).value_or("?"));
            }
        }
        return s;
    };
    const std::string sid = "stringId in (#?)";
    const std::string num = "numberProperty=?";
    EXPECT_EQ(shape(14, 5, Value("sea")), "0 children");  // a union without children: every version
    // "sea" is no number, so there is no numberProperty test and QNExifNumberProperty is left out.
    EXPECT_EQ(shape(14, 23, Value("sea")),
              "4 children; select distinct versionId from QNOtherProperty where " + sid + "; select distinct versionId from QNIptcProperty where " + sid +
                  "; select distinct versionId from QNExifStringProperty where " + sid);
    // "12" can be read as text and as number. QNOtherProperty gets both tests joined by or, and
    // QNExifNumberProperty is added as a fourth table. Qualifier 24 inverts the whole group, so a
    // match in any one table is enough to exclude a version.
    EXPECT_EQ(shape(14, 24, Value("12")),
              "NOT 4 children; select distinct versionId from QNOtherProperty where (" + sid + " or " + num + "); select distinct versionId from QNIptcProperty where " +
                  sid + "; select distinct versionId from QNExifStringProperty where " + sid + "; select distinct versionId from QNExifNumberProperty where " + num);
    // The same number under type 11: QNOtherProperty still compares it, but QNExifNumberProperty
    // is not searched.
    EXPECT_EQ(shape(11, 23, Value("12")),
              "4 children; select distinct versionId from QNOtherProperty where (" + sid + " or " + num + "); select distinct versionId from QNIptcProperty where " +
                  sid + "; select distinct versionId from QNExifStringProperty where " + sid);
    // Type 15 ties each table to given property keys, so a hit under another key doesn't count.
    // QNExifStringProperty is not searched here, while QNExifNumberProperty is.
    EXPECT_EQ(shape(15, 23, Value("12")),
              "4 children; select distinct versionId from QNOtherProperty where (" + sid + " and propertyKey in (#?)); select distinct versionId from QNIptcProperty where (" +
                  sid + " and propertyKey=?); select distinct versionId from QNExifNumberProperty where (" + num + " and propertyKey=?)");
    // A blank text criterion is no criterion.
    auto blank = criterion(14, 23, "properties.any", Value(""));
    // The result has to be null and not an empty group, since an empty group stands for every
    // version.
    EXPECT_EQ(QNSelect::selectFromSingleItemQueryFromDatabase(*blank, nullptr), nullptr);
}

// Match type 0 unites the items, 1 and 33 intersect them, and 16 and 17 invert the union and the
// intersection. Items that are disabled or compile to nothing drop out, and a group left with no
// items gives nil. Import groups are different: their exclusion is written as "not in" within the
// select, with no inversion around it.
TEST(QNSelectCompiler, GroupsByMatchType) {
    const Value flagged = criterionValue(22, 5, "isFlagged", n(1));
    const Value rated = criterionValue(5, 8, "basicProperties.MainRating", n(3));
    // Built in a lambda so that the result can be const after its dictionary is changed. It
    // differs from flagged in queryIsEnabled alone.
    const Value disabled = [] {
        Value d = criterionValue(22, 5, "isFlagged", n(1));
        d.mutableDictionary().set("queryIsEnabled", Value(false));
        return d;
    }();
    // Enabled, but the rating has no comparator for qualifier 23. It reaches nil through the
    // compiler, whereas disabled is left out because of its flag.
    const Value uncompilable = criterionValue(5, 23, "basicProperties.MainRating", n(3));
    const std::string f = V + "isFlagged=?", r = V + "mainRating>=?";
    struct GroupCase {
        const char* name;
        std::shared_ptr<QNMultiItemQuery> query;
        std::string tree;
    };
    // Declared ahead of the table so that it covers the building of the groups too, and kept for
    // the whole loop. The check after the loop proves that the message was written, not which row
    // wrote it.
    LogLines log;
    // {flagged, rated} is expected as rating, then flag, so the order of the operands comes from
    // the compiler and not from the caller.
    const GroupCase cases[] = {
        {"any: a union, the rating first", group(1, 0, {flagged, rated}), "union{" + r + " | " + f + "}"},
        {"all: an intersection", group(1, 1, {flagged, rated}), "intersect{" + r + " | " + f + "}"},
        {"except any: the union inverted", group(1, 16, {flagged, rated}), "NOT union{" + r + " | " + f + "}"},
        {"except all: the intersection inverted", group(1, 17, {flagged}), "NOT intersect{" + f + "}"},
        {"exact only intersects", group(2, 33, {flagged, rated}), "intersect{" + r + " | " + f + "}"},
        {"disabled group", group(1, 0, {flagged}, false), "nil"},
        {"items all disabled", group(1, 0, {disabled}), "nil"},
        {"items that compile to nothing", group(1, 1, {uncompilable}), "nil"},
        {"except any of nothing inverts nothing", group(1, 16, {disabled}), "NOT nil"},
        {"nested groups", group(1, 1, {groupValue(31, 0, {flagged, rated}), flagged}), "intersect{union{" + r + " | " + f + "} | " + f + "}"},
        {"versions with a keyword", group(4, 48, {}), "select distinct versionId from QNKeywordForVersion"},
        {"versions without keywords", group(4, 49, {}), "NOT select distinct versionId from QNKeywordForVersion"},
        {"import groups without items", group(3, 0, {}), "nil"},
        {"import groups without a library match nothing", group(3, 0, {criterionValue(8, 25, nullptr, Value("G"))}),
         V + "masterUuid in (select distinct uuid from QNMaster where importGroupUuid in (#?)\n)"},
        {"import groups except: not in, never inverted", group(3, 16, {criterionValue(8, 25, nullptr, Value("G"))}),
         V + "masterUuid in (select distinct uuid from QNMaster where importGroupUuid not in (#?)\n)"},
        {"unknown group type", group(7, 0, {flagged}), "nil"},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.query);
        // Needed for the rendering only. This test compares texts, and the values bound by the
        // flag and rating criteria are covered by the first table above.
        Array values;
        EXPECT_EQ(tree(QNSelect::selectFromFilterFromDatabase(*c.query, nullptr), values), c.tree);
    }
    EXPECT_TRUE(log.has("Unhandled query type (for QNMultiItemQuery)"));
}

}  // namespace
