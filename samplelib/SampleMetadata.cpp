/*
 * Adds property, statistic, keyword and note rows to tables that the caller hands out by name. The
 * three steps don't depend on each other: each looks up its tables first and inserts nothing if
 * one of them is missing. Version ids are taken to run from 1 to `versions`. No random draws are
 * made, so the same sources give the same rows.
 */
#include "SampleMetadata.h"

#include <optional>
#include <vector>

#include "QNNote.h"
#include "SampleRows.h"

inline namespace RM31_ {

namespace {

using Cell = SampleCell;
using Row = SampleRow;

// String ids clear of the ones the sample library gives its texts.
constexpr int64_t kClientText = 3000001, kStoredNameText = 3000002, kDateText = 3000003, kTimeText = 3000004, kLensText = 3000005;
// Shared by the property rows as it is; three of the notes add 1, 2 or 3 to it so that their dates
// differ.
constexpr double kModDate = 300000000.0;

// Rows without a modelId: the tables number them.
void addProperties(const SampleMetadataSources& s) {
    SampleTable* strings = s.table("QNUniqueString");
    SampleTable* numbers = s.table("QNExifNumberProperty");
    SampleTable* texts = s.table("QNExifStringProperty");
    SampleTable* iptc = s.table("QNIptcProperty");
    SampleTable* other = s.table("QNOtherProperty");
    SampleTable* stats = s.table("QNStatistic");
    // Checked before the first insert, so a library without one of the six tables gets no property
    // rows at all rather than a part of them.
    if (!strings || !numbers || !texts || !iptc || !other || !stats) return;
    // These rows do carry a modelId, because the `stringId` cells below refer to them by it.
    for (const auto& [id, text] : std::vector<std::pair<int64_t, std::string>>{
             {kClientText, "Client A"}, {kStoredNameText, "Stored name"}, {kDateText, "2010-05-12"}, {kTimeText, "10:11:12"}, {kLensText, "Lens 50mm"}}) {
        strings->insert(Row{{"modelId", id}, {"stringProperty", text}});
    }
    auto number = [](int64_t v, const char* key, double n) {
        return Row{{"versionId", v}, {"propertyKey", std::string(key)}, {"numberProperty", n}, {"modDate", kModDate}};
    };
    auto text = [](int64_t v, const char* key, int64_t stringId) {
        return Row{{"versionId", v}, {"propertyKey", std::string(key)}, {"stringId", stringId}, {"modDate", kModDate}};
    };
    // Takes both value cells; each call below fills one and passes an empty Cell for the other.
    auto otherRow = [](int64_t v, const char* key, int64_t type, Cell stringId, Cell n) {
        return Row{{"versionId", v}, {"propertyKey", std::string(key)}, {"propertyType", type}, {"stringId", stringId}, {"numberProperty", n}, {"modDate", kModDate}};
    };
    for (uint64_t i = 0; i < s.versions; ++i) {
        // Ids start at 1, so index 0 is version 1 and counts as odd.
        const auto v = static_cast<int64_t>(i + 1);
        const bool odd = v % 2 != 0;
        // The stored image date is never what a version answers.
        numbers->insert(number(v, "ImageDate", 1.0));
        numbers->insert(number(v, "Flash", odd ? 1.0 : 16.0));
        numbers->insert(number(v, "Altitude", 12.5));
        numbers->insert(number(v, "AltitudeRef", odd ? 1.0 : 0.0));
        texts->insert(text(v, "LensModel", kLensText));
        iptc->insert(text(v, "DateCreated", kDateText));
        iptc->insert(text(v, "TimeCreated", kTimeText));
        // Custom information on even versions, adjustments and a statistic of
        // the other table on all, a basic row the reader leaves out, and an
        // EXIF row that counts only where the EXIF cache is loaded.
        if (!odd) other->insert(otherRow(v, "Client", 7, kClientText, Cell{}));
        // Differs by version, 0.51 for version 1 and 0.74 for version 24, so a value read from the
        // wrong version shows; Contrast is the same for all.
        other->insert(otherRow(v, "Exposure", 8, Cell{}, 0.5 + static_cast<double>(v) / 100.0));
        other->insert(otherRow(v, "Contrast", 9, Cell{}, 0.25));
        other->insert(otherRow(v, "VersionName", 5, kStoredNameText, Cell{}));
        if (v % 3 == 0) other->insert(otherRow(v, "OtherExif", 3, Cell{}, 1.0));
        stats->insert(number(v, "Sharpness", static_cast<double>(v) / 10.0));
    }
}

// Names that test the name list: one past 64 UTF-16 units with a pair at
// the cut, two that sort by number, a name twice, and a keyword without one.
void addNameKeywords(const SampleMetadataSources& s) {
    SampleTable* keywords = s.table("QNKeyword");
    SampleTable* links = s.table("QNKeywordForVersion");
    // The links need version 6 to exist, so a library of five versions or fewer gets none of these
    // keywords.
    if (!keywords || !links || static_cast<uint64_t>(kSampleKeywordNamesVersion) > s.versions) return;
    // "Shot 10" goes in before "Shot 2", which is also their plain text order; only a comparison
    // by number swaps them.
    const std::vector<Cell> names{std::string(kSampleLongKeywordName), std::string("Shot 10"), std::string("Shot 2"), std::string("Dup"),
                                  std::string("Dup"), Cell{}};
    // Six ids in a row are used from here. The sources are const, so the caller's `nextKeywordId`
    // stays where it was. The uuid is built from the id, which keeps the two "Dup" rows apart.
    int64_t id = s.nextKeywordId;
    for (const Cell& name : names) {
        keywords->insert(Row{{"modelId", id}, {"uuid", "nameKeyword" + std::to_string(id)}, {"name", name}, {"hasChildren", int64_t{0}}});
        links->insert(Row{{"versionId", kSampleKeywordNamesVersion}, {"keywordId", id}});
        ++id;
    }
}

void addNotes(const SampleMetadataSources& s) {
    SampleTable* notes = s.table(QNNoteTableName);
    if (!notes) return;
    struct Note {
        const char* uuid;
        int64_t type;
        std::string owner;
        const char* key;
        // A Cell rather than a string, so that a note can go without text, as the album note does.
        Cell text;
        double date;
        Cell data;
    };
    const std::vector<Note> all{
        {"versionNoteUuid0000000", 2, s.versionUuid, "caption", std::string("A version note"), kModDate, Cell{}},
        {"masterNoteUuid00000000", 1, s.masterUuid, "comment", std::string("A master note"), kModDate + 1, platform::Data{1, 2, 3}},
        {"albumNoteUuid000000000", 3, s.albumUuid, "comment", Cell{}, 0.0, Cell{}},
        {"folderNoteUuid00000000", 4, "LibraryFolder", "comment", std::string("A folder note"), kModDate + 2, Cell{}},
        {kSampleStrayNoteUuid, 5, "nothing", "comment", std::string("A stray note"), kModDate + 3, Cell{}},
    };
    // Ids are fixed at 1 to 5, so a second call on the same table would repeat them.
    int64_t id = 1;
    for (const Note& n : all) {
        notes->insert(Row{{"modelId", id++}, {"uuid", std::string(n.uuid)}, {"attachedToClassType", n.type}, {"attachedToUuid", n.owner},
                          {"propertyKey", std::string(n.key)}, {"note", n.text}, {"createDate", n.date}, {"data", n.data}});
    }
}

}  // namespace

// `table` must hold a callable, since calling an empty std::function throws
// std::bad_function_call. With zero versions the five strings and the notes are still written.
void addSampleMetadata(const SampleMetadataSources& sources) {
    addProperties(sources);
    addNameKeywords(sources);
    addNotes(sources);
}

}  // namespace RM31_
