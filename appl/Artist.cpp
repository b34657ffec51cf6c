/*
 * Draws the current edit session in one repaint pass and settles the picks that waited for it.
 * Control enters at draw, which links the session, has it fill mOptions, widens the depth range
 * and runs the picks first, so that this pass already shows their result. Mesh edges, faces,
 * control edges and points follow in that order, and the triad comes last. The drawing helpers
 * read mSession and mOptions, so they work only inside draw; their changes to material, textures
 * and capabilities are undone by scope objects.
 */
#include "appl/Artist.h"

#include "appl/GlScopes.h"
#include "appl/Modeler.h"
#include "foundation/Assert.h"
#include "platform/BmpImage.h"
#include "platform/DebugOutput.h"
#include "platform/WinShimsFiles.h"
#include "platform/WinShimsText.h"

#include <GL/gl.h>

#include <cmath>
#include <new>
#include <utility>

namespace {

// Codes compared with mHovered.type and returned by selectedType. They are not the edit mode
// numbers: mode 3 selects type 4.
constexpr int32_t kEdgeType = 0;
constexpr int32_t kFaceType = 1;
constexpr int32_t kGripType = 4;

struct Rgb {
    float r, g, b;
};
constexpr Rgb kFaceColor{1.0f, 1.0f, 1.0f};
constexpr Rgb kSelectedColor{1.0f, 1.0f, 0.0f};
constexpr Rgb kHoverColor{0.8f, 0.3f, 0.7f};
constexpr Rgb kEdgeColor{0.0f, 0.0f, 0.0f};
constexpr Rgb kSymmetryEdgeColor{0.25f, 1.0f, 0.0f};
constexpr Rgb kVertexColor{0.875f, 0.875f, 1.0f};
constexpr Rgb kGripColor{1.0f, 1.0f, 1.0f};

cxArtist*& instanceSlot()
{
    static cxArtist* instance = nullptr;
    return instance;
}

// The hovered element's index when it is of the type, else -1.
int32_t hoveredOf(const cxSessionDisplay& session, int32_t type)
{
    return session.mHovered.type == type ? session.mHovered.index : -1;
}

// The selection holds bare indices without a type, so callers must first make sure that the edit
// mode matches the kind of element they ask about.
bool isSelected(const cxSessionDisplay& session, int32_t index)
{
    return session.mSelection.contains(static_cast<uint32_t>(index));
}

// Passes x, y, z and w as four doubles in a row, so w has to follow z directly in the point.
// OpenGL divides by w: (2, 4, 6, 2) lands at (1, 2, 3).
void vertex(const cx4::Point<3, double, 1>& p) { glVertex4dv(&p.x); }

void lineStrip(const std::vector<cx4::Point<3, double, 1>>& polyline)
{
    glBegin(GL_LINE_STRIP);
    for (const auto& p : polyline)
        glVertex3d(p.x, p.y, p.z);
    glEnd();
}

// Clears the artist's session link however the pass ends.
struct SessionLink {
    explicit SessionLink(cxArtist& artist, cxSessionDisplay* session) : mArtist(artist) { artist.mSession = session; }
    ~SessionLink() { mArtist.mSession = nullptr; }
    cxArtist& mArtist;
};

} // namespace

cxArtist* cxArtist::getInstance()
{
    cxArtist*& instance = instanceSlot();
    if (!instance)
        instance = new (std::nothrow) cxArtist();
    return instance;
}

void cxArtist::destroyInstance() { delete std::exchange(instanceSlot(), nullptr); }

int32_t cxArtist::selectedType(int32_t editMode)
{
    switch (editMode) {
    case 1:
        return kEdgeType;
    case 2:
        return kFaceType;
    case 3:
        return kGripType;
    default:
        return -1;
    }
}

