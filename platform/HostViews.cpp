/*
 * Draws a document's feature bodies into an offscreen OpenGL surface, lets event listeners draw
 * over them, and converts points between model, view and window coordinates. A redraw request only
 * marks the view; a later repaint() makes the surface current, builds the matrices from the
 * camera, draws the bodies, fires the repaint event and releases the context. The picture and the
 * point conversions read the same camera, which fitBox and fitBodies adjust, so a mouse position
 * matches what is drawn. After close() the view may live on as an object, but calls that need its
 * document fail.
 */
#include "platform/HostViews.h"

#include "platform/HostApplication.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeatures.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "platform/HostWindows.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace cxplat {

namespace {

// The depth the host's projection takes in, towards and away from the viewer, in model units.
constexpr double kDepthRange = 1000;

void loadMatrix(const HostMatrix4& matrix)
{
    // OpenGL reads a matrix column by column, so element (row, column) goes to index column * 4 +
    // row; the x translation at (0, 3) lands at index 12.
    double columns[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            columns[column * 4 + row] = matrix.at(row, column);
    glLoadMatrixd(columns);
}

// Cells per knot span of a face or an edge as the host draws it: enough that a torus's
// outline shows no facets.
constexpr int32_t kSegmentsPerSpan = 8;

// Two lights in view coordinates, a key light from the upper left and a weaker fill from the
// right, with highlights: relief shows as a spread of shades wherever a face turns.
void setBodyLights()
{
    // OpenGL transforms a light's position by the model-view matrix of the moment. Under the
    // identity the lights stay fixed to the viewer however the camera turns; the pop below brings
    // the camera's matrix back for the drawing.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    const float ambient[4] = {0.10f, 0.10f, 0.10f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // Faces seen from behind are lit with their normals turned round, so the inside of an open
    // sheet is shaded too.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    struct Light {
        GLenum id;
        // The fourth component is 0 in both lights, which makes this a direction towards the light
        // and not a place.
        float position[4];
        float diffuse[4];
        float specular[4];
    };
    const Light lights[2] = {
        {GL_LIGHT0, {-0.70f, 0.60f, 0.40f, 0.0f}, {0.85f, 0.85f, 0.85f, 1.0f}, {0.60f, 0.60f, 0.60f, 1.0f}},
        {GL_LIGHT1, {0.70f, -0.30f, 0.60f, 0.0f}, {0.32f, 0.32f, 0.34f, 1.0f}, {0.15f, 0.15f, 0.15f, 1.0f}},
    };
    const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (const Light& light : lights) {
        glLightfv(light.id, GL_POSITION, light.position);
        glLightfv(light.id, GL_AMBIENT, none);
        glLightfv(light.id, GL_DIFFUSE, light.diffuse);
        glLightfv(light.id, GL_SPECULAR, light.specular);
        glEnable(light.id);
    }
    glPopMatrix();
    const float colour[4] = {0.62f, 0.66f, 0.72f, 1.0f};
    const float shine[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, shine);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 32.0f);
}

// Draws a grid of (uSegments + 1) by (vSegments + 1) points, three doubles each: 8 by 8 segments
// need 9 * 9 * 3 = 243 values. A face whose arrays have another size is left out whole, since the
// indexing below relies on it.
void drawFace(const HostFaceSamples& face)
{
    const int32_t nu = face.uSegments + 1, nv = face.vSegments + 1;
    const std::size_t count = static_cast<std::size_t>(nu) * static_cast<std::size_t>(nv) * 3;
    if (face.uSegments < 1 || face.vSegments < 1 || face.points.size() != count || face.normals.size() != count)
        return;
    // Front faces wind anticlockwise seen from their normals: two-sided lighting turns the
    // normals of the others away.
    const std::array<int32_t, 2> rows = face.reversed ? std::array<int32_t, 2>{0, 1} : std::array<int32_t, 2>{1, 0};
    for (int32_t j = 0; j + 1 < nv; ++j) {
        glBegin(GL_QUAD_STRIP);
        for (int32_t i = 0; i < nu; ++i) {
            for (int32_t step : rows) {
                // Points lie row after row along u. With nu = 9, j = 2, step = 1 and i = 4 the
                // point starts at (3 * 9 + 4) * 3 = 93.
                const std::size_t k = (static_cast<std::size_t>(j + step) * nu + i) * 3;
                glNormal3dv(&face.normals[k]);
                glVertex3dv(&face.points[k]);
            }
        }
        glEnd();
    }
}

