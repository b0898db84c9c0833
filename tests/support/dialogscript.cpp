/*
 * Two timer-driven test helpers stand in for the user. DialogScript polls every 10 ms for the
 * active modal widget and records each new one once. It hands each to the next scripted action in
 * order, then closes it if it is still visible. The action factories build those actions, checking
 * the dialog with QtTest macros before clicking. ProgressWatcher polls a window's QProgressDialog
 * children on a zero-interval timer and snapshots each new one's settings. Its connections write
 * later values and destruction into the same seen_ entry by index. Both act only while an event
 * loop runs, including a modal dialog's own loop.
 */
#include "tests/support/dialogscript.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QtTest>

namespace corvane::test {
namespace {

// Dynamic property name that marks a modal as handled, so later polls leave it alone while it
// stays active.
constexpr const char* kHandled = "corvaneTestHandled";

void dismiss(QWidget* modal)
{
    // A QDialog is rejected so that its exec() returns; any other modal widget is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

} // namespace

DialogScript::DialogScript(std::vector<Action> actions) : actions_(std::move(actions))
{
    connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
    timer_.start(10);
}

void DialogScript::poll()
{
    // Each tick examines only the topmost modal widget; a dialog opened from inside another is
    // reached on a later tick, once it becomes the active one.
    QWidget* modal = QApplication::activeModalWidget();
    // Progress dialogs are left to ProgressWatcher; hidden or already marked widgets are skipped
    // too.
    if (modal == nullptr || !modal->isVisible() || modal->property(kHandled).toBool()
        || qobject_cast<QProgressDialog*>(modal) != nullptr)
        return;
    // Marked before the action runs, so any poll during or after the action finds the flag and
    // does not record or act on it twice.
    modal->setProperty(kHandled, true);
    SeenDialog dialog;
    dialog.className = QString::fromLatin1(modal->metaObject()->className());
    dialog.title = modal->windowTitle();
    // Only message boxes fill text and icon; other dialogs keep the empty strings and NoIcon.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        dialog.text = box->text();
        dialog.informativeText = box->informativeText();
        dialog.icon = box->icon();
    }
    seen_.push_back(dialog);
    // The QPointer turns null if the action deletes the dialog, so the check below sees null
    // instead of a dangling pointer.
    const QPointer<QWidget> guarded(modal);
    // Actions are consumed one per new modal, in order; once they run out, every further modal is
    // only recorded and then dismissed.
    if (next_ < actions_.size())
        actions_[next_++](modal);
    // Unexpected, or the action failed half-way: close it, so the click can
    // end and the test report the failure.
    if (guarded && guarded->isVisible())
        dismiss(guarded);
}

DialogScript::Action chooseDirectory(const QString& directory)
{
    return [directory](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        // On failure the QtTest macros return from the lambda, leaving the dialog open for poll to
        // dismiss.
        QVERIFY2(dialog != nullptr, "the modal widget is not a file dialog");
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        QVERIFY(!dialog->testOption(QFileDialog::DontResolveSymlinks));
        // Looked up by object name; a dialog without such a child fails the check below.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(directory);
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton* accept = buttons->button(QDialogButtonBox::Open);
        QVERIFY(accept != nullptr && accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
    };
}

DialogScript::Action cancelDialog()
{
    return [](QWidget* widget) {
        // The widget type is not checked: any modal with a "buttonBox" child offering Cancel is
        // accepted.
        auto* buttons = widget->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        QVERIFY(cancel != nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    };
}

DialogScript::Action pressOk(QMessageBox::Icon expectedIcon)
{
    return [expectedIcon](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QVERIFY2(box != nullptr, "the modal widget is not a message box");
        // Exact comparison, so a box offering Ok plus any other standard button fails.
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->icon(), expectedIcon);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

ProgressWatcher::ProgressWatcher(QWidget* window) : window_(window)
{
    connect(&timer_, &QTimer::timeout, this, &ProgressWatcher::poll);
    // A zero interval fires whenever the event loop processes events, so a dialog is seen at the
    // first event processing after its creation.
    timer_.start(0);
}

void ProgressWatcher::poll()
{
    // window_ is a QPointer and turns null once the window is destroyed; polling then does
    // nothing.
    if (!window_)
        return;
    for (QProgressDialog* dialog : window_->findChildren<QProgressDialog*>()) {
        // watched_ and seen_ grow together, so a dialog's position in watched_ is its index in
        // seen_.
        const auto known = std::find(watched_.begin(), watched_.end(), dialog);
        if (known != watched_.end()) {
            // A known dialog only updates shown, which catches one that becomes visible after its
            // minimum duration.
            if (dialog->isVisible())
                seen_[static_cast<std::size_t>(known - watched_.begin())].shown = true;
            continue;
        }
        // Lambdas capture the index, not a reference, because later push_backs may reallocate
        // seen_.
        const std::size_t index = seen_.size();
        SeenProgress progress;
        progress.labelText = dialog->labelText();
        progress.title = dialog->windowTitle();
        progress.modality = dialog->windowModality();
        progress.minimum = dialog->minimum();
        progress.maximum = dialog->maximum();
        progress.minimumDuration = dialog->minimumDuration();
        progress.autoReset = dialog->autoReset();
        progress.autoClose = dialog->autoClose();
        // Any QPushButton child counts as a cancel button.
        progress.hasCancelButton = !dialog->findChildren<QPushButton*>().isEmpty();
        progress.parent = dialog->parentWidget();
        progress.shown = dialog->isVisible();
        // Earlier dialogs already destroyed read as null and are not counted: with two earlier
        // dialogs, one deleted, othersAlive is 1.
        for (const QPointer<QProgressDialog>& other : watched_)
            progress.othersAlive += other ? 1 : 0;
        seen_.push_back(progress);
        watched_.emplace_back(dialog);
        // Only changes emitted after this connection are recorded; values set before the first
        // poll are missing.
        if (auto* bar = dialog->findChild<QProgressBar*>()) {
            connect(bar, &QProgressBar::valueChanged, this,
                    [this, index](int value) { seen_[index].values.push_back(value); });
        }
        connect(dialog, &QObject::destroyed, this,
                [this, index] { seen_[index].destroyed = true; });
    }
}

} // namespace corvane::test
