#pragma once

#include <QIcon>

// The built-in 16x16 tray images: a disc of the level's colour on a light ground.
QIcon builtInTrayIcon(const QColor& colour);

// A colour value $00BBGGRR as the toolkit uses it.
QColor colourFromBgr(quint32 value);