// A disabled artist, or a session that gives no options, returns before the picks, which then stay
// pending for a later repaint.
void cxArtist::draw(cxSessionDisplay* session, const void* view)
{
    if (!mEnabled)
        return;
    const SessionLink link(*this, session);
    if (!session || !session->drawOptions(mOptions))
        return;

    widenProjection();

    // A request belongs to this repaint when either side names no view or both name the same one.
    // A click made in view A stays pending while view B repaints.
    const auto ownView = [view](const void* requested) { return !requested || !view || requested == view; };
    if (mPickPending && ownView(session->mPickView)) {
        // Request 1 is a click and 2 a box. The selection counts as changed even when the pick hit
        // nothing, so that the triad is brought up to date below.
        if (session->mMouseRequest == 1)
            session->SelectAtCursor();
        else if (session->mMouseRequest == 2)
            session->SelectInBox();
        session->mMouseRequest = 0;
        session->mSelectionChanged = true;
        mPickPending = 0;
    }
    if (mHoverPending && ownView(session->mHoverView)) {
        session->UpdateHover();
        mHoverPending = 0;
    }

    drawMeshEdges(mOptions.boxMode);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    drawFaces(mOptions.zebra, mOptions.boxMode);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (mOptions.editMode == 1 || mOptions.editMode == 3)
        drawEditEdges();
    if (mOptions.editMode == 3) {
        drawVertices();
        drawGrips();
    }

    // With nothing selected the triad goes, unless a drag is under way. Otherwise it is placed
    // anew only after a change, and an ordinary repaint leaves it alone.
    if (session->mSelection.empty() && !session->mDragging) {
        session->HideTriad();
    } else if (session->mSelectionChanged) {
        session->UpdateTriadPosition();
        session->UpdateTriadAxes();
    }
    session->mSelectionChanged = false;
}

// Replaces only the depth scale and offset of the host's matrix, so nothing moves on the screen. A
// scene of size 10 gets planes at -1280 and 1280: m[10] becomes -2 / 2560 = -0.00078125, and m[14]
// becomes 0 because the range is symmetric.
void cxArtist::widenProjection()
{
    glMatrixMode(GL_PROJECTION);
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    std::vector<const cx4::CorvexSurface*> surfaces;
    for (const cx4::CorvexSurface* s : mSession->featureSurfaces())
        surfaces.push_back(s);
    const double size = cxModeler::GetInstance() ? cxModeler::SceneSizeOf(surfaces) : 0.0;
    // A scene without extent, or an infinite one, would put -inf or NaN in the depth row.
    if (!(size > 0) || !std::isfinite(size))
        return;
    const double nearPlane = -128.0 * size;
    const double farPlane = 128.0 * size;
    m[10] = -2.0 / (farPlane - nearPlane);
    m[14] = (farPlane + nearPlane) / (farPlane - nearPlane);
    glLoadMatrixd(m);
}

// Marked edges come first, wider and in their own colour, then the whole set again in black.
// Outside box mode an edge without an entry in mEdgeCurves is skipped.
void cxArtist::drawMeshEdges(bool boxMode)
{
    const cxSessionDisplay& s = *mSession;
    {
        const cxMaterialScope material(kSymmetryEdgeColor.r, kSymmetryEdgeColor.g, kSymmetryEdgeColor.b);
        glLineWidth(1.8f);
        for (const auto& [edge, ends] : s.mEdgeEnds) {
            if (!s.mMarkedEdges.contains(static_cast<uint32_t>(edge)))
                continue;
            if (boxMode) {
                glBegin(GL_LINES);
                vertex(ends[0]);
                vertex(ends[1]);
                glEnd();
            } else if (const auto curve = s.mEdgeCurves.find(edge); curve != s.mEdgeCurves.end()) {
                lineStrip(curve->second);
            }
        }
    }
    const cxMaterialScope material(kEdgeColor.r, kEdgeColor.g, kEdgeColor.b);
    const cxEnableScope depth(GL_DEPTH_TEST, true);
    glLineWidth(1.35f);
    if (boxMode) {
        glBegin(GL_LINES);
        for (const auto& [edge, ends] : s.mEdgeEnds) {
            vertex(ends[0]);
            vertex(ends[1]);
        }
        glEnd();
        return;
    }
    for (const auto& [edge, ends] : s.mEdgeEnds)
        if (const auto curve = s.mEdgeCurves.find(edge); curve != s.mEdgeCurves.end())
            lineStrip(curve->second);
}

