/*
 * Follows the owner of the tray selection through XFixes events that Qt passes to a native event
 * filter. The constructor finds the screen's root window and the selection's atom, subscribes,
 * reads the current owner and installs the filter last. If an earlier step fails it returns,
 * leaving no filter and the tray reported as absent. Later changes go through setPresent.
 */
#include "platform/xembedtraywatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace {
// xcb replies are allocated with malloc, so they need free rather than delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// The screen of the display as DISPLAY names it (":0.1" is screen 1).
int screenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // The search starts at the colon so that dots in a host name don't count: "my.host:0" gives
    // screen 0.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int number = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok ? number : 0;
}
} // namespace

XEmbedTrayWatch::XEmbedTrayWatch(QObject* parent) : QObject(parent) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // This data belongs to the connection's cache and must not be freed, hence no Reply.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    // XFixes expects a client to negotiate the version before its other requests.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 1, 0), nullptr));
    if (!version)
        return;

    const int screen = screenNumber();
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    // A screen number past the last root uses up the iterator: screen 1 on a one-screen display
    // ends with rem at 0.
    if (roots.rem <= 0)
        return;
    const xcb_window_t root = roots.data->root;

    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // The 0 has the atom created if it doesn't exist, so the selection can be watched before any
    // tray has started.
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr));
    if (!atom)
        return;
    m_selection = atom->atom;
    // The server assigns extension event numbers at run time, so the type is an offset from
    // first_event.
    m_selectionNotifyType = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;

    // Told from now on; then the owner as it is now.
    xcb_xfixes_select_selection_input(connection, root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr));
    m_present = owner && owner->owner != XCB_NONE;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_filtering = true;
}

XEmbedTrayWatch::~XEmbedTrayWatch() {
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; 0xD7 and 0x57 are the same type.
    if ((event->response_type & 0x7F) != m_selectionNotifyType)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != m_selection)
        return false;
    // A new owner, or the owner's window or client gone.
    setPresent(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
               notify->owner != XCB_NONE);
    return false; // Qt's own tray code follows the selection too
}

// One tray directly replacing another emits nothing. The field is set before the signal so that
// slots calling isTrayPresent see the new state.
void XEmbedTrayWatch::setPresent(bool present) {
    if (present == m_present)
        return;
    m_present = present;
    emit trayPresenceChanged(present);
}
