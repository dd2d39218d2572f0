#pragma once

#include <QIcon>

// The built-in tray images: a disc of the level's colour on a light ground, at
// 16, 22, 24, 32 and 48 pixels.
QIcon builtInTrayIcon(const QColor& colour);

// A colour value $00BBGGRR as the toolkit uses it.
QColor colourFromBgr(quint32 value);
