/*
 * Checks the helpers that turn extracted metadata values and incoming file names into archive
 * folder and file names. A value-parameterized suite runs sanitizeSegment case by case.
 * renderFolder must drop the fixed template prefix and give each placeholder exactly one directory
 * level. reuseExistingFolders is checked against a temporary tree holding earlier spellings of the
 * same values. safeFileName and isInside cover the final file name and the containment check.
 */
#include "pipeline/path_safety.h"

#include "backend_harness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// One sanitizeSegment case: the raw value and the exact segment expected back.
struct SegmentCase {
    std::string in;
    std::string out;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class SanitizeSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SanitizeSegment, GivesOnePlainSafeName) { EXPECT_EQ(paths::sanitizeSegment(GetParam().in), GetParam().out); }

// As the expectations show, separators and reserved characters each become one underscore. ".",
// ".." and the empty string become "Unknown". A leading dot is replaced. Device names gain a
// leading underscore in any case and with an extension ("con.txt"), but "CONSOLE" does not.
// Trailing dots and spaces and surrounding spaces are trimmed. Percent-encoding is left alone, and
// "Café" passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeSegment,
    ::testing::Values(SegmentCase{"Lease", "Lease"}, SegmentCase{"123 Main St", "123 Main St"},
                      SegmentCase{"a/b", "a_b"}, SegmentCase{"a\\b", "a_b"}, SegmentCase{"..", "Unknown"},
                      SegmentCase{".", "Unknown"}, SegmentCase{"../x", "___x"}, SegmentCase{".hidden", "_hidden"},
                      SegmentCase{"CON", "_CON"}, SegmentCase{"con.txt", "_con.txt"}, SegmentCase{"Lpt1", "_Lpt1"},
                      SegmentCase{"COM9 ", "_COM9"}, SegmentCase{"CONSOLE", "CONSOLE"}, SegmentCase{"name...", "name"},
                      SegmentCase{"name. . ", "name"}, SegmentCase{"  padded  ", "padded"},
                      SegmentCase{"C:\\Windows", "C__Windows"}, SegmentCase{"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
                      SegmentCase{"tab\there", "tab_here"}, SegmentCase{"%2e%2e%2f", "%2e%2e%2f"},
                      SegmentCase{"", "Unknown"}, SegmentCase{"bad\xff\xfeutf8", "bad__utf8"},
                      SegmentCase{"Café", "Café"}));

// 80 copies of a two-byte letter make 160 bytes. With a 101-byte limit the result must fit and
// have an even length, so the cut falls at 100 bytes, between two letters.
TEST(PathSafety, LongNamesAreCutOnCharacterBoundaries) {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "é";
    std::string out = paths::sanitizeSegment(s, 101);
    EXPECT_LE(out.size(), 101u);
    EXPECT_EQ(out.size() % 2, 0u);
}

// A value holding slashes stays one segment: "../../etc" becomes "___.._etc", so it cannot climb
// out of the archive or add levels.
TEST(PathSafety, RenderFolderKeepsOneLevelPerTemplateSegment) {
    Json m = Json::object();
    m["document_type"] = "../../etc";
    m["property_address"] = "12 Oak/Flat 3";
    m["date"] = nullptr;
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{document_type}/{property_address}/", m),
              "___.._etc/12_Oak_Flat_3");
    // A null value renders as "Unknown", and with the prefix and trailing slash gone only that one
    // segment is left.
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{date}/", m), "Unknown");
    // Without the archive prefix, literal text is kept and placeholders inside one segment are
    // filled in place.
    EXPECT_EQ(paths::renderFolder("Archive/{document_type}-{date}", m), "Archive/___.._etc-Unknown");
    m["document_type"] = "Manual_Review";
    // The type "Manual_Review" gains a trailing underscore, which keeps it apart from the review
    // folder.
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{document_type}/", m), "Manual_Review_");
    // A template with no placeholder renders to the empty string.
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/", m), "");
}

