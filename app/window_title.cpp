#include "app/window_title.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vokari {

// Qt lets no X11 window have an empty title: for an empty one its platform
// plugin puts the program's name into _NET_WM_NAME, the name that window
// managers show, and leaves only the older WM_NAME empty. An empty caption is
// one the play command shows on purpose, so it is written to the window as it
// is.
void showEmptyTitle(QWidget& window) {
    // The offscreen platform answers to the X11 interface too, without a
    // connection of its own: only a window on the xcb platform is an X window.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.windowHandle() || !window.windowHandle()->handle()) return;
    xcb_connection_t* connection = x11->connection();
    const auto atom = [&](std::string_view name) {
        const auto length = static_cast<std::uint16_t>(name.size());
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name.data()), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8String = atom("UTF8_STRING");
    if (netWmName == XCB_ATOM_NONE || utf8String == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), netWmName,
                        utf8String, 8, 0, nullptr);
    xcb_flush(connection);
}

}  // namespace vokari
