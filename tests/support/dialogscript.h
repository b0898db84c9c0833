#pragma once
// Plays the user in front of the modal dialogs that a click opens, and
// watches the progress dialogs that a conversion shows. Both work from
// timers, so they act while the code under test sits in a dialog's own
// event loop or processes events during a batch.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QProgressDialog;
class QWidget;

namespace corvane::test {

// What the test saw of one modal dialog.
struct SeenDialog {
    QString className;
    QString title;
    QString text;                                 // a message box's text
    QString informativeText;                      // and its informative text
    QMessageBox::Icon icon = QMessageBox::NoIcon; // a message box's icon
};

// A timer looks for the active modal widget and hands each new one to the
// next expected action. A dialog nobody expected is recorded and rejected,
// so a faulty handler fails the test instead of hanging it. Progress dialogs
// are left alone: the user cannot do anything with them, and ProgressWatcher
// looks at them instead.
class DialogScript : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    explicit DialogScript(std::vector<Action> actions = {});

    const std::vector<SeenDialog>& seen() const { return seen_; }

private:
    void poll();

    std::vector<Action> actions_;
    std::size_t next_ = 0;
    std::vector<SeenDialog> seen_;
    QTimer timer_;
};

// The user types the directory into the directory dialog's name field and
// presses its accept button.
DialogScript::Action chooseDirectory(const QString& directory);
// The user presses the directory dialog's cancel button.
DialogScript::Action cancelDialog();
// The user presses OK of a message box that offers only OK and shows this icon.
DialogScript::Action pressOk(QMessageBox::Icon expectedIcon);

// What one progress dialog showed during its life.
struct SeenProgress {
    QString labelText;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    int minimum = 0;
    int maximum = 0;
    int minimumDuration = -1;
    bool autoReset = false;
    bool autoClose = false;
    bool hasCancelButton = false;
    QWidget* parent = nullptr;
    std::vector<int> values; // every value set, in order
    bool shown = false;      // visible at some point
    bool destroyed = false;
    // How many other progress dialogs of the parent were alive when this one
    // was first seen.
    int othersAlive = 0;
};

// Finds every progress dialog that appears among the window's children as
// soon as events are processed (a dialog is looked at no later than the
// first event processing after its creation) and follows its value.
class ProgressWatcher : public QObject {
public:
    explicit ProgressWatcher(QWidget* window);

    const std::vector<SeenProgress>& seen() const { return seen_; }

private:
    void poll();

    QPointer<QWidget> window_;
    std::vector<QPointer<QProgressDialog>> watched_;
    std::vector<SeenProgress> seen_;
    QTimer timer_;
};

} // namespace corvane::test
