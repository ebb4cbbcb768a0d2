/*
 * Tests naming and writing of per-frame PNG files: FramePngPath builds "frame-NNNN.png" inside a
 * folder, and WritePng writes a Canvas to a path, replacing any file already there or failing with
 * an error message that names the path.
 */
#include "tools/nec_decode/png_export.h"

#include <gtest/gtest.h>

#include "decoder/frame_report.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_files.h"

namespace nec::tool {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(FramePngPath, NumbersFromOneWithFourDigits) {
    // Numbers are zero-padded to four digits, but wider ones stay whole. A trailing separator of
    // either kind is not doubled; "/" is added when none is present.
    EXPECT_EQ(FramePngPath("out", 1), "out/frame-0001.png");
    EXPECT_EQ(FramePngPath("out/", 42), "out/frame-0042.png");
    EXPECT_EQ(FramePngPath("C:\\pics\\", 9999), "C:\\pics\\frame-9999.png");
    EXPECT_EQ(FramePngPath("out", 12345), "out/frame-12345.png");
}

TEST(WritePng, ReplacesAnExistingPictureWhole) {
    TempDir dir;
    const std::string path = (dir / "frame-0001.png").string();
    // The stale "old" file must be replaced. The PNG signature and the single entry afterwards
    // show no temporary file is left beside it.
    test::WriteFile(path, "old");
    Canvas canvas;
    CaptureState state;
    state.MarkTable.fill(9);
    state.SpaceTable.fill(4);
    ClearDiagram(canvas);
    DrawTables(state, canvas);
    std::string error;
    ASSERT_TRUE(WritePng(canvas, path, error)) << error;
    const std::string png = ReadFile(path);
    ASSERT_GT(png.size(), 8U);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame-0001.png"});
}

TEST(WritePng, MissingFolderFailsNamingThePath) {
    TempDir dir;
    const std::string path = (dir / "absent" / "frame-0001.png").string();
    std::string error;
    // Failure must name the path in its error and create nothing in the folder.
    EXPECT_FALSE(WritePng(Canvas{}, path, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace nec::tool
