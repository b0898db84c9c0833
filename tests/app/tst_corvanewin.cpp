#include "app/corvanewin.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

// What the test saw of one modal dialog.
struct SeenDialog {
    QString className;
    QString title;
    QString text; // a message box's text
};

// Plays the user in front of the modal dialogs that a click opens: a timer
// looks for the active modal widget and hands each new one to the next
// expected action. A dialog nobody expected is recorded and rejected, so a
// faulty handler fails the test instead of hanging it.
class DialogScript : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    explicit DialogScript(std::vector<Action> actions) : actions_(std::move(actions))
    {
        connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
        timer_.start(10);
    }

    const std::vector<SeenDialog>& seen() const { return seen_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property(kHandled).toBool())
            return;
        modal->setProperty(kHandled, true);
        SeenDialog dialog{QString::fromLatin1(modal->metaObject()->className()),
                          modal->windowTitle(), QString()};
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            dialog.text = box->text();
        seen_.push_back(dialog);
        const QPointer<QWidget> guarded(modal);
        if (next_ < actions_.size())
            actions_[next_++](modal);
        // Unexpected, or the action failed half-way: close it, so the click
        // can end and the test report the failure.
        if (guarded && guarded->isVisible())
            dismiss(guarded);
    }

    static void dismiss(QWidget* modal)
    {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    static constexpr const char* kHandled = "corvaneTestHandled";
    std::vector<Action> actions_;
    std::size_t next_ = 0;
    std::vector<SeenDialog> seen_;
    QTimer timer_;
};

// The user types the directory into the dialog's name field and presses
// its accept button.
DialogScript::Action chooseDirectory(const QString& directory)
{
    return [directory](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        QVERIFY2(dialog != nullptr, "the modal widget is not a file dialog");
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        QVERIFY(!dialog->testOption(QFileDialog::ReadOnly));
        QVERIFY(!dialog->testOption(QFileDialog::DontResolveSymlinks));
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
        auto* buttons = widget->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons != nullptr);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        QVERIFY(cancel != nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    };
}

DialogScript::Action clickOk()
{
    return [](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        QVERIFY2(box != nullptr, "the modal widget is not a message box");
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->icon(), QMessageBox::Information);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

QPushButton* testButton(QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("testButton"));
}

} // namespace

class CorvaneWinTest : public QObject {
    Q_OBJECT

private slots:
    void hasTheFormsObjectsAndNames();
    void opensAtItsSizeWithItsTexts();
    void buttonHasItsFontAndSizePolicy();
    void presetObjectNameIsKept();
    void clickSlotIsFoundByName();
    void buttonGrowsAndShrinksWithTheWindow();

    void cancelledDirectoryDialogEndsTheClick();
    void directoryWithoutRawFilesIsReported_data();
    void directoryWithoutRawFilesIsReported();
    void directoryWithRawFilesIsNotReportedAsEmpty();
};

void CorvaneWinTest::hasTheFormsObjectsAndNames()
{
    CorvaneWin window;
    QCOMPARE(window.objectName(), QStringLiteral("CorvaneWin"));

    QWidget* central = window.centralWidget();
    QVERIFY(central != nullptr);
    QCOMPARE(central->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(central->parent(), &window);

    auto* layout = qobject_cast<QHBoxLayout*>(central->layout());
    QVERIFY(layout != nullptr);
    QCOMPARE(layout->objectName(), QStringLiteral("horizontalLayout"));
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->stretch(0), 0);
    QCOMPARE(layout->itemAt(0)->alignment(), Qt::Alignment());

    QPushButton* button = testButton(window);
    QVERIFY(button != nullptr);
    QCOMPARE(button->parent(), central);
    QCOMPARE(layout->itemAt(0)->widget(), button);
    QVERIFY(!button->isCheckable());

    QMenuBar* menu = window.menuBar();
    QCOMPARE(menu->objectName(), QStringLiteral("menubar"));
    QCOMPARE(menu->parent(), &window);
    QVERIFY(menu->actions().isEmpty());

    QStatusBar* status = window.statusBar();
    QCOMPARE(status->objectName(), QStringLiteral("statusbar"));
    QCOMPARE(status->parent(), &window);
    QVERIFY(status->currentMessage().isEmpty());
}

void CorvaneWinTest::opensAtItsSizeWithItsTexts()
{
    CorvaneWin window;
    QCOMPARE(window.size(), QSize(556, 108));
    QCOMPARE(window.menuBar()->geometry(), QRect(0, 0, 556, 23));
    QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
    QCOMPARE(testButton(window)->text(), QStringLiteral("Convert directory of .RAW files."));
    // Shown, it keeps that size unless its font needs more room for the
    // button's text than the set-up size gives.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(556, 108).expandedTo(window.minimumSizeHint()));
}

