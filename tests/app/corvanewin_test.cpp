#include "app/corvanewin.h"

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"
#include "tests/support/dialogscript.h"
#include "tests/support/oracle.h"
#include "tests/support/testreader.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <utility>
#include <vector>

namespace {

using corvane::test::cancelDialog;
using corvane::test::chooseDirectory;
using corvane::test::DialogScript;
using corvane::test::Failure;
using corvane::test::pressOk;
using corvane::test::ProgressWatcher;
using corvane::test::ReaderOp;
using corvane::test::ScriptedScan;
using corvane::test::SeenDialog;
using corvane::test::TestReader;
using corvane::test::TestReaderRegistration;
using corvane::test::VariantValue;

QPushButton* testButton(QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("testButton"));
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool createEmptyFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The document of a run of MS1 scans without peaks, numbered from 1, with
// these retention times in minutes.
QByteArray plainDocument(const std::vector<double>& retentionMinutes)
{
    QByteArray text("<mzXML>\r\n");
    int scan = 1;
    for (const double minutes : retentionMinutes) {
        text += "\t<scan num=\"" + QByteArray::number(scan++) + "\" retentionTime=\"P"
            + QByteArray::number(minutes * 60.0, 'f', 15) + "S\" msLevel=\"1\" >\r\n"
            + "\t<peaks precision=\"32\"></peaks>\r\n\t</scan>\r\n";
    }
    return text + "</mzXML>\r\n";
}

// The run served for one input path: MS1 scans 1 to n with these retention
// times, so that each input's output can be told apart.
void scriptRun(TestReader& reader, const QString& inputPath,
               const std::vector<double>& retentionMinutes)
{
    corvane::test::RunScript& run = reader.run(inputPath.toStdString());
    run.firstScan = 1;
    run.lastScan = static_cast<LONG>(retentionMinutes.size());
    LONG scan = 1;
    for (const double minutes : retentionMinutes)
        run.scan(scan++).retentionTime = minutes;
}

// A user who clicks the button a second time while a batch runs: as soon as
// the batch's first progress dialog exists, a press and a release are
// queued on the button, to be delivered by whatever processes events next.
class SecondClick : public QObject {
public:
    explicit SecondClick(QWidget* window) : window_(window)
    {
        connect(&timer_, &QTimer::timeout, this, &SecondClick::poll);
        timer_.start(0);
    }

    bool queued() const { return queued_; }
    // Whether the button took clicks when the second one was queued.
    bool buttonEnabledWhenQueued() const { return buttonEnabledWhenQueued_; }

private:
    void poll()
    {
        if (queued_ || window_->findChild<QProgressDialog*>() == nullptr)
            return;
        QPushButton* button = testButton(*window_);
        buttonEnabledWhenQueued_ = button->isEnabled();
        const QPointF centre = QRectF(button->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QCoreApplication::postEvent(
                button, new QMouseEvent(type, centre, Qt::LeftButton, held, Qt::NoModifier));
        }
        queued_ = true;
        timer_.stop();
    }

    QWidget* window_;
    QTimer timer_;
    bool queued_ = false;
    bool buttonEnabledWhenQueued_ = true;
};

// Someone who cuts a file short while the window converts it (the
// acquisition PC re-creating it, a copy restarting): once the batch's
// progress dialog has counted past `scan`, the file is truncated to half its
// size, under the reader's mapping.
class TruncationDuringTheBatch : public QObject {
public:
    TruncationDuringTheBatch(QWidget* window, QString path, int scan)
        : window_(window), path_(std::move(path)), scan_(scan)
    {
        connect(&timer_, &QTimer::timeout, this, &TruncationDuringTheBatch::poll);
        timer_.start(0);
    }

    bool done() const { return done_; }

private:
    void poll()
    {
        const auto* dialog = window_->findChild<QProgressDialog*>();
        if (done_ || dialog == nullptr || dialog->value() < scan_)
            return;
        QFile file(path_);
        done_ = file.resize(file.size() / 2);
        timer_.stop();
    }