// Joins the points into one polyline; fewer than three values draw nothing, and an incomplete last
// triple is ignored.
void drawEdge(const HostEdgeSamples& edge)
{
    glLineWidth(edge.border ? 2.0f : 1.0f);
    glBegin(GL_LINE_STRIP);
    for (std::size_t k = 0; k + 2 < edge.points.size(); k += 3)
        glVertex3dv(&edge.points[k]);
    glEnd();
}

// A feature whose definition is open for editing is drawn by the add-in's edit session,
// whose faces would coincide with its bodies.
bool shadesBodies(HostFeature& feature) { return !feature.definition().editing(); }

// The host shades the bodies of its features itself, with their edges over them (the open
// borders of sheets wider); what the add-in draws comes after.
void drawFeatureBodies(const HostModelDoc& document)
{
    // Saves the lights, material, colour, line width and polygon offset changed here, so that
    // listeners of the repaint event draw with the single light repaint() set up.
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POLYGON_BIT);
    setBodyLights();
    // Faces a little behind their edges, so that the edges win the depth test.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    for (const auto& feature : document.features())
        if (shadesBodies(*feature))
            for (const auto& body : feature->bodies())
                for (const HostFaceSamples& face : body->body()->faceSamples(kSegmentsPerSpan))
                    drawFace(face);
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Unlit, so that the edges come out in kHostEdgeColour itself and not in a shade worked out
    // from the material.
    glDisable(GL_LIGHTING);
    glColor3ub(kHostEdgeColour[0], kHostEdgeColour[1], kHostEdgeColour[2]);
    for (const auto& feature : document.features())
        if (shadesBodies(*feature))
            for (const auto& body : feature->bodies())
                for (const HostEdgeSamples& edge : body->body()->edgeSamples(kSegmentsPerSpan))
                    drawEdge(edge);
    glPopAttrib();
}

} // namespace

HostMouse::HostMouse() { mEvents.point(iidOf<DHostMouseEvents>); }

HRESULT HostMouse::FindConnectionPoint(const IID& iid, IConnectionPoint** point) { return mEvents.find(iid, point); }

// Takes no reference to the document, which owns its views; close() clears the pointer, and
// methods that use it test it first.
HostModelView::HostModelView(HostModelDoc& document, HWND window, int32_t width, int32_t height)
    : mDocument(&document), mWindow(window), mWidth(width), mHeight(height), mMouse(makeComObject<HostMouse>())
{
    mEvents.point(iidOf<DHostViewEvents>);
}

OffscreenView* HostModelView::surface()
{
    // Made on first need: an OpenGL context is costly, and most views of a test never draw.
    if (!mSurfaceTried && mDocument && mDocument->application()) {
        // Set before the attempt, so a failed creation is not repeated at each repaint.
        mSurfaceTried = true;
        mSurface = OffscreenView::create(mWidth, mHeight, mDocument->application()->sharedContext());
    }
    return mSurface.get();
}

HRESULT HostModelView::GetNext(IHostModelView** next)
{
    if (!next)
        return E_POINTER;
    *next = nullptr;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    const auto& views = mDocument->views();
    const auto at = std::find_if(views.begin(), views.end(), [this](const auto& v) { return v.get() == this; });
    // The last view and a view no longer in the list both report the end.
    if (at == views.end() || at + 1 == views.end())
        return S_FALSE;
    return handOut((at + 1)->get(), next);
}

HRESULT HostModelView::GetViewHWnd(LONG* window)
{
    if (!window)
        return E_POINTER;
    *window = 0;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    *window = windowHandleValue(mWindow);
    return S_OK;
}

