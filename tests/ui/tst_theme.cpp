#include "support/Pixels.h"
#include "support/TestMain.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

using orv::test::pixelsOf;

namespace {

// Brighter than anything the theme paints on a scroll bar: the handle under the pointer.
const int kBrightestThemed = QColor(QStringLiteral("#26669a")).value();

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void scrollBarsAreDark_data();
    void scrollBarsAreDark();
    void accentsAreInTheBrandColour_data();
    void accentsAreInTheBrandColour();
    void checkBoxIndicatorIsVisible();
};

void ThemeTest::scrollBarsAreDark_data() {
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("horizontal") << Qt::Horizontal;
    QTest::newRow("vertical") << Qt::Vertical;
}

// A bar the sheet does not cover falls back to the platform's, with light edges and arrows.
void ThemeTest::scrollBarsAreDark() {
    QFETCH(Qt::Orientation, orientation);

    QWidget window;
    window.setStyleSheet(orv::ui::globalStyleSheet());
    auto* list = new QListWidget(&window);
    list->setGeometry(0, 0, 300, 200);
    for (int row = 0; row < 40; ++row)
        list->addItem(QStringLiteral("Сервер %1 ").arg(row).repeated(12));
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QScrollBar* bar =
        orientation == Qt::Horizontal ? list->horizontalScrollBar() : list->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const QImage image = bar->grab().toImage();
    QVERIFY(!image.isNull());

    int brightest = 0;
    int handlePixels = 0;
    const QColor handle(orv::ui::kBorderColour);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            brightest = std::max(brightest, pixel.value());
            handlePixels += pixel.rgb() == handle.rgb() ? 1 : 0;
        }
    }
    QVERIFY2(brightest <= kBrightestThemed, qPrintable(QString::number(brightest)));
    // The handle is there, in the theme's colour, so the bar can still be seen and used.
    QVERIFY(handlePixels > 0);
}

void ThemeTest::accentsAreInTheBrandColour_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("selection") << " selection-background-color: #26A4EF; }";
    QTest::newRow("focused field") << "QLineEdit:focus { border-color: #26A4EF; }";
    QTest::newRow("group title") << "QGroupBox::title { color: #26A4EF;";
    QTest::newRow("hovered button")
        << "QPushButton:hover { border-color: #26A4EF; color: #26A4EF; }";
    QTest::newRow("progress") << " stop:0 #26A4EF, stop:1 #8FFDFF);";
    QTest::newRow("focused spin box") << "QSpinBox:focus { border-color: #26A4EF; }";
}

// The sheet names the colour once and fills it in: no place is left unfilled.
void ThemeTest::accentsAreInTheBrandColour() {
    QFETCH(QString, rule);
    const QString sheet = orv::ui::globalStyleSheet();
    QVERIFY2(sheet.contains(rule), qPrintable(rule));
    QVERIFY(!sheet.contains(u'%'));
}

// The platform's indicator vanishes on the dark window: the box is drawn in the theme's border
// colour and filled with the accent when checked.
void ThemeTest::checkBoxIndicatorIsVisible() {
    QWidget window;
    window.setStyleSheet(orv::ui::globalStyleSheet());
    auto* check = new QCheckBox(QStringLiteral("Показывать консоль игры"), &window);
    check->setGeometry(0, 0, 260, 30);
    window.resize(260, 30);

    const QImage unchecked = check->grab().toImage();
    QVERIFY(pixelsOf(unchecked, QColor(QStringLiteral("#1a3a5c"))) > 20);
    QCOMPARE(pixelsOf(unchecked, QColor(QStringLiteral("#26A4EF"))), 0);

    check->setChecked(true);
    const QImage checked = check->grab().toImage();
    QVERIFY(pixelsOf(checked, QColor(QStringLiteral("#26A4EF"))) > 40);

    // Ticked, so it reads as a check box and not as a radio button: inside the accent fill
    // there are dark pixels of the tick, and the box's corners are square.
    QStyleOptionButton option;
    option.initFrom(check);
    const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    QVERIFY(box.width() >= 12);
    const QRect inside = box.marginsRemoved(QMargins(4, 4, 4, 4));
    int dark = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += checked.pixelColor(x, y).lightness() < 60 ? 1 : 0;
    QVERIFY2(dark >= 6, qPrintable(QString::number(dark)));
    QVERIFY(checked.pixelColor(box.topLeft() + QPoint(1, 1)).lightness() > 60);
}

ORV_TEST_MAIN(ThemeTest)
#include "tst_theme.moc"