    QWidget* window_;
    QString path_;
    int scan_;
    QTimer timer_;
    bool done_ = false;
};

// Whether the reader component that a click uses without a test reader can
// be made here: it is built with the project, but not in every configuration.
bool nativeReaderAvailable()
{
    const corvane::ComRuntime runtime;
    return !corvane::RawReader::create().isNull();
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
    void workedExampleIsConverted();
    void inputsDifferingInCaseGetAnOutputEach();
    void secondClickDuringABatchIsNotTaken();
    void buttonIsEnabledAgainHoweverTheBatchEnds_data();
    void buttonIsEnabledAgainHoweverTheBatchEnds();
    void refusedFilesAreNamed();
    void fileCutShortDuringTheBatchIsAReaderFailure();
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
    QVERIFY(testButton(window)->isEnabled());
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
    DialogScript user({chooseDirectory(directory), pressOk(QMessageBox::Information)});
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), std::size_t(2));
    QCOMPARE(user.seen()[0].title, QStringLiteral("Open Directory"));
    QCOMPARE(user.seen()[1].className, QStringLiteral("QMessageBox"));
    QCOMPARE(user.seen()[1].title, QStringLiteral("Not found"));
    QCOMPARE(user.seen()[1].text,
             QStringLiteral("Did not find any Thermo .RAW files in ") + directory
                 + QStringLiteral("."));
    QVERIFY(QDir(directory).entryList(QDir::Files).size() == files.size());
    QVERIFY(testButton(window)->isEnabled());
}

// The whole click against a scripted reader serving the run of the
// reduced mzXML format's worked example: one MS1 and one MS2 centroid scan,
// and an MS3 scan that is left out.
void CorvaneWinTest::workedExampleIsConverted()
{
    TestReader reader;
    reader.setRange(1, 3);
    ScriptedScan& ms1 = reader.scan(1);
    ms1.msOrder = 1;
    ms1.retentionTime = 0.5;
    ms1.points = {{400.0, 1000.0}, {500.5, 2000.0}};
    ScriptedScan& ms2 = reader.scan(2);
    ms2 = ScriptedScan::ms2(445.125, 0);
    ms2.retentionTime = 0.515625;
    ms2.setTrailer("Monoisotopic M/Z:", VariantValue::r8(444.875));
    ms2.setTrailer("Charge State:", VariantValue::i2(2));
    ms2.points = {{200.25, 50.0}};
    reader.scan(3).msOrder = 3;
    TestReaderRegistration registration(reader);
    QCOMPARE(registration.result(), S_OK);

    // The test reader serves the run; the file only has to be found.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile raw(root.filePath(QStringLiteral("run1.RAW")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    raw.close();

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path())});
    ProgressWatcher progress(&window);
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QFile output(root.filePath(QStringLiteral("run1.mzXML")));
    QVERIFY(output.open(QIODevice::ReadOnly));
    QCOMPARE(
        output.readAll(),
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
    QCOMPARE(reader.instancesCreated(), 1);
    QCOMPARE(reader.outstandingReferences(), 0L);
    QVERIFY(window.isEnabled());
}

// run.RAW and run.raw are two files on this system. Named after their base
// name both would write run.mzXML, the second replacing the first; each is
// named after its whole file name instead, and the other inputs keep their
// usual names.
void CorvaneWinTest::inputsDifferingInCaseGetAnOutputEach()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString upper = root.filePath(QStringLiteral("run.RAW"));
    const QString lower = root.filePath(QStringLiteral("run.raw"));
    const QString other = root.filePath(QStringLiteral("other.RAW"));
    for (const QString& path : {upper, lower, other})
        QVERIFY(createEmptyFile(path));
    if (QDir(root.path()).entryList(QDir::Files).size() != 3)
        QSKIP("this file system does not tell run.RAW and run.raw apart");

    TestReader reader;
    scriptRun(reader, upper, {0.5});
    scriptRun(reader, lower, {1.0, 1.5});
    scriptRun(reader, other, {2.0});
    TestReaderRegistration registration(reader);
    QCOMPARE(registration.result(), S_OK);

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path())});
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), std::size_t(1));
    QCOMPARE(fileContents(root.filePath(QStringLiteral("run.RAW.mzXML"))), plainDocument({0.5}));
    QCOMPARE(fileContents(root.filePath(QStringLiteral("run.raw.mzXML"))),
             plainDocument({1.0, 1.5}));
    QCOMPARE(fileContents(root.filePath(QStringLiteral("other.mzXML"))), plainDocument({2.0}));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("run.mzXML"))));
    QCOMPARE(reader.callsOf(ReaderOp::Open).size(), std::size_t(3));
}