void cxArtist::drawFaces(bool zebra, bool boxMode)
{
    const cxSessionDisplay& s = *mSession;
    const cxEnableScope cull(GL_CULL_FACE, false);
    const cxEnableScope depth(GL_DEPTH_TEST, true);
    const cxTextureScope texture(kFaceColor.r, kFaceColor.g, kFaceColor.b);
    const int32_t hovered = hoveredOf(s, kFaceType);
    const bool faceMode = mOptions.editMode == 2;
    if (zebra) {
        // Loads on the first zebra pass. After a failure the name stays 0, the bind below selects
        // OpenGL's default texture, and the next zebra pass tries again.
        loadZebraTexture();
        // Replaces the colours the texture scope has just set. Each highlight below saves this
        // grey and puts it back for the next face.
        const float grey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
        for (const GLenum property : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
            glMaterialfv(GL_FRONT_AND_BACK, property, grey);
        // Sphere mapping looks the stripes up by reflection, from the normals, so they move over
        // the surface as the view turns.
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glBindTexture(GL_TEXTURE_2D, mZebraTexture);
    }
    for (const auto& [index, face] : s.mTessFaces) {
        if (faceMode && isSelected(s, index)) {
            const cxMaterialScope highlight(kSelectedColor.r, kSelectedColor.g, kSelectedColor.b);
            drawTessFace(face, boxMode);
        } else if (faceMode && index == hovered) {
            const cxMaterialScope highlight(kHoverColor.r, kHoverColor.g, kHoverColor.b);
            drawTessFace(face, boxMode);
        } else {
            drawTessFace(face, boxMode);
        }
    }
}

// OpenGL keeps only pointers to the patch's arrays, so its vectors must stay unchanged until
// glDrawElements returns. A smooth face can hold several patches, and each sets its own pointers
// before drawing.
void cxArtist::drawTessFace(const cxTessFace& face, bool boxMode)
{
    if (!glIsEnabled(GL_NORMAL_ARRAY))
        cx4::assertFailed("Should be enabled, because I'm going to use it.", __FILE__, __LINE__,
                          "cxArtist::drawTessFace", "glIsEnabled( GL_NORMAL_ARRAY )");
    if (!glIsEnabled(GL_VERTEX_ARRAY))
        cx4::assertFailed("Should be enabled, because I'm going to use it.", __FILE__, __LINE__,
                          "cxArtist::drawTessFace", "glIsEnabled( GL_VERTEX_ARRAY )");
    const auto setPointers = [](const cxTessPatch& patch) {
        // The strides are those of packed doubles: 3 * 8 = 24 bytes for points and normals, 2 * 8
        // = 16 for texture coordinates.
        glVertexPointer(3, GL_DOUBLE, 24, patch.mPoints.data());
        glNormalPointer(GL_DOUBLE, 24, patch.mNormals.data());
        glTexCoordPointer(2, GL_DOUBLE, 16, patch.mTexCoords.data());
    };
    if (boxMode) {
        const cxTessPatch& box = face.mBoxPatch;
        setPointers(box);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(box.mIndices.size()), GL_UNSIGNED_INT, box.mIndices.data());
        return;
    }
    for (const cxTessPatch& patch : face.mTessPatches) {
        setPointers(patch);
        const cx4::TessMeshData& mesh = patch.mMeshData;
        if (mesh.mGridCountU + mesh.mGridCountV > 0) {
            // Rounds down to whole quads: 10 indices draw 8, which is two quads.
            const std::size_t q = mesh.mQuads.size() / 4 * 4;
            glDrawElements(GL_QUADS, static_cast<GLsizei>(q), GL_UNSIGNED_INT, q ? mesh.mQuads.data() : nullptr);
        }
        if (mesh.mTriangles.size() >= 3) {
            const std::size_t t = mesh.mTriangles.size() / 3 * 3;
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(t), GL_UNSIGNED_INT, mesh.mTriangles.data());
        }
    }
}

