#pragma once

#include "wire/askitem.h"

#include <QDialog>
#include <QList>

class Logger;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The data-entry dialog of an askDatas call: one row per item, a prompt and an
// input field; a field named "password" is masked. Rows are built each time the
// dialog is shown and removed when it closes; whatever stands in the fields is
// written back into the items, whichever way the dialog is closed. Return in a
// field or on OK answers with OK; Escape closes the dialog as its close box
// does, which sends the fields as typed too: there is no cancel. Each prompt
// stands left of its field at its own width, at whatever font size the desktop
// sets. The rows scroll when they are taller than the screen; the OK button
// stays in view at their right, and a field that takes the keyboard focus is
// scrolled into view.
class DataEntryDialog final : public QDialog {
    Q_OBJECT
public:
    explicit DataEntryDialog(Logger& log, QWidget* parent = nullptr);

    // Shows the dialog for the items and returns once it is closed; the
    // fields' texts are written back into the items' values.
    int askFor(QList<AskItem>& items);
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void buildRows();
    void fitToScreen(QSize rows);
    void placeButtonAndRows();
    void takeValuesAndRemoveRows();
    Logger& m_log;
    QPushButton* m_okButton;
    QScrollArea* m_rowsArea;   // shows the rows, scrolling when they do not fit
    QWidget* m_rowsWidget;     // holds the rows
    QFormLayout* m_rowsLayout; // a prompt and its field per row
    // The rows of the items being asked, one prompt and one field per item.
    QList<QLabel*> m_promptLabels;
    QList<QLineEdit*> m_valueEdits;
    QList<AskItem>* m_items = nullptr;
    bool m_rowsBuilt = false;
};