HRESULT HostModelView::GetTransform(IHostMathTransform** transform)
{
    if (!transform)
        return E_POINTER;
    *transform = nullptr;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    // The transform is built from the camera at this moment; a caller asks again after the camera
    // changes.
    return handOut(makeComObject<HostMathTransform>(viewTransform()), transform);
}

HRESULT HostModelView::GetMouse(IHostMouse** mouse)
{
    if (!mouse)
        return E_POINTER;
    *mouse = nullptr;
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    return handOut(mMouse, mouse);
}

HRESULT HostModelView::GraphicsRedraw(LONG)
{
    if (!mDocument)
        return RPC_E_DISCONNECTED;
    requestRedraw();
    return S_OK;
}

HRESULT HostModelView::FindConnectionPoint(const IID& iid, IConnectionPoint** point) { return mEvents.find(iid, point); }

void HostModelView::requestRedraw()
{
    // Requests merge into one pending repaint, while the counter keeps their number: three
    // requests before a repaint add 3 to it.
    mRepaintPending = true;
    ++mRedrawRequests;
}

HostMatrix4 HostModelView::modelViewMatrix() const
{
    // Computes R * (p - centre) as a rotation and the shift -R * centre. With no rotation and
    // centre (2, 0, 0) the x shift is -2, which brings the centre to the origin. The last row is
    // not written, so this relies on HostMatrix4 starting as the identity.
    HostMatrix4 matrix;
    for (int row = 0; row < 3; ++row) {
        double shift = 0;
        for (int column = 0; column < 3; ++column) {
            const double r = mCamera.rotation[static_cast<std::size_t>(row * 3 + column)];
            matrix.at(row, column) = r;
            shift -= r * mCamera.centre[static_cast<std::size_t>(column)];
        }
        matrix.at(row, 3) = shift;
    }
    return matrix;
}

HostMatrix4 HostModelView::viewTransform() const
{
    HostMatrix4 scaling;
    for (int i = 0; i < 3; ++i)
        scaling.at(i, i) = mCamera.scale;
    return scaling * modelViewMatrix();
}

std::array<double, 2> HostModelView::windowPointOf(const HostVector3& model) const
{
    // The view's y runs up and the window's down, hence the minus: in an 800 by 600 window, (50,
    // 20) from the centre is pixel (450, 280).
    const HostVector3 v = viewTransform().apply(model);
    return {mWidth / 2.0 + v[0], mHeight / 2.0 - v[1]};
}

HostVector3 HostModelView::modelPointAt(double x, double y, double depth) const
{
    // Undoes windowPointOf: at scale 100, pixel (450, 280) of an 800 by 600 window gives view x
    // 0.5 and y 0.2. The loops then apply the transposed rotation, which is its inverse only while
    // the camera's axes are perpendicular unit vectors.
    const double view[3] = {(x - mWidth / 2.0) / mCamera.scale, (mHeight / 2.0 - y) / mCamera.scale, depth};
    HostVector3 model = mCamera.centre;
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            model[static_cast<std::size_t>(column)] += mCamera.rotation[static_cast<std::size_t>(row * 3 + column)] * view[row];
    return model;
}

void HostModelView::fitBox(const HostVector3& min, const HostVector3& max)
{
    double diagonal = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        mCamera.centre[i] = (min[i] + max[i]) / 2;
        diagonal += (max[i] - min[i]) * (max[i] - min[i]);
    }
    diagonal = std::sqrt(diagonal);
    // Fitting the diagonal into the shorter side makes the box fit from every direction: a
    // diagonal of 5 in 800 by 600 gives 0.9 * 600 / 5 = 108. A box of a single point keeps the old
    // scale.
    if (diagonal > 0 && std::isfinite(diagonal))
        mCamera.scale = 0.9 * std::min(mWidth, mHeight) / diagonal;
}

HostCamera HostCamera::isometric()
{
    const double a = 1 / std::sqrt(2.0), b = 1 / std::sqrt(6.0), c = 1 / std::sqrt(3.0);
    HostCamera camera;
    // Each row is a unit vector perpendicular to the others. Read by columns, model x shows as (a,
    // -b), y as (a, b) and z as (0, 2b), each of length sqrt(2/3), about 0.816.
    camera.rotation = {a, a, 0, -b, b, 2 * b, c, -c, c};
    return camera;
}

