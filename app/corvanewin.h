#pragma once
// The main window: one large button that converts a directory of .RAW files.

#include "ui_corvanewin.h"

#include <QMainWindow>

class CorvaneWin : public QMainWindow, private Ui::CorvaneWin {
    Q_OBJECT

public:
    explicit CorvaneWin(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

private slots:
    // Connected by name in setupUi. Runs the whole batch before returning.
    void on_testButton_clicked(bool);
};
