// The display records of one control-mesh face while an edit session draws it: a tessellation
// per Bezier patch and the face's control polygon for box mode. The modeler fills them
// (appl/ModelerTess.cpp); the artist hands their arrays to OpenGL as they are, so points and
// normals are contiguous triples of doubles, texture pairs and indices contiguous too.
#pragma once

#include "cx4/Point"
#include "nurbs/PatchTessMesh.h"
#include "nurbs/TessParam.h"

#include <cstdint>
#include <vector>

// One Bezier patch, or one face's control polygon (whose mMeshData stays empty).
struct cxTessPatch {
    using Affine = cx4::Point<3, double, 0>;

    // The patch's parameter-space mesh; kept by in-place refreshes.
    cx4::TessMeshData mMeshData;
    // One position and one unit normal per parameter point.
    std::vector<Affine> mPoints;
    std::vector<Affine> mNormals;
    std::vector<cx4::TessParam> mTexCoords;
    // Triangle index triples into mPoints; the control polygon's only.
    std::vector<uint32_t> mIndices;
};

struct cxTessFace {
    // In the order of the face's patch walk.
    std::vector<cxTessPatch> mTessPatches;
    // Corners from the face's origin link on, T-junction corners included.
    cxTessPatch mBoxPatch;
};
