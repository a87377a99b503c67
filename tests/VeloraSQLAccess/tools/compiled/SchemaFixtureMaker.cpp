// Build step of the generated-code test:
//   schema_fixture_maker database FILE   makes the fixture database
//   schema_fixture_maker kinds ROOT      writes the classes of the Kinds table
//                                        from a declaration with every kind and
//                                        lazily loaded columns between loaded ones
//   schema_fixture_maker hostile FILE    makes a database of tables that are hard
//                                        to generate soundly, yet can be
//   schema_fixture_maker unity ROOT      writes ROOT/All.cpp, which includes every
//                                        source generated below ROOT

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <memory>
#include <string>

#include "SchemaFixture.h"
#include "ZbSchemaGenerator.h"
#include "ZbSchemaOutput.h"

namespace {

const char* const kKindsTable =
    "create table Kinds (modelId integer primary key, uuid varchar, notes varchar, label varchar, size integer,\n"
    "  count integer, isHidden integer, flag integer, width decimal, aspect decimal, ratio decimal, score integer,\n"
    "  taken timestamp, interval timestamp, elapsed timestamp, thumb blob, preview blob, code varchar, modDate timestamp);\n"
    "insert into Kinds values (1, 'k1', 'lazy text', 'L', 42, 7, 1, 1, 2.5, 0.75, 1.25, 9,\n"
    "  200.0, 300.0, 400.0, x'03', x'0405', 'C', 500.0);\n"
    "insert into Kinds (modelId, uuid) values (2, 'k2');\n";

// Two tables that differ only in their prefix; table constraints, a sized
// type with a comma, keywords SQLite takes as names and a column whose
// getter would clash with the model's; a row id named rowid. Row ids out of
// order, and gaps.
const char* const kHostileTables =
    "create table QNState (modelId integer primary key, versionId integer, name text);\n"
    "create table SNState (modelId integer primary key, versionId integer, name text);\n"
    "create table Odd (modelId integer primary key, other integer, amount decimal(10,2), key text, action text,\n"
    "  description text, constraint one unique (other, amount), foreign key(other) references Odd(modelId), check (other >= 0));\n"
    "create table Links (rowid integer primary key, target integer);\n"
    "insert into QNState values (9, 1, 'q9'), (2, 2, 'q2');\n"
    "insert into SNState values (4, 1, 's4');\n"
    "insert into Odd values (7, 0, 10.5, 'k', 'a', 'described'), (3, 7, 2, null, 'b', null);\n"
    "insert into Links values (1, 6), (6, 1);\n";

std::shared_ptr<ZbEntity> kindsEntity() {
    auto e = std::make_shared<ZbEntity>("Kinds", nullptr, nullptr);
    e->addFieldWithType("modelId", kIntegerPrimaryKey);
    e->addFieldWithTypeOptions("uuid", kVarchar, kCreateIndex);
    e->addFieldWithTypeOptions("notes", kVarchar, kLazyLoad);
    e->addFieldWithType("label", kVarchar);
    e->addFieldWithTypeOptions("size", kInteger, kLazyLoad);
    e->addFieldWithTypeOptions("count", kIntegerAsNumber, kCreateIndex);
    e->addFieldWithType("isHidden", kBool);
    e->addFieldWithTypeOptions("flag", kBool, kLazyLoad);
    e->addFieldWithType("width", kDecimal);
    e->addFieldWithTypeOptions("aspect", kDecimalAsNumber, kCreateIndex | kLazyLoad);
    e->addFieldWithType("ratio", kDecimalAsNumber);
    e->addFieldWithTypeOptions("score", kIntegerAsNumber, kLazyLoad);
    e->addFieldWithType("taken", kTimestamp);
    e->addFieldWithTypeOptions("interval", kTimestampAsTimeInterval, kLazyLoad);
    e->addFieldWithType("elapsed", kTimestampAsTimeInterval);
    e->addFieldWithType("thumb", kDataBlob);
    e->addFieldWithTypeOptions("preview", kDataBlob, kLazyLoad);
    e->addFieldWithType("code", kVarcharPrimaryKey);
    e->addFieldWithType("modDate", kTimestamp);
    e->addMultiColumnIndexUnique({"label", "count"}, false);
    e->addMultiColumnIndexUnique({"code", "label"}, true);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string mode = argv[1];
    if (mode == "database") {
        schema_fixture::makeFixture(argv[2], kKindsTable);
        return 0;
    }
    if (mode == "kinds") {
        std::unique_ptr<ZbSchemaOutput> out = ZbSchemaOutput::openRoot(argv[2]);
        if (!out) return 1;
        std::shared_ptr<ZbEntity> entity = kindsEntity();
        ZbSchemaGenerator generator(*entity, *out);
        return generator.generateFilesAsReadOnly(false) == 4 ? 0 : 1;
    }
    if (mode == "hostile") {
        schema_fixture::makeDatabase(argv[2], kHostileTables);
        return 0;
    }
    if (mode == "unity") {
        std::vector<std::string> sources;
        for (const char* folder : {"Models", "Entities"}) {
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(argv[2]) / folder)) {
                if (entry.path().extension() == ".cpp") sources.push_back(entry.path().string());
            }
        }
        std::sort(sources.begin(), sources.end());
        std::ofstream out(std::filesystem::path(argv[2]) / "All.cpp");
        for (const std::string& source : sources) out << "#include \"" << source << "\"\n";
        return out.good() && !sources.empty() ? 0 : 1;
    }
    return 2;
}
