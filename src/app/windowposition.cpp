#include "app/windowposition.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QSet>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace hv {
namespace {

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// A top-level window of this program that the window manager places (not a pop-up or tool tip,
// which the program places itself).
bool isManagedWindow(xcb_window_t id)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->handle() || window->winId() != id)
            continue;
        const Qt::WindowType type = window->type();
        return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
               !(window->flags() & Qt::BypassWindowManagerHint);
    }
    return false;
}

class TWindowPositionCheck final : public QAbstractNativeEventFilter {
public:
    explicit TWindowPositionCheck(xcb_connection_t *connection) : FConnection(connection) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (map->event == map->window && !map->override_redirect && isManagedWindow(map->window))
                FMapped.insert(map->window);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            FMapped.remove(reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            FMapped.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
            break;
        case XCB_EXPOSE: {
            // The window manager shows a window only once its frame stands where it belongs, so
            // the first expose after a map comes when the server's answer is the final one.
            const xcb_window_t window = reinterpret_cast<const xcb_expose_event_t *>(event)->window;
            if (FMapped.remove(window))
                tellPosition(window);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    // Sends the window a configure notice with its place on the screen, as the window manager
    // would after moving its frame. It arrives after every notice that went before, so the
    // server's answer is the one Qt keeps.
    void tellPosition(xcb_window_t window)
    {
        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr), &std::free);
        if (!geometry)
            return;
        const XcbReply<xcb_translate_coordinates_reply_t> onScreen(
            xcb_translate_coordinates_reply(
                FConnection, xcb_translate_coordinates(FConnection, window, geometry->root, 0, 0), nullptr),
            &std::free);
        if (!onScreen)
            return;
        xcb_configure_notify_event_t notice{};
        notice.response_type = XCB_CONFIGURE_NOTIFY;
        notice.event = window;
        notice.window = window;
        notice.above_sibling = XCB_NONE;
        notice.x = onScreen->dst_x;
        notice.y = onScreen->dst_y;
        notice.width = geometry->width;
        notice.height = geometry->height;
        notice.border_width = geometry->border_width;
        notice.override_redirect = 0;
        // The X protocol sends every event in 32 bytes.
        char wire[32] = {};
        static_assert(sizeof(notice) <= sizeof(wire));
        std::memcpy(wire, &notice, sizeof(notice));
        xcb_send_event(FConnection, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, wire);
        xcb_flush(FConnection);
    }

    xcb_connection_t *FConnection;
    QSet<xcb_window_t> FMapped; // mapped, not yet seen
};

} // namespace

void InstallWindowPositionCheck()
{
    static TWindowPositionCheck *check = nullptr;
    if (check || !qGuiApp)
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    check = new TWindowPositionCheck(x11->connection());
    qGuiApp->installNativeEventFilter(check);
}

} // namespace hv
