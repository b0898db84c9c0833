/*
 * Tests the main window built from its form: the object tree, names, sizes, texts, font and size
 * policy, the meta-object, and layout resizing. They then drive the button's click end to end.
 * Scripted dialogs stand in for the user, and a registered test reader serves a scripted run. Each
 * test builds its own window, and the click tests show it and wait for it to be exposed before
 * clicking, so the modal dialogs can open.
 */
#include "app/corvanewin.h"

#include "tests/support/dialogscript.h"
#include "tests/support/testreader.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using corvane::test::cancelDialog;
using corvane::test::chooseDirectory;
using corvane::test::DialogScript;
using corvane::test::pressOk;
using corvane::test::ProgressWatcher;
using corvane::test::ScriptedScan;
using corvane::test::TestReader;
using corvane::test::TestReaderRegistration;
using corvane::test::VariantValue;

// Finds the button by object name anywhere under the window; returns null if no child has that
// name, so tests that dereference it directly rely on hasTheFormsObjectsAndNames passing.
QPushButton* testButton(QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("testButton"));
}

} // namespace

// Private slots run in declaration order under QTEST_MAIN; the first six check the built form, the
// last three drive the click through DialogScript.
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
    // Supplies rows for the test of the same name, which QTest runs once per row.
    void directoryWithoutRawFilesIsReported_data();
    void directoryWithoutRawFilesIsReported();
    void workedExampleIsConverted();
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
    // A single item with no stretch or alignment is what lets it take all the layout's space, as
    // buttonGrowsAndShrinksWithTheWindow relies on.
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
    // Compared with a fresh default button rather than a literal, so the check holds whatever the
    // style's default is.
    QCOMPARE(policy.hasHeightForWidth(), QPushButton().sizePolicy().hasHeightForWidth());
}

// The form's set-up names only a window that has no name yet.
void CorvaneWinTest::presetObjectNameIsKept()
{
    QMainWindow named;
    named.setObjectName(QStringLiteral("preset"));
    // setupUi is run on a plain QMainWindow so the form's naming is seen without CorvaneWin's
    // constructor.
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
    // Subtracting the offsets leaves only what CorvaneWin declares itself: exactly one method, and
    // no properties, enums or class info.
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
    // The form class name does not resolve through the meta-object, unlike the class and its
    // QObject base chain.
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
        // QTRY_COMPARE keeps spinning the event loop until the resize and relayout have been
        // applied, or times out.
        QTRY_COMPARE(window.size(), windowAtStart + delta);
        QTRY_COMPARE(button->size(), buttonAtStart + delta);
    }
}

void CorvaneWinTest::cancelledDirectoryDialogEndsTheClick()
{
    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The script answers the first dialog that opens by cancelling it and records every dialog it
    // sees.
    DialogScript user({cancelDialog()});
    // mouseClick returns only after the modal dialog has been handled, so seen() is complete
    // afterwards.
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
    // Created under the temporary root so it is removed with root.
    const QString directory = root.path() + QStringLiteral("/") + directoryName;
    QVERIFY(QDir().mkpath(directory));
    for (const QString& name : files) {
        QFile file(directory + QStringLiteral("/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Steps are consumed in order: the directory dialog gets the path, then an Information message
    // box gets OK.
    DialogScript user({chooseDirectory(directory), pressOk(QMessageBox::Information)});
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), std::size_t(2));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
    QCOMPARE(user.seen()[1].className, QStringLiteral("QMessageBox"));
    QCOMPARE(user.seen()[1].title, QStringLiteral("Not found"));
    QCOMPARE(user.seen()[1].text,
             QStringLiteral("Did not find any Thermo .RAW files in ") + directory
                 + QStringLiteral("."));
    // The click neither creates nor removes files in a directory it finds nothing in.
    QVERIFY(QDir(directory).entryList(QDir::Files).size() == files.size());
}

// The whole click against a scripted reader serving the run of the
// reduced mzXML format's worked example: one MS1 and one MS2 centroid scan,
// and an MS3 scan that is left out.
void CorvaneWinTest::workedExampleIsConverted()
{
    TestReader reader;
    // Scans 1 to 3; scans not set below keep their defaults.
    reader.setRange(1, 3);
    ScriptedScan& ms1 = reader.scan(1);
    ms1.msOrder = 1;
    ms1.retentionTime = 0.5;
    ms1.points = {{400.0, 1000.0}, {500.5, 2000.0}};
    ScriptedScan& ms2 = reader.scan(2);
    ms2 = ScriptedScan::ms2(445.125, 0);
    ms2.retentionTime = 0.515625;
    // The trailer's monoisotopic value, not the 445.125 passed to ms2, is what appears as
    // precursorMz in the output.
    ms2.setTrailer("Monoisotopic M/Z:", VariantValue::r8(444.875));
    ms2.setTrailer("Charge State:", VariantValue::i2(2));
    ms2.points = {{200.25, 50.0}};
    reader.scan(3).msOrder = 3;
    // Makes the scripted reader the one the window's conversion opens; the S_OK check stops the
    // test before any clicking if that fails.
    TestReaderRegistration registration(reader);
    QCOMPARE(registration.result(), S_OK);

    // The test reader serves the run; the file only has to be found.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // An empty file with the .RAW suffix is enough for the directory scan to pick it up.
    QFile raw(root.filePath(QStringLiteral("run1.RAW")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    raw.close();

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path())});
    // Records each progress dialog the window opens, whether it was shown, and its label.
    ProgressWatcher progress(&window);
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    // The output takes the input's base name with the .mzXML suffix and is written beside it.
    QFile output(root.filePath(QStringLiteral("run1.mzXML")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    // Lines end in CRLF. Retention time is minutes times 60, so 0.5 gives 30 s and 0.515625 gives
    // 30.9375 s. Scan 3 (MS3) is absent, and the precursor charge 2 comes from the trailer.
    QCOMPARE(output.readAll(),
             QByteArray("<mzXML>\r\n"
                        "\t<scan num=\"1\" retentionTime=\"P30.000000000000000S\" msLevel=\"1\" >\r\n"
                        "\t<peaks precision=\"32\">Q8gAAER6AABD+kAARPoAAA==</peaks>\r\n"
                        "\t</scan>\r\n"
                        "\t<scan num=\"2\" retentionTime=\"P30.937500000000000S\" msLevel=\"2\" >\r\n"
                        "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"2\" "
                        ">444.875000000000000</precursorMz>\r\n"
                        "\t<peaks precision=\"32\">Q0hAAEJIAAA=</peaks>\r\n"
                        "\t</scan>\r\n"
                        "</mzXML>\r\n"));

    // The user saw the directory dialog and the job's progress dialog, and
    // nothing else.
    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
    QCOMPARE(progress.seen().size(), std::size_t(1));
    QVERIFY(progress.seen()[0].shown);
    QCOMPARE(progress.seen()[0].labelText,
             QStringLiteral("Converting ") + root.filePath(QStringLiteral("run1.RAW"))
                 + QStringLiteral("."));
    // One reader instance per converted file.
    QCOMPARE(reader.instancesCreated(), 1);
    // Every reference taken on the reader was released by the end of the click.
    QCOMPARE(reader.outstandingReferences(), 0L);
    // The window is left usable once the conversion ends.
    QVERIFY(window.isEnabled());
}

// QTEST_MAIN supplies main() and the application object. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(CorvaneWinTest)
#include "tst_corvanewin.moc"
