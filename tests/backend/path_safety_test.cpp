#include "pipeline/path_safety.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

struct SegmentCase {
    std::string in;
    std::string out;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class SanitizeSegment : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SanitizeSegment, GivesOnePlainSafeName) {
    EXPECT_EQ(paths::sanitizeSegment(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeSegment,
    ::testing::Values(SegmentCase{"Lease", "Lease"}, SegmentCase{"123 Main St", "123 Main St"},
                      SegmentCase{"a/b", "a_b"}, SegmentCase{"a\\b", "a_b"}, SegmentCase{"..", "Unknown"},
                      SegmentCase{".", "Unknown"}, SegmentCase{"../x", "___x"}, SegmentCase{".hidden", "_hidden"},
                      SegmentCase{"CON", "_CON"}, SegmentCase{"con.txt", "_con.txt"}, SegmentCase{"Lpt1", "_Lpt1"},
                      SegmentCase{"COM9 ", "_COM9"}, SegmentCase{"CONSOLE", "CONSOLE"},
                      SegmentCase{"name...", "name"}, SegmentCase{"name. . ", "name"},
                      SegmentCase{"  padded  ", "padded"}, SegmentCase{"C:\\Windows", "C__Windows"},
                      SegmentCase{"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"}, SegmentCase{"tab\there", "tab_here"},
                      SegmentCase{"%2e%2e%2f", "%2e%2e%2f"}, SegmentCase{"", "Unknown"},
                      SegmentCase{"bad\xff\xfeutf8", "bad__utf8"}, SegmentCase{"Café", "Café"}));

TEST(PathSafety, LongNamesAreCutOnCharacterBoundaries) {
    std::string s;
    for (int i = 0; i < 80; ++i) s += "é";
    std::string out = paths::sanitizeSegment(s, 101);
    EXPECT_LE(out.size(), 101u);
    EXPECT_EQ(out.size() % 2, 0u);
}

TEST(PathSafety, RenderFolderKeepsOneLevelPerTemplateSegment) {
    Json m = Json::object();
    m["document_type"] = "../../etc";
    m["property_address"] = "12 Oak/Flat 3";
    m["date"] = nullptr;
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{document_type}/{property_address}/", m),
              "___.._etc/12 Oak_Flat 3");
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{date}/", m), "Unknown");
    EXPECT_EQ(paths::renderFolder("Archive/{document_type}-{date}", m), "Archive/___.._etc-Unknown");
    m["document_type"] = "Manual_Review";
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/{document_type}/", m), "Manual_Review_");
    EXPECT_EQ(paths::renderFolder("./Organized_Archives/", m), "");
}

TEST(PathSafety, SafeFileNameKeepsOnlyTheLastSegment) {
    EXPECT_EQ(paths::safeFileName("../../x.pdf"), "x.pdf");
    EXPECT_EQ(paths::safeFileName("C:\\Users\\me\\scan.PDF"), "scan.pdf");
    EXPECT_EQ(paths::safeFileName("notes"), "notes.pdf");
    EXPECT_EQ(paths::safeFileName("..."), "document.pdf");
    EXPECT_EQ(paths::safeFileName("nul.pdf"), "_nul.pdf");
}

TEST(PathSafety, IsInsideResolvesDotDot) {
    fs::path root = fs::temp_directory_path() / "vellumar-root";
    EXPECT_TRUE(paths::isInside(root / "a" / "b", root));
    EXPECT_FALSE(paths::isInside(root / ".." / "x", root));
    EXPECT_FALSE(paths::isInside(root / "a" / ".." / ".." / "x", root));
    EXPECT_FALSE(paths::isInside(root, root));
    EXPECT_TRUE(paths::isInside(root, root, true));
    EXPECT_FALSE(paths::isInside(fs::path(root.string() + "-sibling"), root));
}