bool HostModelView::fitBodies()
{
    if (!mDocument)
        return false;
    // The extent of what is drawn, along the view's axes.
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // Projects points on the camera's axes without subtracting its centre, so the result does not
    // depend on where the view looked before.
    const auto take = [&](const std::vector<double>& points) {
        for (std::size_t k = 0; k + 2 < points.size(); k += 3)
            for (std::size_t row = 0; row < 3; ++row) {
                const double* r = &mCamera.rotation[row * 3];
                const double x = r[0] * points[k] + r[1] * points[k + 1] + r[2] * points[k + 2];
                low[row] = std::min(low[row], x);
                high[row] = std::max(high[row], x);
            }
    };
    for (const auto& feature : mDocument->features())
        for (const auto& body : feature->bodies()) {
            for (const HostFaceSamples& face : body->body()->faceSamples(kSegmentsPerSpan))
                take(face.points);
            for (const HostEdgeSamples& edge : body->body()->edgeSamples(kSegmentsPerSpan))
                take(edge.points);
        }
    // Without points low stays above high. This case and an infinite extent return before the
    // camera is touched.
    if (!(low[0] <= high[0]) || !std::isfinite(low[0] + high[0] + low[1] + high[1] + low[2] + high[2]))
        return false;
    for (std::size_t column = 0; column < 3; ++column) {
        mCamera.centre[column] = 0;
        for (std::size_t row = 0; row < 3; ++row)
            mCamera.centre[column] += mCamera.rotation[row * 3 + column] * (low[row] + high[row]) / 2;
    }
    const double width = high[0] - low[0], height = high[1] - low[1];
    // Depth plays no part. An extent of 4 by 2 in an 800 by 600 window gives 0.9 * min(200, 300) =
    // 180. A zero width or height leaves the choice to the other; if both are zero the result is
    // infinite and the old scale stays.
    const double scale = 0.9 * std::min(width > 0 ? mWidth / width : HUGE_VAL, height > 0 ? mHeight / height : HUGE_VAL);
    if (std::isfinite(scale) && scale > 0)
        mCamera.scale = scale;
    requestRedraw();
    return true;
}

bool HostModelView::repaint()
{
    if (!mDocument || !surface() || !mSurface->makeCurrent())
        return false;
    // Cleared before the event is fired, so that a redraw requested by a listener stays pending
    // for the next repaint.
    mRepaintPending = false;
    // A listener may drop the last outside reference to the view during the event.
    ComPtr<HostModelView> keepAlive(this);

    glViewport(0, 0, mWidth, mHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half the window in model units: 800 pixels at scale 100 give 4. The scale sits in the
    // projection, so the model-view matrix keeps lengths.
    const double halfWidth = mWidth / 2.0 / mCamera.scale;
    const double halfHeight = mHeight / 2.0 / mCamera.scale;
    glOrtho(-halfWidth, halfWidth, -halfHeight, halfHeight, -kDepthRange, kDepthRange);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float towardsViewer[4] = {0, 0, 1, 0};
    // Set while the model-view matrix is still the identity, so the light comes from the viewer;
    // after loadMatrix it would turn with the model.
    glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
    loadMatrix(modelViewMatrix());
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.8f, 0.84f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawFeatureBodies(*mDocument);

    mEvents.fireEvent(iidOf<DHostViewEvents>, kViewEventRepaint);
    // A listener may have closed the view, which destroys the surface; OpenGL is called again only
    // if it is still there.
    if (mSurface)
        glFinish();
    ++mRepaintCount;
    // Nothing draws into the view outside its repaint.
    OffscreenView::releaseCurrent();
    return true;
}

void HostModelView::close()
{
    // Listeners go first, so none is called for a view that is being taken apart.
    mEvents.unadviseAll();
    mMouse->events().unadviseAll();
    destroyHostWindow(mWindow);
    mSurface.reset();
    mDocument = nullptr;
}

} // namespace cxplat
