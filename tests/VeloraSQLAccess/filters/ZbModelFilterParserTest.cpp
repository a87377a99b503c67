/*
 * Checks how the text of a where clause becomes a filter tree and how that tree is written back as
 * SQL. Parsed trees are flattened by shape() into one short string, so a table row can state a
 * whole expected tree beside its clause. The tests then compare the rendered SQL, the split
 * between terms the row-id indexes answer and the rest, and the arguments that rest still needs.
 * The fixture's tests share one library, which they only read; the scanner test works on token
 * lists alone and needs no library. Later tests build predicates without the parser, to reach
 * constants the grammar refuses.
 */
#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "ZbModelFilterParser.h"

using namespace filter_test;

namespace {

// A filter's terms in brief: field/type/bind then "=constant", "@position",
// and "+esc" for a like test that escapes with the backslash.
std::string shape(const ZbModelFilterTermPtr& term) {
    // A nested group keeps a level of its own even with one term, so "(isFavorite=1) and
    // isInTrash=0" gives "and(and(isFavorite/1/0=1),isInTrash/1/0=0)". isFilter() also decides
    // which of the two static casts is valid.
    if (term->isFilter()) {
        auto f = std::static_pointer_cast<ZbModelFilter>(term);
        std::string out = f->conjunction() == kZbFilterOr ? "or(" : "and(";
        for (size_t i = 0; i < f->predicates().size(); ++i) out += (i ? "," : "") + shape(f->predicates()[i]);
        return out + ")";
    }
    auto p = std::static_pointer_cast<ZbModelPredicate>(term);
    // Type and bind are printed as raw enum numbers, so renumbering either enum breaks the tables
    // below. Types run 1 equal, 2 not equal, 3 like, 4 not like, 5 in, 6 not in, 7 is null, 8 is
    // not null; binds are 0 constant, 1 single argument, 2 collection argument.
    std::string out = p->fieldName() + "/" + std::to_string(p->predicateType()) + "/" + std::to_string(p->bindType());
    // A null constant prints nothing, which is why "parentId is null" reads "parentId/7/0" with no
    // "=" part.
    out += p->bindType() == kZbBindConstant ? (p->bindValue().isNull() ? "" : "=" + p->bindValue().description()) : "@" + std::to_string(p->argIndex());
    if ((p->predicateType() == kZbPredicateLike || p->predicateType() == kZbPredicateNotLike) && p->escapesWithBackslash()) out += "+esc";
    return out;
}

// The library is built once for the suite, not per test, so a test that changed its rows or entity
// would affect the ones that run after it.
class FilterParsing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = new FilterLibrary("insert into Rows (modelId,uuid,name) values (1,'u1','a');"); }
    static void TearDownTestSuite() {
        // The suite owns the library through a raw pointer. Clearing it after the delete leaves no
        // stale address behind if the suite is set up again in the same process.
        delete library;
        library = nullptr;
    }
    // A refused clause comes back as an empty pointer, so callers must test the result before they
    // use it.
    static ZbModelFilterPtr parse(const std::string& clause) { return library->filter(clause); }
    static FilterLibrary* library;
};
FilterLibrary* FilterParsing::library = nullptr;