// A click queued while a batch runs is delivered when the batch processes
// events (before its scan loop, in its progress dialog). The window takes no
// second batch meanwhile: the click is dropped, and once the batch is over
// the button takes clicks again.
void CorvaneWinTest::secondClickDuringABatchIsNotTaken()
{
    TestReader reader;
    reader.setRange(1, 5);
    TestReaderRegistration registration(reader);
    QCOMPARE(registration.result(), S_OK);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(createEmptyFile(root.filePath(QStringLiteral("run1.RAW"))));

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        // Were the second click taken, the user would choose the same
        // directory again.
        DialogScript user({chooseDirectory(root.path()), chooseDirectory(root.path())});
        ProgressWatcher progress(&window);
        SecondClick again(&window);
        QTest::mouseClick(testButton(window), Qt::LeftButton);

        QVERIFY(again.queued());
        QVERIFY(!again.buttonEnabledWhenQueued());
        // One batch: one directory dialog, one reader, one pass over the file.
        QCOMPARE(user.seen().size(), std::size_t(1));
        QCOMPARE(reader.instancesCreated(), 1);
        QCOMPARE(reader.callsOf(ReaderOp::Open).size(), std::size_t(1));
        QCOMPARE(progress.seen().size(), std::size_t(1));
        QCOMPARE(progress.seen()[0].values, (std::vector<int>{1, 2, 3, 4, 5}));
        QCOMPARE(fileContents(root.filePath(QStringLiteral("run1.mzXML"))),
                 plainDocument({0.0, 0.0, 0.0, 0.0, 0.0}));
        // Nothing left queued starts a batch later.
        QTest::qWait(50);
        QCOMPARE(user.seen().size(), std::size_t(1));
    }

    // The button takes the next click again.
    QVERIFY(testButton(window)->isEnabled());
    DialogScript next({cancelDialog()});
    QTest::mouseClick(testButton(window), Qt::LeftButton);
    QCOMPARE(next.seen().size(), std::size_t(1));
    QCOMPARE(next.seen()[0].title, QStringLiteral("Open Directory"));
}

namespace {
enum class BatchEnd { Converted, FileRefused, ReaderFailure, OutOfMemory };
}
Q_DECLARE_METATYPE(BatchEnd)

void CorvaneWinTest::buttonIsEnabledAgainHoweverTheBatchEnds_data()
{
    QTest::addColumn<BatchEnd>("end");
    QTest::newRow("converted") << BatchEnd::Converted;
    QTest::newRow("file refused") << BatchEnd::FileRefused;
    QTest::newRow("reader failure") << BatchEnd::ReaderFailure;
    QTest::newRow("out of memory") << BatchEnd::OutOfMemory;
}

void CorvaneWinTest::buttonIsEnabledAgainHoweverTheBatchEnds()
{
    QFETCH(BatchEnd, end);
    TestReader reader;
    reader.setRange(1, 2);
    switch (end) {
    case BatchEnd::Converted: break;
    case BatchEnd::FileRefused: reader.setOpenResult(1); break;
    case BatchEnd::ReaderFailure:
        reader.failAt(ReaderOp::RTFromScanNum, 2, Failure::withInfo(E_FAIL, "scripted failure"));
        break;
    case BatchEnd::OutOfMemory:
        reader.failAt(ReaderOp::GetMassListFromScanNum, 2, Failure::outOfMemory());
        break;
    }
    TestReaderRegistration registration(reader);
    QCOMPARE(registration.result(), S_OK);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(createEmptyFile(root.filePath(QStringLiteral("run1.RAW"))));

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::vector<DialogScript::Action> actions{chooseDirectory(root.path())};
    bool disabledDuringTheBox = false;
    const DialogScript::Action acknowledge = pressOk(QMessageBox::Critical);
    if (end != BatchEnd::Converted) {
        actions.push_back([&](QWidget* box) {
            disabledDuringTheBox = !testButton(window)->isEnabled();
            acknowledge(box);
        });
    }
    DialogScript user(actions);
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), actions.size());
    if (end != BatchEnd::Converted)
        QVERIFY(disabledDuringTheBox);
    QVERIFY(testButton(window)->isEnabled());
    QCOMPARE(reader.outstandingReferences(), 0L);
}

