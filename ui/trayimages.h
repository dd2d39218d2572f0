#pragma once

#include <QIcon>

// The built-in 16x16 tray images: a disc of the level's colour on a light ground.
QIcon BuiltInTrayImage(const QColor& colour);

// A colour value $00BBGGRR as the toolkit uses it.
QColor ColourFromValue(quint32 value);
