#include "app/corvanewin.h"

#include "conversion/converter.h"
#include "conversion/jobdiscovery.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// Keeps the button disabled for one click. The click's dialogs and the
// batch's progress dialog process events, and a click queued meanwhile (a
// user who clicked twice) would otherwise run the slot again inside this
// one: a second batch over the same files, two writers on one output. The
// button comes back however the click ends.
class DisabledForTheClick {
public:
    explicit DisabledForTheClick(QAbstractButton* button) : button_(button)
    {
        button_->setEnabled(false);
    }
    ~DisabledForTheClick() { button_->setEnabled(true); }
    DisabledForTheClick(const DisabledForTheClick&) = delete;
    DisabledForTheClick& operator=(const DisabledForTheClick&) = delete;

private:
    QAbstractButton* button_;
};

} // namespace

CorvaneWin::CorvaneWin(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    setupUi(this);
}

void CorvaneWin::on_testButton_clicked(bool)
{
    const DisabledForTheClick busy(testButton);
    const QString directory = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives a null string.
    if (directory.isEmpty())
        return;

    const corvane::JobList jobs = corvane::collectJobs(directory);
    if (jobs.inputPaths.empty()) {
        QMessageBox::information(this, tr("Not found"),
                                 tr("Did not find any Thermo .RAW files in ") + directory
                                     + QStringLiteral("."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    corvane::convertJobs(this, jobs);
}
