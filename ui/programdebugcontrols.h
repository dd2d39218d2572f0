/*
 * Implements the DebugControls interface on top of three references, each call going to one of
 * them.
 */
#pragma once

#include "ui/debugcontrols.h"

class InfoWindow;
class RpcEndpoint;
class TrayPresenter;

// The debug window's controls, forwarded to the tray, the info window and the endpoint.
class ProgramDebugControls final : public DebugControls {
public:
    ProgramDebugControls(TrayPresenter& tray, const InfoWindow& infoWindow, RpcEndpoint& endpoint)
        : m_tray(tray), m_infoWindow(infoWindow), m_endpoint(endpoint) {}

    void showTrayLevel(std::optional<CreditLevel> level) override;
    InfoWindowMode infoWindowMode() const override;
    QString allowedPeerAddress() const override;
    void setAllowedPeerAddress(const QString& address) override;
    void showAbout() override;

private:
    // Not owned: the three objects must outlive this one. The info window is const because it is
    // only asked for its mode.
    TrayPresenter& m_tray;
    const InfoWindow& m_infoWindow;
    RpcEndpoint& m_endpoint;
};
