#include "ui/traypresenter.h"

#include "core/constants.h"
#include "core/credit.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/timings.h"
#include "platform/trayicon.h"
#include "ui/boxes.h"
#include "ui/infowindow.h"
#include "ui/trayimages.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTimer>

TrayPresenter::TrayPresenter(const Settings& settings, Logger& log, const Credit& credit,
                             InfoWindow& infoWindow, Boxes& boxes, QObject* parent)
    : QObject(parent), m_settings(settings), m_log(log), m_credit(credit), m_infoWindow(infoWindow),
      m_boxes(boxes), m_contextMenu(new QMenu(&infoWindow)) {
    // The menu is the info window's too, and pops up over it as its parent.
    m_contextMenu->setObjectName(QStringLiteral("PopupMenu1"));
    const auto addAction = [this](const QString& text, const char* name) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        m_contextMenu->addAction(action);
        return action;
    };
    m_aboutAction = addAction(tr("Über Bolvander"), "MenuItemAbout");
    m_infoWindowAction = addAction(tr("Desktop Info"), "MenuItemInfo");
    m_infoWindowAction->setCheckable(true);
    m_infoWindowAction->setVisible(settings.offerInfoWindowEntry);
    m_infoWindowAction->setChecked(infoWindow.mode() == InfoWindowMode::Shown);
    m_debugWindowAction = addAction(QStringLiteral("Debug Window"), "MenuItemDebug");
    m_debugWindowAction->setVisible(settings.debugEnabled);
    m_quitAction = addAction(tr("Beenden"), "MenuItemBeenden");
    m_quitAction->setVisible(settings.debugEnabled);
    connect(m_aboutAction, &QAction::triggered, this, &TrayPresenter::showAbout);
    // The action has toggled its check mark already: the mark is the new mode.
    connect(m_infoWindowAction, &QAction::triggered, &infoWindow, [&infoWindow](bool checked) {
        infoWindow.setMode(checked ? InfoWindowMode::Shown : InfoWindowMode::Hidden);
    });
    connect(&infoWindow, &InfoWindow::modeChanged, m_infoWindowAction,
            [this](InfoWindowMode mode) { m_infoWindowAction->setChecked(mode == InfoWindowMode::Shown); });
    connect(m_debugWindowAction, &QAction::triggered, this, &TrayPresenter::debugWindowRequested);
    connect(m_quitAction, &QAction::triggered, &infoWindow, &InfoWindow::endProgram);
    infoWindow.setContextMenu(m_contextMenu);

    // One tray item for the program's life: its image and hint follow the level.
    m_levelIcons = {builtInTrayIcon(CreditLevel::Ok), builtInTrayIcon(CreditLevel::Low),
                    builtInTrayIcon(CreditLevel::UsedUp)};
    m_trayIcon = new TrayIcon(this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_trayIcon->setContextMenu(m_contextMenu);
    // The info window's double click and the tray's share one credit box.
    connect(m_trayIcon, &TrayIcon::activated, &infoWindow, &InfoWindow::showCreditBox);
    connect(m_trayIcon, &TrayIcon::hostChanged, this, &TrayPresenter::onTrayHostChanged);
    m_trayHostTimer = new QTimer(this);
    m_trayHostTimer->setSingleShot(true);
    m_trayHostTimer->setInterval(Timings().trayWaitMs);
    connect(m_trayHostTimer, &QTimer::timeout, this, &TrayPresenter::checkTrayHost);

    connect(&credit, &Credit::changed, this, &TrayPresenter::showCreditLevel);
}

void TrayPresenter::setTimings(const Timings& timings) {
    m_trayHostTimer->setInterval(timings.trayWaitMs);
}

TrayPresenter::~TrayPresenter() = default;

void TrayPresenter::loadIconFiles() {
    const QString* names[] = {&m_settings.okIconFile, &m_settings.lowIconFile, &m_settings.usedUpIconFile};
    for (int level = 0; level < 3; ++level) {
        const QString path = m_settings.programDirectory + *names[level];
        if (!names[level]->isEmpty() && QFile::exists(path))
            m_levelIcons[level] = QIcon(path);
    }
}

void TrayPresenter::showCreditLevel() {
    showTrayLevel(m_credit.trayLevel());
}

void TrayPresenter::showTrayLevel(std::optional<CreditLevel> level) {
    static constexpr const char* kHints[] = {QT_TR_NOOP("DruckQuota  OK"), QT_TR_NOOP("DruckQuota Gering"),
                                             QT_TR_NOOP("DruckQuota  ausgeschöpft")};
    if (!level) {
        m_trayIcon->setVisible(false);
        return;
    }
    const int index = int(*level);
    // The image changes with the level only: the same level shown again tells
    // the host nothing. The tool tip's amount line follows every change of
    // the credit, also within a level.
    if (!m_trayIcon->isVisible() || m_shownLevel != level) {
        m_shownLevel = level;
        m_trayIcon->setIcon(m_levelIcons[index]);
    }
    m_trayIcon->setToolTip(tr(kHints[index]), m_credit.boxLine());
    m_trayIcon->setVisible(true);
}

void TrayPresenter::startWatchingHost() {
    m_watchingHost = true;
    m_trayHostTimer->start();
}

void TrayPresenter::checkTrayHost() {
    if (m_trayIcon->host() != TrayIcon::Host::None)
        return;
    // Without a tray the credit would be nowhere to be seen: the info window
    // shows it until a tray appears.
    m_log.log("Kein Infobereich (Tray) gefunden: das Guthaben wird im Desktop-Info-Fenster gezeigt.");
    m_infoWindow.setTrayMissing(true);
}

void TrayPresenter::onTrayHostChanged(bool available) {
    if (!available) {
        // A panel that goes away after the start-up tick leaves the credit
        // unseen: the same wait and check as at start.
        if (m_watchingHost)
            m_trayHostTimer->start();
        return;
    }
    m_infoWindow.setTrayMissing(false);
}

QString TrayPresenter::aboutText() {
    const QStringList lines = {
        QStringLiteral("Bolvander V ") + QString::fromLatin1(kProgramVersion),
        QString(),
        tr("Arbeitet mit dem Druckquotafilter pknotify von CUPS zusammen."),
        tr("Die Message-Texte sollten wie im Auslieferungszustand der Zelbin lauten,"),
        tr("sonst ist die korrekte Angabe der Druckerquota nicht möglich."),
        QString(),
        QString(),
        QString(),
        tr("Lesen Sie die beigelegte Datei \"liesmich\"!"),
    };
    return lines.join(QLatin1Char('\n'));
}

void TrayPresenter::showAbout() {
    m_boxes.showMessage(aboutText());
}
