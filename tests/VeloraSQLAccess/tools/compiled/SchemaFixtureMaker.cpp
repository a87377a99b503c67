// Build step of the generated-code test:
//   schema_fixture_maker database FILE   makes the fixture database
//   schema_fixture_maker kinds ROOT      writes the classes of the Kinds table
//                                        from a declaration with every kind and
//                                        lazily loaded columns between loaded ones

#include <cstdio>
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
    return 2;
}
