#include "platform/HostViews.h"

#include "platform/HostApplication.h"
#include "platform/HostDocument.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeatures.h"
#include "platform/HostModelerObject.h"
#include "platform/HostWindows.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace cxplat {

namespace {

// The depth the host's projection takes in, towards and away from the viewer, in model units.
constexpr double kDepthRange = 1000;

void loadMatrix(const HostMatrix4& matrix)
{
    double columns[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            columns[column * 4 + row] = matrix.at(row, column);
    glLoadMatrixd(columns);
}

// Cells per side of a face as the host shades it.
constexpr int32_t kFaceSegments = 16;

// The host shades the bodies of its features itself; what the add-in draws comes after.
void drawFeatureBodies(const HostModelDoc& document)
{
    glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_CURRENT_BIT);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    const float colour[4] = {0.62f, 0.66f, 0.72f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    for (const auto& feature : document.features()) {
        for (const auto& body : feature->bodies()) {
            for (const HostFaceSamples& face : body->body()->faceSamples(kFaceSegments)) {
                const int32_t n = face.segments + 1;
                if (face.points.size() != static_cast<std::size_t>(n) * n * 3)
                    continue;
                // Front faces wind anticlockwise seen from their normals: two-sided lighting
                // turns the normals of the others away.
                const std::array<int32_t, 2> rows = face.reversed ? std::array<int32_t, 2>{0, 1}
                                                                  : std::array<int32_t, 2>{1, 0};
                for (int32_t j = 0; j + 1 < n; ++j) {
                    glBegin(GL_QUAD_STRIP);
                    for (int32_t i = 0; i < n; ++i) {
                        for (int32_t step : rows) {
                            const int32_t row = j + step;
                            const std::size_t k = (static_cast<std::size_t>(row) * n + i) * 3;
                            glNormal3dv(&face.normals[k]);
                            glVertex3dv(&face.points[k]);
                        }
                    }
                    glEnd();
                }
            }
        }
    }
    glPopAttrib();
}

} // namespace

HostMouse::HostMouse() { mEvents.point(iidOf<DHostMouseEvents>); }

HRESULT HostMouse::FindConnectionPoint(const IID& iid, IConnectionPoint** point) { return mEvents.find(iid, point); }

HostModelView::HostModelView(HostModelDoc& document, HWND window, int32_t width, int32_t height)
    : mDocument(&document), mWindow(window), mWidth(width), mHeight(height), mMouse(makeComObject<HostMouse>())
{
    mEvents.point(iidOf<DHostViewEvents>);
}

OffscreenView* HostModelView::surface()
{
    // Made on first need: an OpenGL context is costly, and most views of a test never draw.
    if (!mSurfaceTried && mDocument && mDocument->application()) {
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
    mRepaintPending = true;
    ++mRedrawRequests;
}

HostMatrix4 HostModelView::modelViewMatrix() const
{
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
    const HostVector3 v = viewTransform().apply(model);
    return {mWidth / 2.0 + v[0], mHeight / 2.0 - v[1]};
}

HostVector3 HostModelView::modelPointAt(double x, double y, double depth) const
{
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
    if (diagonal > 0 && std::isfinite(diagonal))
        mCamera.scale = 0.9 * std::min(mWidth, mHeight) / diagonal;
}

bool HostModelView::repaint()
{
    if (!mDocument || !surface() || !mSurface->makeCurrent())
        return false;
    mRepaintPending = false;
    ComPtr<HostModelView> keepAlive(this);

    glViewport(0, 0, mWidth, mHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double halfWidth = mWidth / 2.0 / mCamera.scale;
    const double halfHeight = mHeight / 2.0 / mCamera.scale;
    glOrtho(-halfWidth, halfWidth, -halfHeight, halfHeight, -kDepthRange, kDepthRange);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float towardsViewer[4] = {0, 0, 1, 0};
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
    if (mSurface)
        glFinish();
    ++mRepaintCount;
    // Nothing draws into the view outside its repaint.
    OffscreenView::releaseCurrent();
    return true;
}

void HostModelView::close()
{
    mEvents.unadviseAll();
    mMouse->events().unadviseAll();
    destroyHostWindow(mWindow);
    mSurface.reset();
    mDocument = nullptr;
}

} // namespace cxplat