void CorvaneWinTest::buttonHasItsFontAndSizePolicy()
{
    CorvaneWin window;
    QPushButton* button = testButton(window);
    const QFont font = button->font();
    QCOMPARE(font.pointSize(), 22);
    QCOMPARE(font.weight(), 75);
    QVERIFY(font.bold());
    QVERIFY(!font.italic());

    const QSizePolicy policy = button->sizePolicy();
    QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(policy.verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(policy.horizontalStretch(), 0);
    QCOMPARE(policy.verticalStretch(), 0);
    QCOMPARE(policy.controlType(), QSizePolicy::DefaultType);
    QCOMPARE(policy.hasHeightForWidth(), QPushButton().sizePolicy().hasHeightForWidth());
}

// The form's set-up names only a window that has no name yet.
void CorvaneWinTest::presetObjectNameIsKept()
{
    QMainWindow named;
    named.setObjectName(QStringLiteral("preset"));
    Ui::CorvaneWin().setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("preset"));

    QMainWindow unnamed;
    Ui::CorvaneWin().setupUi(&unnamed);
    QCOMPARE(unnamed.objectName(), QStringLiteral("CorvaneWin"));
}

void CorvaneWinTest::clickSlotIsFoundByName()
{
    CorvaneWin window;
    const QMetaObject* meta = window.metaObject();
    QCOMPARE(meta->className(), "CorvaneWin");
    QCOMPARE(meta->superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 1);
    const QMetaMethod slot = meta->method(meta->methodOffset());
    QCOMPARE(slot.methodSignature(), QByteArray("on_testButton_clicked(bool)"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
    QCOMPARE(slot.returnType(), int(QMetaType::Void));
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
    QCOMPARE(meta->classInfoCount() - meta->classInfoOffset(), 0);
    QCOMPARE(meta->constructorCount(), 0);

    QCOMPARE(window.qt_metacast("CorvaneWin"), static_cast<void*>(&window));
    QCOMPARE(window.qt_metacast("QMainWindow"),
             static_cast<void*>(static_cast<QMainWindow*>(&window)));
    QCOMPARE(window.qt_metacast("Ui::CorvaneWin"), nullptr);
    QCOMPARE(window.qt_metacast("Unrelated"), nullptr);
}

void CorvaneWinTest::buttonGrowsAndShrinksWithTheWindow()
{
    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton* button = testButton(window);
    const QSize windowAtStart = window.size();
    const QSize buttonAtStart = button->size();

    // Everything the window gains or loses goes to the button: it is the
    // only item of the central widget's layout, and Expanding both ways.
    for (const QSize delta : {QSize(300, 200), QSize(40, 10), QSize(0, 0)}) {
        window.resize(windowAtStart + delta);
        QTRY_COMPARE(window.size(), windowAtStart + delta);
        QTRY_COMPARE(button->size(), buttonAtStart + delta);
    }
}

void CorvaneWinTest::cancelledDirectoryDialogEndsTheClick()
{
    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({cancelDialog()});
    QTest::mouseClick(testButton(window), Qt::LeftButton);
    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].className, QStringLiteral("QFileDialog"));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
    // Nothing further opens once the click is over.
    QTest::qWait(50);
    QCOMPARE(user.seen().size(), std::size_t(1));
}

void CorvaneWinTest::directoryWithoutRawFilesIsReported_data()
{
    QTest::addColumn<QString>("directoryName");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("empty") << QStringLiteral("empty") << QStringList();
    QTest::newRow("other files, non-ASCII and spaces")
        << QString::fromUtf8("r\xC3\xA9sultats \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80")
        << QStringList{QStringLiteral("notes.txt"), QStringLiteral("run.RAW.bak")};
}

void CorvaneWinTest::directoryWithoutRawFilesIsReported()
{
    QFETCH(QString, directoryName);
    QFETCH(QStringList, files);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString directory = root.path() + QStringLiteral("/") + directoryName;
    QVERIFY(QDir().mkpath(directory));
    for (const QString& name : files) {
        QFile file(directory + QStringLiteral("/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(directory), clickOk()});
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), std::size_t(2));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
    QCOMPARE(user.seen()[1].className, QStringLiteral("QMessageBox"));
    QCOMPARE(user.seen()[1].title, QStringLiteral("Not found"));
    QCOMPARE(user.seen()[1].text,
             QStringLiteral("Did not find any Thermo .RAW files in ") + directory
                 + QStringLiteral("."));
    QVERIFY(QDir(directory).entryList(QDir::Files).size() == files.size());
}

// Until the driver is there, a found job ends the click without any
// dialog of its own; what matters here is that it is not told as "Not found".
void CorvaneWinTest::directoryWithRawFilesIsNotReportedAsEmpty()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile raw(root.path() + QStringLiteral("/run1.RAW"));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    raw.close();

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path())});
    QTest::mouseClick(testButton(window), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
}

QTEST_MAIN(CorvaneWinTest)
#include "tst_corvanewin.moc"
