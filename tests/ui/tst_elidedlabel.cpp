/*
 * Tests that ElidedLabel shortens text too wide for its width, puts the whole text in the tool
 * tip, and restores both when the width changes. The first test resizes a shown label to compare
 * the fitting, too-long and empty cases. The second checks that line breaks are shown as one line
 * while text() keeps them.
 */
#include "support/TestMain.h"
#include "ui/ElidedLabel.h"

using orv::ui::ElidedLabel;

namespace {

const QString kShort = QStringLiteral("Доступно серверов: 2");
// Meant to be far wider than the 300-pixel label, so it must be cut. kShort, in contrast, must
// fit.
const QString kLong = QStringLiteral("Ошибка: Failed to fetch server list: Could not resolve host: "
                                     "api.orv-community.example (curl error 6)");

} // namespace

class ElidedLabelTest : public QObject {
    Q_OBJECT

private slots:
    void longTextIsCutWithWholeTextAsToolTip_data();
    void longTextIsCutWithWholeTextAsToolTip();
    void lineBreaksKeepOneLine();
};

void ElidedLabelTest::longTextIsCutWithWholeTextAsToolTip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elided");

    QTest::newRow("fits") << kShort << false;
    QTest::newRow("too long") << kLong << true;
    // Empty text counts as fitting, so it is not elided and has no tool tip.
    QTest::newRow("empty") << QString() << false;
}

void ElidedLabelTest::longTextIsCutWithWholeTextAsToolTip() {
    QFETCH(QString, text);
    QFETCH(bool, elided);

    // The label is a child of the stack window, so the window deletes it when the test ends.
    QWidget window;
    auto* label = new ElidedLabel(&window);
    label->setGeometry(0, 0, 300, 20);
    window.resize(300, 20);
    window.show();
    // Eliding depends on the real width, so the checks wait until the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    label->setText(text);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->isElided(), elided);
    QCOMPARE(label->toolTip(), elided ? text : QString());
    // However long the text, the label asks no more room than an ellipsis.
    QVERIFY(label->minimumSizeHint().width() <= label->fontMetrics().horizontalAdvance(kShort));

    // Given room, the whole text shows and the tool tip goes.
    label->resize(label->fontMetrics().horizontalAdvance(kLong) + 10, 20);
    // Ten spare pixels beyond the long text's advance leave every row unelided, so the tool tip is
    // cleared.
    QVERIFY(!label->isElided());
    QVERIFY(label->toolTip().isEmpty());

    // And back.
    label->resize(300, 20);
    // Shrinking back re-elides the long row and restores its tool tip.
    QCOMPARE(label->toolTip(), elided ? text : QString());
}

void ElidedLabelTest::lineBreaksKeepOneLine() {
    ElidedLabel label;
    label.setText(QStringLiteral("Ошибка:\nсервер\r\nне ответил"));
    // A status line stays a line: the breaks read as spaces.
    QCOMPARE(label.sizeHint().height(), label.fontMetrics().height());
    // text() still returns the breaks, so only what is displayed is flattened.
    QCOMPARE(label.text(), QStringLiteral("Ошибка:\nсервер\r\nне ответил"));
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in this .cpp.
ORV_TEST_MAIN(ElidedLabelTest)
#include "tst_elidedlabel.moc"