// Draws the control mesh dashed. In edge mode the selected and hovered edges are left out of that
// pass, then drawn solid, thicker and without the depth test, so they show through the faces.
void cxArtist::drawEditEdges()
{
    const cxSessionDisplay& s = *mSession;
    const cxMaterialScope material(kEdgeColor.r, kEdgeColor.g, kEdgeColor.b);
    const cxEnableScope depth(GL_DEPTH_TEST, true);
    const cxEnableScope stipple(GL_LINE_STIPPLE, true);
    // The pattern has every second bit set and the factor is 1, so pixels along a line alternate
    // between drawn and left out.
    glLineStipple(1, 0xAAAA);
    glLineWidth(1.0f);
    const int32_t hovered = hoveredOf(s, kEdgeType);
    const bool edgeMode = mOptions.editMode == 1;
    glBegin(GL_LINES);
    for (const auto& [edge, ends] : s.mEdgeEnds) {
        if (edgeMode && (isSelected(s, edge) || edge == hovered))
            continue;
        vertex(ends[0]);
        vertex(ends[1]);
    }
    glEnd();
    if (!edgeMode)
        return;
    const cxMaterialScope highlight(kSelectedColor.r, kSelectedColor.g, kSelectedColor.b);
    // Destructors run in reverse order: the depth test first returns to on, then to the host's own
    // setting.
    const cxEnableScope onTop(GL_DEPTH_TEST, false);
    const cxEnableScope solid(GL_LINE_STIPPLE, false);
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    for (const auto& [edge, ends] : s.mEdgeEnds) {
        if (!isSelected(s, edge))
            continue;
        vertex(ends[0]);
        vertex(ends[1]);
    }
    if (hovered != -1 && !isSelected(s, hovered)) {
        if (const auto found = s.mEdgeEnds.find(hovered); found != s.mEdgeEnds.end()) {
            // A block is open here. OpenGL allows glMaterial and glColor between glBegin and
            // glEnd, but not the glGet calls that a new scope would make.
            cxMaterialScope::setStandardMaterial(kHoverColor.r, kHoverColor.g, kHoverColor.b);
            vertex(found->second[0]);
            vertex(found->second[1]);
        }
    }
    glEnd();
}

void cxArtist::drawVertices()
{
    const cxEnableScope smooth(GL_POINT_SMOOTH, true);
    const cxMaterialScope material(kVertexColor.r, kVertexColor.g, kVertexColor.b);
    const cxEnableScope depth(GL_DEPTH_TEST, true);
    glPointSize(1.0f);
    glBegin(GL_POINTS);
    for (const auto& [vert, point] : mSession->mVertPoints)
        vertex(point);
    glEnd();
}

// Lighting is off, so the points take the current colour, which the material scope sets along with
// the material. Selected and hovered grips are left out at size 5 and follow at size 7 without the
// depth test.
void cxArtist::drawGrips()
{
    const cxSessionDisplay& s = *mSession;
    const cxEnableScope smooth(GL_POINT_SMOOTH, true);
    const cxEnableScope depth(GL_DEPTH_TEST, true);
    const cxEnableScope unlit(GL_LIGHTING, false);
    glPointSize(5.0f);
    const cxMaterialScope material(kGripColor.r, kGripColor.g, kGripColor.b);
    const int32_t hovered = hoveredOf(s, kGripType);
    const bool gripMode = mOptions.editMode == 3;
    glBegin(GL_POINTS);
    for (const auto& [grip, point] : s.mGripPoints) {
        if (gripMode && (isSelected(s, grip) || grip == hovered))
            continue;
        vertex(point);
    }
    glEnd();
    if (!gripMode)
        return;
    glPointSize(7.0f);
    const cxEnableScope onTop(GL_DEPTH_TEST, false);
    const cxMaterialScope highlight(kSelectedColor.r, kSelectedColor.g, kSelectedColor.b);
    glBegin(GL_POINTS);
    for (const auto& [grip, point] : s.mGripPoints)
        if (isSelected(s, grip))
            vertex(point);
    if (hovered != -1 && !isSelected(s, hovered)) {
        if (const auto found = s.mGripPoints.find(hovered); found != s.mGripPoints.end()) {
            cxMaterialScope::setStandardMaterial(kHoverColor.r, kHoverColor.g, kHoverColor.b);
            vertex(found->second);
        }
    }
    glEnd();
}

// Needs a current OpenGL context, since the texture name belongs to it. mZebraImage also marks
// that loading is done, so a failure leaves it null and a later call starts over.
bool cxArtist::loadZebraTexture()
{
    if (mZebraImage)
        return false;
    const std::wstring path = mSession ? mSession->zebraFilePath() : std::wstring();
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : cxplat::getFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        cxplat::outputDebugString("Cannot load zebra texture file!");
        return false;
    }
    std::optional<cxplat::RgbImage> image = cxplat::loadBmpImage(std::filesystem::path(cxplat::toUtf8(path)));
    if (!image)
        return false;
    mZebraImage = std::make_unique<cxplat::RgbImage>(std::move(*image));
    GLuint name = 0;
    glGenTextures(1, &name);
    mZebraTexture = name;
    glBindTexture(GL_TEXTURE_2D, mZebraTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter wants mipmaps. Only level 0 is supplied, so without this line
    // the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, mZebraImage->width, mZebraImage->height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 mZebraImage->bytes.data());
    return true;
}