// The fixed clauses the library's tables register.
TEST_F(FilterParsing, RegisteredClauses) {
    struct Case {
        const char* clause;
        // Argument positions count the marks from left to right over the whole clause, whatever
        // kind they are: "folderUuid=? and uuid in (#?)" gives @0 and @1.
        const char* shape;
        const char* nonRidIndexSql;  // the terms the indexes cannot answer
        // Only top-level terms are counted. "(fileVolumeUuid in (#?) or fileIsReference=0) and
        // isInTrash=0 and isMissing=0" has four tests but three index terms, because a group
        // counts as one, and only when the indexes can answer all of it.
        size_t indexTerms;
    } cases[] = {
        {"isInTrash=1 and albumSubclass in (2,3)", "and(isInTrash/1/0=1,albumSubclass/5/0=(2, 3))", "", 2},
        {"folderUuid in (#?) and albumSubclass=? and isInTrash=0", "and(folderUuid/5/2@0,albumSubclass/1/1@1,isInTrash/1/0=0)", "", 3},
        {"albumType=?", "and(albumType/1/1@0)", "albumType=?", 0},
        {"folderUuid in (#?) and isInTrash=0 and isHidden=0", "and(folderUuid/5/2@0,isInTrash/1/0=0,isHidden/1/0=0)", "", 3},
        {"uuid in (#?) and name like ? escape '\\'", "and(uuid/5/2@0,name/3/1@1+esc)", "uuid in (#?) and name like ? escape '\\'", 0},
        {"folderUuid=? and uuid in (#?)", "and(folderUuid/1/1@0,uuid/5/2@1)", "uuid in (#?)", 1},
        {"isFavorite=1 and isInTrash=0", "and(isFavorite/1/0=1,isInTrash/1/0=0)", "isFavorite=1", 1},
        {"(isFavorite=1) and isInTrash=0 and isHidden=0", "and(and(isFavorite/1/0=1),isInTrash/1/0=0,isHidden/1/0=0)", "(isFavorite=1)", 2},
        {"(uuid in (#?)) and isInTrash=0 and isHidden=0", "and(and(uuid/5/2@0),isInTrash/1/0=0,isHidden/1/0=0)", "(uuid in (#?))", 2},
        {"isInTrash=1", "and(isInTrash/1/0=1)", "", 1},
        {"name=? and isMagic=1", "and(name/1/1@0,isMagic/1/0=1)", "name=? and isMagic=1", 0},
        {"parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in (#?)",
         "and(parentFolderUuid/1/1@0,isInTrash/1/1@1,isHidden/1/0=0,folderPath/5/2@2)", "parentFolderUuid=? and folderPath in (#?)", 2},
        {"folderType=2 and isHidden=0 and isMagic=0 and isInTrash=0", "and(folderType/1/0=2,isHidden/1/0=0,isMagic/1/0=0,isInTrash/1/0=0)",
         "folderType=2 and isMagic=0", 2},
        {"folderType=2 and isMagic=0 and isInTrash=0", "and(folderType/1/0=2,isMagic/1/0=0,isInTrash/1/0=0)", "folderType=2 and isMagic=0", 1},
        {"uuid in (#?) and isInTrash=0 and isHidden=0", "and(uuid/5/2@0,isInTrash/1/0=0,isHidden/1/0=0)", "uuid in (#?)", 2},
        {"isInTrash=0 and isHidden=0", "and(isInTrash/1/0=0,isHidden/1/0=0)", "", 2},
        {"parentId is null", "and(parentId/7/0)", "parentId is null", 0},
        {"name=? and parentId is null", "and(name/1/1@0,parentId/7/0)", "name=? and parentId is null", 0},
        {"projectUuid in (#?)", "and(projectUuid/5/2@0)", "", 1},
        {"projectUuid=?", "and(projectUuid/1/1@0)", "", 1},
        {"(fileVolumeUuid in (#?) or fileIsReference=0) and isInTrash=0 and isMissing=0",
         "and(or(fileVolumeUuid/5/2@0,fileIsReference/1/0=0),isInTrash/1/0=0,isMissing/1/0=0)", "", 3},
        {"fileIsReference=0 and isInTrash=0 and isMissing=0", "and(fileIsReference/1/0=0,isInTrash/1/0=0,isMissing/1/0=0)", "", 3},
        {"fileVolumeUuid=?", "and(fileVolumeUuid/1/1@0)", "", 1},
        {"projectUuid in (#?) and isOriginal=0", "and(projectUuid/5/2@0,isOriginal/1/0=0)", "", 2},
        {"projectUuid in (#?) and isInTrash=0", "and(projectUuid/5/2@0,isInTrash/1/0=0)", "", 2},
        {"projectUuid in (#?) and isOriginal=0 and isInTrash=0", "and(projectUuid/5/2@0,isOriginal/1/0=0,isInTrash/1/0=0)", "", 3},
        {"projectUuid=? and isOriginal=0 and isInTrash=0", "and(projectUuid/1/1@0,isOriginal/1/0=0,isInTrash/1/0=0)", "", 3},
        {"isOffline=?", "and(isOffline/1/1@0)", "isOffline=?", 0},
        {"(fullSizePreviewUpToDate=0 and previewRendered<>100) or previewRendered=1",
         "or(and(fullSizePreviewUpToDate/1/0=0,previewRendered/2/0=100),previewRendered/1/0=1)", "", 2},
        {"(thumbnailsCurrent=0 and thumbnailRendered<>100) or thumbnailRendered=1",
         "or(and(thumbnailsCurrent/1/0=0,thumbnailRendered/2/0=100),thumbnailRendered/1/0=1)", "", 2},
        {"thumbnailRendered=50", "and(thumbnailRendered/1/0=50)", "", 1},
        {"fullSizePreviewUpToDate=1", "and(fullSizePreviewUpToDate/1/0=1)", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        ZbModelFilterPtr f = parse(c.clause);
        // A fatal check, since the filter is dereferenced next; a failure here ends the whole test
        // and the remaining clauses are not tried.
        ASSERT_TRUE(f);
        EXPECT_EQ(shape(f), c.shape);
        // The clauses in this table are already spelled as the renderer writes them, without
        // spaces around operators or after commas, so the text must come back unchanged.
        EXPECT_EQ(f->sql(), c.clause);
        EXPECT_EQ(f->nonRidIndexSql(), c.nonRidIndexSql);
        EXPECT_EQ(f->ridIndexPredicates().size(), c.indexTerms);
        // Each top-level term belongs to exactly one of the two lists. The parentFolderUuid clause
        // splits 2 and 2 out of 4; a term lost from both, or put in both, would upset the sum.
        EXPECT_EQ(f->ridIndexPredicates().size() + f->nonRidIndexPredicates().size(), f->predicates().size());
        EXPECT_EQ(f->canUseRidIndex(), f->nonRidIndexPredicates().empty());
        // A copy is a new filter of new terms that reads the same.
        ZbModelFilterPtr copy = f->copy();
        EXPECT_NE(copy, f);
        EXPECT_NE(copy->predicates().front(), f->predicates().front());
        EXPECT_EQ(shape(copy), c.shape);
        // The copy has to carry the index split as well as the terms, or it would send different
        // SQL from its source.
        EXPECT_EQ(copy->nonRidIndexSql(), c.nonRidIndexSql);
        // The clause as SQL compiles on the table and takes the same arguments.
        EXPECT_TRUE(library->entity->sqlForSelectWhere(std::optional<std::string>(f->sql())));
    }
}

TEST_F(FilterParsing, NonIndexArgumentsFollowTheirMarks) {
    // The index answers isInTrash=?, so its argument must go when the reduced SQL is run. ["p", 1,
    // ["a","b"]] becomes ["p", ["a","b"]], and the folderPath mark moves from position 2 to
    // position 1. The constant in isHidden=0 takes no argument and shifts nothing.
    ZbModelFilterPtr f = parse("parentFolderUuid=? and isInTrash=? and isHidden=0 and folderPath in (#?)");
    Value args(Array{Value("p"), Value(1), Value(Array{Value("a"), Value("b")})});
    Value reduced = f->nonRidIndexSqlArgsFromArgs(args);
    ASSERT_TRUE(reduced.isArray());
    ASSERT_EQ(reduced.array().size(), 2u);
    EXPECT_EQ(reduced.array()[0], Value("p"));
    // A collection travels as one element and is not spread over several positions.
    EXPECT_EQ(reduced.array()[1], args.array()[2]);
    // Shorter arguments: what is there.
    EXPECT_EQ(f->nonRidIndexSqlArgsFromArgs(Value(Array{Value("p")})).array().size(), 1u);
    // Without index terms the arguments stay as they are.
    ZbModelFilterPtr plain = parse("name=? and isMagic=1");
    // Nothing is trimmed to the number of marks: this clause has one "?", yet all three arguments
    // come back.
    EXPECT_EQ(plain->nonRidIndexSqlArgsFromArgs(args), args);
}

TEST_F(FilterParsing, OtherReadingsInsideTheGrammar) {
    struct Case {
        const char* clause;
        const char* shape;
        // The text after normalising: "!=" becomes "<>", optional spaces go, and a trailing
        // conjunction is dropped. A stray ")" at the top level ends the reading, so "isInTrash=1)
        // and whatever" keeps only its first term. Blanks at the start of a quoted text are
        // already gone when the scanner hands it over.
        const char* sql;
    } cases[] = {
        {"isInTrash=1 and", "and(isInTrash/1/0=1)", "isInTrash=1"},
        {"(albumType=1 or)", "or(albumType/1/0=1)", "albumType=1"},
        {"isInTrash=1) and whatever", "and(isInTrash/1/0=1)", "isInTrash=1"},
        {"albumSubclass in (2 3", "and(albumSubclass/5/0=(2, 3))", "albumSubclass in (2,3)"},
        {"albumSubclass in ()", "and(albumSubclass/5/0=())", "albumSubclass in ()"},
        {"albumType!=3", "and(albumType/2/0=3)", "albumType<>3"},
        {"albumType<>-3", "and(albumType/2/0=-3)", "albumType<>-3"},
        {"name = '  x y'", "and(name/1/0=x y)", "name='x y'"},
        {"name like 'a%'", "and(name/3/0=a%)", "name like 'a%'"},
        {"name not like ?", "and(name/4/1@0)", "name not like ?"},
        {"name not like ? escape '\\'", "and(name/4/1@0+esc)", "name not like ? escape '\\'"},
        {"albumType is not null", "and(albumType/8/0)", "albumType is not null"},
        {"albumType not is null", "and(albumType/8/0)", "albumType is not null"},
        {"albumType not in (#?)", "and(albumType/6/2@0)", "albumType not in (#?)"},
        {"folderUuid not in ('a','b')", "and(folderUuid/6/0=(a, b))", "folderUuid not in ('a','b')"},
        {"\"albumType\"=1", "and(albumType/1/0=1)", "albumType=1"},
        {"modelId in (#?) or modelId=?", "or(modelId/5/2@0,modelId/1/1@1)", "modelId in (#?) or modelId=?"},
        // Once a level has its filter, a term without a conjunction joins it.
        {"albumType=1 and isHidden=0 isMagic=1", "and(albumType/1/0=1,isHidden/1/0=0,isMagic/1/0=1)", "albumType=1 and isHidden=0 and isMagic=1"},
        // A parenthesised clause is its level's filter.
        {"((albumType=1 or albumType=2) and isMagic=0)", "and(or(albumType/1/0=1,albumType/1/0=2),isMagic/1/0=0)",
         "(albumType=1 or albumType=2) and isMagic=0"},
        {"name='\xC3\xA9t\xC3\xA9'", "and(name/1/0=\xC3\xA9t\xC3\xA9)", "name='\xC3\xA9t\xC3\xA9'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        ZbModelFilterPtr f = parse(c.clause);
        ASSERT_TRUE(f);
        EXPECT_EQ(shape(f), c.shape);
        EXPECT_EQ(f->sql(), c.sql);
    }
}

TEST_F(FilterParsing, RefusedClauses) {
    // Some of these fail in the scanner, such as "x_y=1", and others only in the parser: "<=" is a
    // proper token but no predicate type uses it. "( #? )" fails because "(#?)" has to be one
    // token. "and" and "or" cannot mix on one level without parentheses. An unclosed group is
    // refused, although an unclosed value list is accepted.
    const char* refused[] = {
        "",
        "   ",
        "albumType<?",
        "albumType>=1",
        "albumType<=1",
        "albumType>1",
        "albumType not =1",
        "albumType not <>1",
        "x_y=1",                                  // "_" starts no token
        "name1=1",                                // a digit ends the name
        "rowId=1",                                // not a field
        "aspect=1",                               // a kDecimal field
        "name = \"b\"",                           // a double-quoted text is a name, not a value
        "name = ''",
        "name = 'open",
        "name = null",
        "name = isMagic",
        "albumType in b",
        "albumType in ( #? )",
        "albumType in (1,,2)",
        "albumType is 1",
        "(albumType=1",
        "albumType=1 and isHidden=0 or isMagic=1",
        "albumType=1 or isHidden=0 and isMagic=1",
        "not albumType=1",
        "albumType=1 isHidden=0",                 // two terms, no conjunction
        "albumType=1 AND isHidden=0",             // keywords are lower case
        "name='it''s'",                           // no doubled quotes inside a constant
        "name like 'a' escape '!'",               // the backslash is the only escape
        "name like 'a' escape",
        "name like 'a' escape \"\\\"",
        "albumType=1 escape '\\'",
        "albumType = 1 + 1",
        "albumType between 1 and 2",
    };
    for (const char* clause : refused) {
        SCOPED_TRACE(clause);
        EXPECT_FALSE(parse(clause));
    }
    // Called directly because parse() always supplies both an entity and a text. Lacking either
    // one yields no filter.
    EXPECT_FALSE(ZbModelFilter::createFilterForEntityWhere(library->entity, std::nullopt));
    EXPECT_FALSE(ZbModelFilter::createFilterForEntityWhere(nullptr, std::string("albumType=1")));
}

TEST(FilterTokens, Scanning) {
    using K = ZbFilterToken;
    // The result is optional: no value means the text could not be scanned, while an empty list
    // means there was nothing in it.
    auto tokens = [](const char* sql) { return ZbModelFilterParser::sqlTokensForString(sql); };
    auto t = tokens("isInTrash=1 and albumSubclass in (2,3)");
    ASSERT_TRUE(t);
    // Each token is a kind, a text and a number; number tokens leave the text empty and the others
    // leave the number 0. Words such as "and" and "in" arrive as plain names, so telling keywords
    // from fields is left to the parser.
    std::vector<ZbFilterToken> expected = {{K::kName, "isInTrash", 0}, {K::kOperator, "=", 0},    {K::kNumber, "", 1},
                                           {K::kName, "and", 0},       {K::kName, "albumSubclass", 0}, {K::kName, "in", 0},
                                           {K::kOperator, "(", 0},     {K::kNumber, "", 2},       {K::kOperator, ",", 0},
                                           {K::kNumber, "", 3},        {K::kOperator, ")", 0}};
    EXPECT_EQ(*t, expected);

    // A digit ends a name, so "abc1" is two tokens, and a minus sign belongs to its number.
    // Single-quoted text keeps its quotes but loses leading blanks; double-quoted text loses its
    // quotes. "!=" stays as spelled at this stage.
    t = tokens(" abc1 -5\n'  a b' \"c d\" (#?) <> != <= ? ");
    ASSERT_TRUE(t);
    expected = {{K::kName, "abc", 0},      {K::kNumber, "", 1},        {K::kNumber, "", -5},     {K::kQuoted, "'a b'", 0},
                {K::kDoubleQuoted, "c d", 0}, {K::kOperator, "(#?)", 0}, {K::kOperator, "<>", 0}, {K::kOperator, "!=", 0},
                {K::kOperator, "<=", 0},   {K::kOperator, "?", 0}};
    EXPECT_EQ(*t, expected);

    // Letters and combining marks of any script make one name.
    t = tokens("e\xCC\x81t\xC3\xA9\xCE\xB1=1");
    ASSERT_TRUE(t);
    // The bytes are kept as they came: the first letter stays "e" plus a combining accent, while
    // the later one is a single precomposed character.
    EXPECT_EQ((*t)[0], (ZbFilterToken{K::kName, "e\xCC\x81t\xC3\xA9\xCE\xB1", 0}));
    // Numbers out of range are clamped.
    t = tokens("99999999999999999999 -99999999999999999999");
    ASSERT_TRUE(t);
    // Twenty nines exceed the 64-bit range, whose top is 9223372036854775807. The scan still
    // succeeds, with the nearest limit in place of a wrapped value.
    EXPECT_EQ((*t)[0].number, INT64_MAX);
    EXPECT_EQ((*t)[1].number, INT64_MIN);

    EXPECT_EQ(tokens("   ")->size(), 0u);
    // One character that fits no token voids the whole scan, even when good tokens come before it,
    // as in "a = 1;".
    EXPECT_FALSE(tokens("a_b"));
    EXPECT_FALSE(tokens("a = 'open"));
    EXPECT_FALSE(tokens("a = \"open"));
    EXPECT_FALSE(tokens("a.b = 1"));
    EXPECT_FALSE(tokens("a = 1;"));
}

TEST_F(FilterParsing, ConstantsAreRenderedAsLiterals) {
    ZbFieldDefPtr name = library->entity->fieldDefForField("name");
    ZbFieldDefPtr folder = library->entity->fieldDefForField("folderUuid");
    EXPECT_EQ(ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(name, kZbPredicateEqual, Value("it's"))->sql(), "name='it''s'");
    // A like test built from a constant escapes with the backslash and says so in its SQL, unlike
    // the parsed "name like 'a%'", which has no escape part.
    EXPECT_EQ(ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(name, kZbPredicateLike, Value("%'%"))->sql(), "name like '%''%' escape '\\'");
    // Inside a list, texts are quoted with inner quotes doubled, while numbers stay bare.
    auto in = ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(folder, kZbPredicateIn, Value(ValueSet{Value("a'b"), Value(7)}));
    EXPECT_EQ(in->sql(), "folderUuid in ('a''b',7)");
    auto list = std::make_shared<ZbRidList>();
    list->setRid(3);
    list->setRid(1);
    // The ids were set as 3 then 1 but are written in ascending order.
    EXPECT_EQ(ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(folder, kZbPredicateNotIn, Value(list))->sql(), "folderUuid not in (1,3)");
    // A quote inside a constant cannot end the statement's literal.
    auto f = ZbModelFilter::initWithEntityConjunction(library->entity, kZbFilterAnd);
    // The rendered literal is 'x'' or 1=1 or name=''', one text that no row has as its name. If
    // the first inner quote ended it, 1=1 would select the library's single row and the ids would
    // be "1".
    f->addPredicate(ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(name, kZbPredicateEqual, Value("x' or 1=1 or name='")));
    EXPECT_EQ(library->sqlIds(f->sql(), Value(Array{})), "");
}

TEST_F(FilterParsing, TypesAndDescriptions) {
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value("=")), 1);
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value("!=")), 2);
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value("<>")), 2);
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value("like")), 3);
    // 0 stands for no type. "in" gives 0 although in tests exist as type 5, and so does a value
    // that is not a text.
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value("in")), 0);
    EXPECT_EQ(ZbModelPredicate::predicateTypeForString(Value(1)), 0);
    // The operator text carries its own blanks on both sides; 9 lies just past the last type and
    // has no text.
    EXPECT_EQ(ZbModelPredicate::stringForPredicateType(4), " not like ");
    EXPECT_EQ(ZbModelPredicate::stringForPredicateType(9), std::nullopt);

    ZbModelFilterPtr f = parse("(thumbnailsCurrent=0 and thumbnailRendered<>?) or thumbnailRendered=1");
    // Each nesting level adds four blanks, and the conjunction stands on a line of its own at the
    // level of the terms it joins. A constant is also shown as "?", with its value after it.
    EXPECT_EQ(f->descriptionWithIndent(0),
              "    thumbnailsCurrent = ? with constant binding: 0\n"
              "    and\n"
              "    thumbnailRendered <> ? binding to argument position 0\n"
              "or\n"
              "thumbnailRendered = ? with constant binding: 1\n");
    // An empty filter gives one fixed sentence without the line break that ends the other
    // descriptions.
    EXPECT_EQ(ZbModelFilter::initWithEntityConjunction(library->entity, kZbFilterAnd)->descriptionWithIndent(0),
              "Model filter with no subordinate model predicates: (it's empty)");
    EXPECT_EQ(ZbModelFilter::indentForLevel(2), "        ");
    EXPECT_EQ(ZbModelFilter::indentForLevel(0), "");
}

}  // namespace
