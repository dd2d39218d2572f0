/*
 * Passes each call on unchanged; nothing is cached, so a read gives the value of that moment.
 */
#include "ui/programdebugcontrols.h"

#include "rpc/rpcendpoint.h"
#include "ui/infowindow.h"
#include "ui/traypresenter.h"

// A level set here lasts until the tray presenter next shows the credit's own level.
void ProgramDebugControls::showTrayLevel(std::optional<CreditLevel> level) {
    m_tray.showTrayLevel(level);
}

InfoWindowMode ProgramDebugControls::infoWindowMode() const {
    return m_infoWindow.mode();
}

QString ProgramDebugControls::allowedPeerAddress() const {
    return m_endpoint.allowedPeerAddress();
}

void ProgramDebugControls::setAllowedPeerAddress(const QString& address) {
    m_endpoint.setAllowedPeerAddress(address);
}

void ProgramDebugControls::showAbout() {
    m_tray.showAbout();
}
