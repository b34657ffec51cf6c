// The reader on the OBJ files of Debian's assimp-testmodels, read where the package puts them:
// every file reads, with its vertex and face lines counted as a plain line count counts them,
// or is refused with its reason and line.
#include "meshbuild/SimpleMesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

struct Expected {
    // Refused: a part of the reason and the line; read: what the cleaning dropped.
    const char* refusal = nullptr;
    std::size_t line = 0;
    std::size_t shortFaces = 0;
    std::size_t unusedPoints = 0;
};

const std::map<std::string, Expected>& expectations()
{
    static const std::map<std::string, Expected> table = {
        {"OBJ/WusonOBJ.obj", {}},
        {"OBJ/box.obj", {}},
        {"OBJ/box_UTF16BE.obj", {"UTF-16", 1}},
        // One face goes round its four points 117 times.
        {"OBJ/box_longline.obj", {"passes point 1 twice", 24}},
        {"OBJ/box_mat_with_spaces.obj", {}},
        {"OBJ/box_without_lineending.obj", {}},
        // A polygon with a hole, joined to its outline by a bridge.
        {"OBJ/concave_polygon.obj", {"passes point 31 twice", 77}},
        {"OBJ/cube_mtllib_after_g.obj", {}},
        {"OBJ/cube_usemtl.obj", {}},
        {"OBJ/cube_with_vertexcolors.obj", {}},
        {"OBJ/cube_with_vertexcolors_uni.obj", {}},
        {"OBJ/empty_mat.obj", {}},
        {"OBJ/multiple_spaces.obj", {nullptr, 0, 0, 1}},
        {"OBJ/number_formats.obj", {"cannot read \"3.1+e2\" as a number", 11}},
        {"OBJ/point_cloud.obj", {"no polygons", 0}},
        {"OBJ/regr01.obj", {}},
        {"OBJ/regr_3429812.obj", {}},
        {"OBJ/space_in_material_name.obj", {"passes point 31 twice", 77}},
        {"OBJ/spider.obj", {}},
        {"OBJ/testline.obj", {"no polygons", 0}},
        {"OBJ/testmixed.obj", {}},
        {"OBJ/testpoints.obj", {"no polygons", 0}},
        {"invalid/empty.obj", {"no polygons", 0}},
        {"invalid/malformed.obj", {"vertex number 0 names no point", 28}},
        {"invalid/malformed2.obj", {nullptr, 0, 1, 0}},
    };
    return table;
}

// Vertex and face statements as a plain line count sees them (these files continue no line).
void countLines(const fs::path& file, std::size_t& vertexLines, std::size_t& faceLines)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    vertexLines = faceLines = 0;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        const std::string keyword = line.substr(start, line.find_first_of(" \t\r", start) - start);
        vertexLines += keyword == "v";
        faceLines += keyword == "f";
    }
}

TEST(ObjSampleFiles, EveryFileReadsOrIsRefusedWithItsReason)
{
    if (!fs::is_directory(kModels / "OBJ"))
        GTEST_SKIP() << "Debian's assimp-testmodels is not installed (" << kModels << ")";
    std::size_t seen = 0;
    for (const char* folder : {"OBJ", "invalid"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(kModels / folder)) {
            if (entry.path().extension() != ".obj")
                continue;
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            const auto found = expectations().find(name);
            ASSERT_NE(found, expectations().end()) << "a file the table does not know";
            const Expected& expected = found->second;
            ++seen;

            std::ifstream in(entry.path(), std::ios::binary);
            cx4::SimpleMesh mesh;
            cx4::ObjReadReport report;
            const bool ok = mesh.readObj(in, cx4::ObjReadLimits{}, report);
            if (expected.refusal) {
                EXPECT_FALSE(ok);
                EXPECT_NE(report.error.find(expected.refusal), std::string::npos) << report.error;
                EXPECT_EQ(report.errorLine, expected.line);
                EXPECT_TRUE(mesh.mPoints.empty());
                continue;
            }
            EXPECT_FALSE(report.refused()) << report.error;
            std::size_t vertexLines = 0, faceLines = 0;
            countLines(entry.path(), vertexLines, faceLines);
            EXPECT_EQ(mesh.mPoints.size(), vertexLines - expected.unusedPoints);
            EXPECT_EQ(mesh.mFaces.size(), faceLines - expected.shortFaces);
            EXPECT_EQ(report.shortFaces, expected.shortFaces);
            EXPECT_EQ(report.unusedPoints, expected.unusedPoints);
            EXPECT_EQ(ok, expected.shortFaces == 0 && expected.unusedPoints == 0);
            for (const std::vector<int>& face : mesh.mFaces) {
                ASSERT_GE(face.size(), 3u);
                for (const int index : face)
                    ASSERT_TRUE(index >= 0 && static_cast<std::size_t>(index) < mesh.mPoints.size());
            }
        }
    }
    EXPECT_EQ(seen, expectations().size());
}

} // namespace
