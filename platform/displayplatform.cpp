/*
 * Picks the Qt platform plugins to try and evens out window behaviour that differs between X11 and
 * Wayland. The decision depends only on its arguments; its caller reads the environment, writes
 * the result to QT_QPA_PLATFORM and returns the log text, so it has to run before Qt reads that
 * variable. The question about the layer shell uses a short Wayland connection of its own, since
 * Qt has none at that point. The later functions rely on the platform name and thus need the
 * application object.
 */
#include "platform/displayplatform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <xcb/xcb.h>

#ifdef BOLVANDER_HAVE_WAYLAND_CLIENT
#include <wayland-client.h>

#include <cstring>
#endif

#include <cstdlib>
#include <memory>

DisplayPlatformChoice decideDisplayPlatform(const QByteArray& requested, bool xServer, bool waylandServer,
                                            const std::function<bool()>& layerShellUsable) {
    // The callback is not called on this path, nor for a request that does not start with Wayland
    // or when no X server is named.
    if (requested.isEmpty()) {
        if (xServer)
            return {QByteArrayLiteral("xcb;wayland")};
        if (waylandServer)
            return {QByteArrayLiteral("wayland;xcb")};
        return {};
    }
    // Only a Wayland asked for first may give way: any other choice is the administrator's.
    if (!requested.startsWith("wayland") || !xServer || layerShellUsable())
        return {requested};
    // Any xcb already in the list is taken out first, so that it appears once: "wayland;xcb"
    // becomes "xcb;wayland", and "wayland-egl" becomes "xcb;wayland-egl".
    QList<QByteArray> order = requested.split(';');
    order.removeAll(QByteArrayLiteral("xcb"));
    order.prepend(QByteArrayLiteral("xcb"));
    return {order.join(';'), true};
}

QString chooseDisplayPlatform() {
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    const DisplayPlatformChoice choice =
        decideDisplayPlatform(requested, !qEnvironmentVariableIsEmpty("DISPLAY"),
                              !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), &waylandLayerShellUsable);
    // With neither display named the choice is empty, and the variable stays unset instead of
    // being set to an empty value.
    if (!choice.platform.isEmpty() && choice.platform != requested)
        qputenv("QT_QPA_PLATFORM", choice.platform);
    if (!choice.waylandDeclined)
        return {};
    return QStringLiteral("QT_QPA_PLATFORM=%1: Dieser Wayland-Desktop bietet keine Layer-Shell; "
                          "Bolvander zeichnet über XWayland (DISPLAY=%2), damit das "
                          "Desktop-Info-Fenster an seinem Platz über den anderen Fenstern bleibt.")
        .arg(QString::fromLocal8Bit(requested), qEnvironmentVariable("DISPLAY"));
}

#if defined(BOLVANDER_HAVE_LAYERSHELLQT) && defined(BOLVANDER_HAVE_WAYLAND_CLIENT)
namespace {
// Called once for each global the compositor announces; found points to the local flag of
// askWaylandForLayerShell.
void noteGlobal(void* found, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool*>(found) = true;
}
void forgetGlobal(void*, wl_registry*, uint32_t) {}

bool askWaylandForLayerShell() {
    // The compositor's globals: a layer shell is among them or not.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool found = false;
    static const wl_registry_listener listener{&noteGlobal, &forgetGlobal};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &found);
    // The globals arrive as events after the registry request. The roundtrip blocks until the
    // compositor has answered all requests so far and dispatches those events, so found is final
    // afterwards; without it the flag would still be false.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}
} // namespace
#endif

bool waylandLayerShellUsable() {
#if defined(BOLVANDER_HAVE_LAYERSHELLQT) && defined(BOLVANDER_HAVE_WAYLAND_CLIENT)
    // The platform's choice and the info window both ask; the compositor's
    // globals are listed once.
    static const bool usable = askWaylandForLayerShell();
    return usable;
#elif defined(BOLVANDER_HAVE_LAYERSHELLQT)
    // Built with LayerShellQt but without a way to ask: the administrator's Wayland is taken at its word.
    return true;
#else
    return false;
#endif
}

bool isXWaylandSession() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void offerActivationToken(const QString& token) {
    if (token.isEmpty() || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

namespace {
// xcb hands out replies allocated with malloc, which the caller must release with free.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// The 0 has the server create an atom that does not exist yet, so XCB_ATOM_NONE here means that
// the request failed.
xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr));
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}
} // namespace

void keepOutOfKeyboardFocus(QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // winId creates the native window if there is none yet; the property read below needs one.
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t protocols = internAtom(connection, QByteArrayLiteral("WM_PROTOCOLS"));
    const xcb_atom_t takeFocus = internAtom(connection, QByteArrayLiteral("WM_TAKE_FOCUS"));
    if (protocols == XCB_ATOM_NONE || takeFocus == XCB_ATOM_NONE)
        return;
    // The length counts units of 32 bits, so up to 64 atoms are read; the 0 before id leaves the
    // property in place.
    Reply<xcb_get_property_reply_t> listed(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    // A window without the property answers with type and format 0 and is left alone.
    if (!listed || listed->format != 32 || listed->type != XCB_ATOM_ATOM)
        return;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(listed.get()));
    // The length comes in bytes: 16 bytes are 4 atoms.
    const int count = xcb_get_property_value_length(listed.get()) / int(sizeof(xcb_atom_t));
    QList<xcb_atom_t> kept;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] != takeFocus)
            kept.append(atoms[i]);
    }
    // Nothing was taken out, as on a repeated call for the same window, so the property need not
    // be written again.
    if (kept.size() == count)
        return;
    // The whole list is replaced by the remaining atoms in their old order, so other protocols
    // such as the one for closing the window keep working.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                        quint32(kept.size()), kept.constData());
    // xcb only buffers the change; the flush sends it now rather than with some later request.
    xcb_flush(connection);
}