// A directory as a user may well have one: two sound files, one cut short
// in copying and one whose header is damaged, read by the native reader.
// Each refused file gets its box, and the box names it.
void CorvaneWinTest::refusedFilesAreNamed()
{
    const std::filesystem::path firstSample = corvane::test::rawSamplePath("small.RAW");
    const std::filesystem::path secondSample = corvane::test::rawSamplePath("100225.raw");
    for (const std::filesystem::path& sample : {firstSample, secondSample}) {
        if (!std::filesystem::exists(sample))
            QSKIP(qPrintable(QStringLiteral("sample file missing: %1 (set CORVANE_SHARED_DIR)")
                                 .arg(QString::fromStdString(sample.string()))));
    }
    if (!nativeReaderAvailable())
        QSKIP("the native reader component is not available in this build");

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString first = root.filePath(QStringLiteral("first.RAW"));
    const QString second = root.filePath(QStringLiteral("second.raw"));
    const QString truncated = root.filePath(QStringLiteral("truncated.RAW"));
    const QString damaged = root.filePath(QStringLiteral("damaged.RAW"));
    QVERIFY(QFile::copy(QString::fromStdString(firstSample.string()), first));
    QVERIFY(QFile::copy(QString::fromStdString(secondSample.string()), second));
    const QByteArray sound = fileContents(first);
    QVERIFY(sound.size() > 4096);
    {
        QFile file(truncated);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(sound.left(sound.size() / 2)) == sound.size() / 2);
    }
    {
        // The file header's signature overwritten.
        QByteArray broken = sound;
        broken.replace(2, 16, QByteArray(16, '\xff'));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(broken) == broken.size());
    }

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path()), pressOk(QMessageBox::Critical),
                       pressOk(QMessageBox::Critical)});
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QCOMPARE(user.seen().size(), std::size_t(3));
    QStringList named;
    for (std::size_t box = 1; box < user.seen().size(); ++box) {
        const SeenDialog& seen = user.seen()[box];
        QCOMPARE(seen.title, QStringLiteral("Error"));
        QCOMPARE(seen.text, QStringLiteral("Unable to open .RAW file."));
        // The file on the first line, the reader's reason on the second.
        const QStringList lines = seen.informativeText.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines[1].isEmpty() && !lines[1].startsWith(QStringLiteral("0x")),
                 qPrintable(lines[1]));
        named << lines[0];
    }
    named.sort();
    QCOMPARE(named, (QStringList{damaged, truncated}));
    // The sound files are converted, the refused ones get no output.
    for (const QString& output : {root.filePath(QStringLiteral("first.mzXML")),
                                  root.filePath(QStringLiteral("second.mzXML"))})
        QVERIFY2(fileContents(output).endsWith("</mzXML>\r\n"), qPrintable(output));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("truncated.mzXML"))));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("damaged.mzXML"))));
    QVERIFY(testButton(window)->isEnabled());
}

// A file truncated while it is converted, read by the native reader: the
// window does not die of the fault under the reader's mapping; the batch
// ends as on any reader failure, with the box naming the file and saying it
// changed while it was read.
void CorvaneWinTest::fileCutShortDuringTheBatchIsAReaderFailure()
{
    if (!nativeReaderAvailable())
        QSKIP("the native reader component is not available in this build");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString input = root.filePath(QStringLiteral("acquired.RAW"));
    corvane::test::synthetic::LargeFileOptions options;
    options.scanCount = 20000;
    options.pointsPerScan = 20;
    corvane::test::synthetic::writeLargeRawFile(input.toStdString(), options);

    CorvaneWin window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogScript user({chooseDirectory(root.path()), pressOk(QMessageBox::Critical)});
    TruncationDuringTheBatch cut(&window, input, 100);
    QTest::mouseClick(testButton(window), Qt::LeftButton);

    QVERIFY(cut.done());
    QCOMPARE(user.seen().size(), std::size_t(2));
    const SeenDialog& box = user.seen()[1];
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(
        box.text.startsWith(QStringLiteral("Conversion of ") + input + QStringLiteral(" failed: ")),
        qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("the file changed while it was read")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("is incomplete")), qPrintable(box.text));
    QVERIFY(testButton(window)->isEnabled());
}

QTEST_MAIN(CorvaneWinTest)
#include "corvanewin_test.moc"
