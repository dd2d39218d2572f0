#include "platform/displayplatform.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

void chooseDisplayPlatform() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb;wayland"));
    else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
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
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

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
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t protocols = internAtom(connection, QByteArrayLiteral("WM_PROTOCOLS"));
    const xcb_atom_t takeFocus = internAtom(connection, QByteArrayLiteral("WM_TAKE_FOCUS"));
    if (protocols == XCB_ATOM_NONE || takeFocus == XCB_ATOM_NONE)
        return;
    Reply<xcb_get_property_reply_t> listed(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, protocols, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!listed || listed->format != 32 || listed->type != XCB_ATOM_ATOM)
        return;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(listed.get()));
    const int count = xcb_get_property_value_length(listed.get()) / int(sizeof(xcb_atom_t));
    QList<xcb_atom_t> kept;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] != takeFocus)
            kept.append(atoms[i]);
    }
    if (kept.size() == count)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                        quint32(kept.size()), kept.constData());
    xcb_flush(connection);
}
