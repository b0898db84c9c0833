#include "app/corvanewin.h"

#include "conversion/converter.h"
#include "conversion/jobdiscovery.h"

#include <QFileDialog>
#include <QMessageBox>

CorvaneWin::CorvaneWin(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    setupUi(this);
}

void CorvaneWin::on_testButton_clicked(bool)
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives a null string.
    if (directory.isEmpty())
        return;

    const corvane::JobList jobs = corvane::collectJobs(directory);
    if (jobs.inputPaths.empty()) {
        QMessageBox::information(
            this, tr("Not found"),
            tr("Did not find any Thermo .RAW files in ") + directory + QStringLiteral("."),
            QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    corvane::convertJobs(this, jobs);
}