// Every spelling of one value lands in one folder: the one on disk when there is one
// (archives filed before, in whatever case), else the name made from the value.
struct SpellingCase {
    std::string type;
    std::string address;
    std::string folder;
};
void PrintTo(const SpellingCase& c, std::ostream* os) { *os << '"' << c.type << "/" << c.address << '"'; }

class OneValueOneFolder : public ::testing::TestWithParam<SpellingCase> {};

// The tree holds one folder written with underscores, one address written with spaces, and the
// review folder. The rendered path is then mapped onto what already exists under root.
TEST_P(OneValueOneFolder, ReusesTheFolderOnDisk) {
    TempDir root;
    fs::create_directories(root.path / "Lease" / "64_Beacon_Hill_Blvd");
    fs::create_directories(root.path / "Invoice" / "9 Elm Court"); // filed with spaces by an older version
    fs::create_directories(root.path / "Manual_Review");
    Json m = Json::object();
    m["document_type"] = GetParam().type;
    m["property_address"] = GetParam().address;
    const std::string rendered = paths::renderFolder("./Organized_Archives/{document_type}/{property_address}/", m);
    EXPECT_EQ(paths::reuseExistingFolders(root.path, rendered), GetParam().folder);
}

// Case, runs of spaces, underscores against spaces, and a trailing dot all land on
// "Lease/64_Beacon_Hill_Blvd". "9 ELM COURT" lands on the folder kept with spaces. A new address
// or type keeps its rendered name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneValueOneFolder,
    ::testing::Values(SpellingCase{"Lease", "64_Beacon_Hill_Blvd", "Lease/64_Beacon_Hill_Blvd"},
                      SpellingCase{"Lease", "64 Beacon Hill Blvd", "Lease/64_Beacon_Hill_Blvd"},
                      SpellingCase{"lease", "64  Beacon   Hill Blvd ", "Lease/64_Beacon_Hill_Blvd"},
                      SpellingCase{"LEASE", "64 beacon hill BLVD", "Lease/64_Beacon_Hill_Blvd"},
                      SpellingCase{"Lease", "64 Beacon_Hill  Blvd.", "Lease/64_Beacon_Hill_Blvd"},
                      SpellingCase{"invoice", "9 ELM COURT", "Invoice/9 Elm Court"},
                      SpellingCase{"Lease", "65 Beacon Hill Blvd", "Lease/65_Beacon_Hill_Blvd"},
                      SpellingCase{"Rental Agreement", "64 Beacon Hill Blvd", "Rental_Agreement/64_Beacon_Hill_Blvd"},
                      // The review folder is never reused as a document's archive folder.
                      SpellingCase{"manual review", "x", "manual_review_/x"}));

// Only the part after the last "/" or "\" is kept, and the extension is lowercased. ".pdf" is
// added when missing, "document.pdf" is used when nothing but dots remains, and device names get
// the underscore prefix.
TEST(PathSafety, SafeFileNameKeepsOnlyTheLastSegment) {
    EXPECT_EQ(paths::safeFileName("../../x.pdf"), "x.pdf");
    EXPECT_EQ(paths::safeFileName("C:\\Users\\me\\scan.PDF"), "scan.pdf");
    EXPECT_EQ(paths::safeFileName("notes"), "notes.pdf");
    EXPECT_EQ(paths::safeFileName("..."), "document.pdf");
    EXPECT_EQ(paths::safeFileName("nul.pdf"), "_nul.pdf");
}

// The paths are never created, so ".." is resolved on the path text. The root counts as inside
// only when the third argument is true. "root-sibling" shares the root's string prefix yet is
// outside, so components are compared rather than string prefixes.
TEST(PathSafety, IsInsideResolvesDotDot) {
    fs::path root = fs::temp_directory_path() / "vellumar-root";
    EXPECT_TRUE(paths::isInside(root / "a" / "b", root));
    EXPECT_FALSE(paths::isInside(root / ".." / "x", root));
    EXPECT_FALSE(paths::isInside(root / "a" / ".." / ".." / "x", root));
    EXPECT_FALSE(paths::isInside(root, root));
    EXPECT_TRUE(paths::isInside(root, root, true));
    EXPECT_FALSE(paths::isInside(fs::path(root.string() + "-sibling"), root));
}
