#pragma once

#include <QByteArray>

// One item of an askDatas call: the prompt shown, the item's name and the value
// (the default going to the workstation, what the user typed coming back).
struct AskItem {
    QByteArray prompt;
    QByteArray name;
    QByteArray value;
};
