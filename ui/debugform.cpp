/*
 * Builds a tool window with one text memo at fixed coordinates; the window owns it as its parent.
 */
#include "ui/debugform.h"

#include <QPlainTextEdit>

TDebugForm::TDebugForm(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug"));
    resize(642, 572);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 72, 472, 496);
}
